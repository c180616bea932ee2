export * from './matchText';
export * from './identifierText';
export * from './matchDocument';
export * from './matchArchive';
export * from './exportFormats';
