export * from './engines';
export * from './levels';
export * from './evaluationEngines';
export * from './bots';
export * from './graders';
export * from './ratings';
