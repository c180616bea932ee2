export * from './matchText';
