// What a screen hands the board view, in three groups: how it looks (display options, each
// with a default), what it is for (the mode), and, in gameplay, the live move entry it
// follows. Gestures go back through one object per mode, so a mode's board cannot be built
// without what it needs: a gameplay board without its entry does not type-check.

import { type Arrow, type AvailableSteps, type BoardLocation, type EntryState, type EntryStep, HomeDirection, Side } from '../game';
import type { DieDirection, SetupChange } from './gestures';
import type { BoardTheme } from './theme';
import { BoardMode, type InteractionPhase } from './zones';

/** How the board is drawn; nothing here changes what a gesture means. */
export interface BoardDisplay {
  checkerSize?: number;
  showPlayerInfo?: boolean;
  showDice?: boolean;
  home?: HomeDirection;
  swapTopBottom?: boolean;
  fit?: 'contain' | 'flow';
  theme?: Partial<BoardTheme>;
  /** Percentages; absent is fully opaque. */
  boardOpacity?: number;
  checkerOpacity?: number;
  pointNumberOpacity?: number;
  moveArrows?: readonly Arrow[];
  arrowSide?: Side;
  topPlayerName?: string;
  bottomPlayerName?: string;
}

type Defaulted = 'checkerSize' | 'showPlayerInfo' | 'showDice' | 'home' | 'swapTopBottom' | 'fit' | 'moveArrows' | 'arrowSide';
export type ResolvedDisplay = BoardDisplay & Required<Pick<BoardDisplay, Defaulted>>;

export function resolveDisplay(display: BoardDisplay): ResolvedDisplay {
  return {
    ...display,
    checkerSize: display.checkerSize ?? 48,
    showPlayerInfo: display.showPlayerInfo ?? true,
    showDice: display.showDice ?? true,
    home: display.home ?? HomeDirection.Right,
    swapTopBottom: display.swapTopBottom ?? false,
    fit: display.fit ?? 'flow',
    moveArrows: display.moveArrows ?? [],
    arrowSide: display.arrowSide ?? Side.Bottom,
  };
}

/** The live move entry as the board follows it, taken from the entry's own state. */
export interface BoardEntry {
  /** The dice not yet used, in the order they are offered: the landings follow it. */
  diceOrder: readonly number[];
  /** Whether the user has reversed the dice. */
  swapped: boolean;
  /** The dice that still have a legal step; the others are drawn dim. */
  playableDice: readonly number[];
  /** The legal next steps: a hovered or dragged checker's landings are theirs. */
  steps: readonly EntryStep[];
  phase: InteractionPhase;
}

/** The board's entry from the move entry and the legal steps it computed for this board. */
export function boardEntry(entry: EntryState, legal: AvailableSteps, phase: InteractionPhase): BoardEntry {
  return { diceOrder: entry.diceOrder, swapped: entry.swapped, playableDice: legal.dice, steps: legal.moves, phase };
}

/** How the dice are drawn outside gameplay: swapped or not, and which are still playable. */
export interface DiceMarks {
  swapped: boolean;
  playable: readonly number[];
}

export interface GameplayGestures {
  pointClick(slot: number, alternate: boolean): void;
  pointRightClick(slot: number): void;
  pointDoubleClick(slot: number): void;
  checkerDrag(from: BoardLocation, to: BoardLocation): void;
  diceClick(): void;
  sideClick(): void;
  cubeClick(): void;
}

export interface SetupGestures {
  setupChange(change: SetupChange): void;
  checkerDrag(from: BoardLocation, to: BoardLocation): void;
  /** Absent where the set-up does not change the dice. */
  diceCycle?(index: 1 | 2, direction: DieDirection): void;
  /** Absent where the set-up does not change the cube: the cube then takes no clicks. */
  cubeCycle?(side: Side): void;
}

export type BoardModeConfig =
  | { kind: typeof BoardMode.Display; dice?: DiceMarks }
  | {
      kind: typeof BoardMode.Gameplay;
      entry: BoardEntry;
      cubeInteractive: boolean;
      /** Sounds for the positions the board is given. */
      sound: boolean;
      gestures: GameplayGestures;
    }
  | { kind: typeof BoardMode.Setup; activePlacement: Side; dice?: DiceMarks; gestures: SetupGestures };

/** The dice marks a mode draws: the entry's in gameplay, else the ones given, else none. */
export function diceMarksOf(mode: BoardModeConfig): { swapped: boolean; playable: readonly number[] | undefined } {
  if (mode.kind === BoardMode.Gameplay) return { swapped: mode.entry.swapped, playable: mode.entry.playableDice };
  return mode.dice ?? { swapped: false, playable: undefined };
}
