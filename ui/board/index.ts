export { default as BoardView } from './BoardView.svelte';
export {
  type BoardDisplay,
  type BoardEntry,
  type BoardModeConfig,
  type DiceMarks,
  type GameplayGestures,
  type ResolvedDisplay,
  type SetupGestures,
  boardEntry,
  diceMarksOf,
  resolveDisplay,
} from './config';
export * from './theme';
export * from './geometry';
export * from './scene';
export * from './zones';
export * from './gestures';
export * from './drag';
export * from './redraw';
export * from './text';
export * from './sound';
export { SoundSwitches } from './switches.svelte';
export type { SoundWaker, Persist } from './switches.svelte';
export { soundPlayer, soundSwitches } from './audio';
