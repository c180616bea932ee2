// Turn records for grading tests: a 3-1 rolled once the opening is over (the opening roll has no
// cube decision), and a match of such turns alternating the two plays the project's test engine
// ranks.

import { CubeOwner, Side, Turn, TurnAction, otherSide, startPosition, type BoardSlots, type PositionRecord, type TurnRecord } from '../../game';
import type { MoveRow, TurnGrade } from '../figures/turnGrade';

/** The two plays the test engine ranks for every position: the best, and one that loses 0.05. */
export const BEST_PLAY = '8/5 6/5';
export const SECOND_PLAY = '13/10 13/11';
export const SECOND_PLAY_ERROR = 0.05;

export function positionOnRoll(side: Side, die1: number, die2: number, fields: Partial<PositionRecord> = {}): PositionRecord {
  return {
    ...startPosition(),
    turn: side === Side.Bottom ? Turn.Bottom : Turn.Top,
    dice: { die1, die2, needsToRoll: false, movesCompleted: false },
    ...fields,
  };
}

/** The starting layout with one of Top's back checkers moved up a point: past the opening. */
export function pastOpeningPoints(): BoardSlots {
  const points = startPosition().points.slice();
  points[1] = { owner: Side.Top, count: 1 };
  points[2] = { owner: Side.Top, count: 1 };
  return points;
}

export function turnOf(fields: Partial<TurnRecord> = {}): TurnRecord {
  const player = fields.player ?? Side.Bottom;
  const positionBefore = fields.positionBefore ?? positionOnRoll(player, fields.die1 ?? 3, fields.die2 ?? 1, { points: pastOpeningPoints() });
  return {
    player,
    die1: 3,
    die2: 1,
    action: TurnAction.Normal,
    notation: BEST_PLAY,
    cubeValue: positionBefore.cubeValue,
    cubeOwner: positionBefore.cubeOwner,
    positionBefore,
    positionAfter: { ...positionBefore, dice: { ...positionBefore.dice, movesCompleted: true } },
    ...fields,
  };
}

/** `count` turns past the opening, the sides taking turns, every third one played with the second play. */
export function sampleTurns(count: number): TurnRecord[] {
  let player: Side = Side.Bottom;
  return Array.from({ length: count }, (_, index) => {
    const turn = turnOf({ player, notation: index % 3 === 2 ? SECOND_PLAY : BEST_PLAY, cubeOwner: CubeOwner.Center });
    player = otherSide(player);
    return turn;
  });
}

/** A ranked play of the given equity, without chances. */
export function rowOf(equity: number | null): MoveRow {
  return {
    rank: 1,
    notation: '',
    equity,
    errorVsBest: 0,
    winProb: null,
    winGammon: null,
    winBackgammon: null,
    loseGammon: null,
    loseBackgammon: null,
    isPlayed: false,
    isSelected: false,
  };
}

/** A grade of three ranked plays (one without an equity) and a checker error of 0.01, changed by `fields`. */
export function gradeOf(fields: Partial<TurnGrade> = {}): TurnGrade {
  return {
    moveRows: [rowOf(0.3), rowOf(null), rowOf(0.2)],
    moveError: 0.01,
    moveEngine: '',
    moveEngineId: null,
    cube: null,
    cubeError: null,
    cubeEngine: '',
    cubeEngineId: null,
    cubeAction: TurnAction.Normal,
    failure: null,
    ...fields,
  };
}
