export * from './board';
export * from './ids';
export * from './rules';
export * from './plays';
export * from './notation';
export * from './entry';
