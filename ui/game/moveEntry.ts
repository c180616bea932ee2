// Move entry: what the user does on the board during a turn (point clicks, a click on the
// dice, a drag, the undo keys) turned into checker steps under the rules, kept so that they
// can be taken back one by one. Every operation takes a live board and returns a new one.

import type { BoardSlots, PositionRecord, Side } from './board';
import type { NextSteps } from './entry';
import type { AppliedStep } from './rules';

/** The entry of one turn. */
export interface EntryState {
  /** The dice not yet used, in the order they will be offered; four equal dice for a double. */
  readonly diceOrder: readonly number[];
  /** The steps entered so far, oldest first. */
  readonly applied: readonly AppliedStep[];
  /** Whether the user has reversed the dice order. */
  readonly swapped: boolean;
  /** True when no die is left. */
  readonly movesCompleted: boolean;
}

/** The board being played with its entry; the position's board is the board after the steps. */
export interface LiveBoard {
  readonly position: PositionRecord;
  readonly entry: EntryState;
}

/** A step as the board view animates and sounds it. */
export interface BoardMove {
  player: Side;
  from: number;
  to: number;
  die: number;
  isHit: boolean;
  isBearOff: boolean;
}

/** By this an action asks the screen to commit the turn. */
export const EntryShortcut = { Finalize: 'finalize' } as const;
export type EntryShortcut = (typeof EntryShortcut)[keyof typeof EntryShortcut];

export interface EntryResult {
  board: LiveBoard;
  moves: BoardMove[];
  shortcut?: EntryShortcut;
}

/** What a drag did: the new entry state and board, and the steps made. */
export interface DragResult {
  state: EntryState;
  points: BoardSlots;
  moves: BoardMove[];
}

/** The steps that may come next and the dice still usable, highest first. */
export type AvailableSteps = NextSteps;

export interface LeftRightDice {
  left: number;
  right: number;
}
