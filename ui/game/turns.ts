// The turn record, the unit of every game log, and the two pictures of a whole match built
// from turns: the parsed match as a match text states it, and the review with positions.

import { type BoardSlots, type CubeOwner, type PositionRecord, type Side, otherSide } from './board';
import type { NotationMove } from './notation';
import type { DecisionKind } from './playModes';

export const TurnAction = { Normal: 'normal', Double: 'double', Take: 'take', Drop: 'drop', Resign: 'resign' } as const;
export type TurnAction = (typeof TurnAction)[keyof typeof TurnAction];

/** The tutor's record of the player's first, reconsidered choice. */
export interface FirstAttempt {
  decision: DecisionKind;
  notation: string;
  equityLost: number;
}

/** One logged turn. */
export interface TurnRecord {
  /** Who acted. */
  player: Side;
  /** The turn's dice; 0 for a cube action or a turn without a roll. */
  die1: number;
  die2: number;
  action: TurnAction;
  /** The move notation of a normal turn; empty when nothing moved; "(edit)" for a free-edit turn. */
  notation: string;
  /** The cube after the turn. */
  cubeValue: number;
  cubeOwner: CubeOwner;
  positionBefore: PositionRecord;
  positionAfter: PositionRecord;
  firstAttempt?: FirstAttempt;
  /** A free-edit turn: never graded, left out of match text exports. */
  illegalEdit?: boolean;
}

/** The player of a match text: 0 is Bottom (the left column), 1 is Top. */
export type PlayerIndex = 0 | 1;

/** A turn as the match text reader gives it; points in the player's own numbering. */
export interface ParsedTurn {
  player: PlayerIndex;
  die1: number;
  die2?: number;
  action: TurnAction;
  moves: readonly NotationMove[];
  /**
   * The value a double takes the cube to; of a take, the value the taker owns it at, above the
   * double's when the taker beavered (and the doubler, perhaps, raccooned).
   */
  cubeValue?: number;
  notation?: string;
  /** The board after a free-edit turn, which has no moves to replay. */
  boardAfter?: BoardSlots;
}

export interface ParsedGame {
  gameNumber: number;
  /** Bottom's and Top's scores before the game. */
  score1Before: number;
  score2Before: number;
  player1?: string;
  player2?: string;
  turns: ParsedTurn[];
  winnerPlayer?: PlayerIndex;
  pointsWon?: number;
  /** The result says the game won the match ("Wins 2 points and the match"). */
  endsMatch?: true;
}

/** The match text reader's result and the writer's input. */
export interface ParsedMatch {
  /** 0 for money play. */
  matchLength: number;
  player1?: string;
  player2?: string;
  games: ParsedGame[];
}

export interface ReviewGame {
  gameNumber: number;
  turns: TurnRecord[];
  /** Absent while the game is unfinished. */
  winner?: Side;
  pointsWon: number;
  /**
   * The scores before a game without turns (one given up before its first roll); the first
   * turn's position holds them otherwise.
   */
  scoresBefore?: { bottom: number; top: number };
}

/** The scores a game starts at: its first position's, else its own, else 0–0. */
export function scoresBefore(game: ReviewGame): { bottom: number; top: number } {
  const first = game.turns[0]?.positionBefore;
  if (first !== undefined) return { bottom: first.bottomScore, top: first.topScore };
  return game.scoresBefore ?? { bottom: 0, top: 0 };
}

/**
 * How many times a take doubled the double it answers: 0 for a plain take, 1 for a beaver (the
 * taker doubled again), 2 for a beaver the doubler raccooned, and so on.
 */
export function beaversOf(turn: TurnRecord, before: TurnRecord | undefined): number {
  if (turn.action !== TurnAction.Take || before?.action !== TurnAction.Double || !(before.cubeValue > 0) || !(turn.cubeValue > before.cubeValue)) return 0;
  return Math.round(Math.log2(turn.cubeValue / before.cubeValue));
}

/**
 * The board after a turn as it is shown. A take that beavered shows its last redouble offered:
 * the beaver, or the doubler's raccoon of it, in the free band of the side that doubled again,
 * the cube turned to the value the take owns it at. Every other turn shows its position after.
 */
export function shownAfter(turns: readonly TurnRecord[], index: number): PositionRecord | null {
  const turn = turns[index];
  if (turn === undefined) return null;
  const beavers = beaversOf(turn, turns[index - 1]);
  if (beavers === 0) return turn.positionAfter;
  // The taker beavers, the doubler raccoons, the taker again: odd counts are the taker's.
  const redoubler = beavers % 2 === 1 ? turn.player : otherSide(turn.player);
  return {
    ...turn.positionAfter,
    turn: redoubler,
    cubeValue: turn.cubeValue / 2,
    dice: { die1: 0, die2: 0, needsToRoll: false, movesCompleted: false, isBeaverOffered: beavers === 1, isRaccoonOffered: beavers > 1 },
  };
}

/** A whole match with the positions of every turn. */
export interface MatchReview {
  /** 0 for money play. */
  matchLength: number;
  /** Bottom's name. */
  player1?: string;
  /** Top's name. */
  player2?: string;
  games: ReviewGame[];
}
