export * from './transport';
export * from './format';
export { listen, openFileDialog, saveFileDialog, chooseFolderDialog, openUrl, hostBridge } from './bridge';
export type { FileFilter, HostBridge } from './bridge';
export * from './routes';
export * from './about';
export * from './home';
export * from './frame';
export * from './settingsCategories';
