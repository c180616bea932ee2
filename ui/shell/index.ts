export * from './transport';
export * from './format';
export { listen, openFileDialog, saveFileDialog, chooseFolderDialog, openUrl, hostBridge } from './bridge';
export type { FileFilter, HostBridge } from './bridge';
