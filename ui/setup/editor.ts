// The position editor's rules: what each board gesture and panel control does to the record
// being set up. Plain functions over `PositionRecord`; the views only call them.

import {
  type BoardLocation,
  type EditRefusal,
  type PositionRecord,
  CubeOwner,
  Side,
  Turn,
  checkersOf,
  editorMove,
  emptyBoard,
  otherSide,
  setSlotCount,
  startPosition,
} from '../game';
import type { DieDirection } from '../board/gestures';

export const MATCH_LENGTHS = [1, 3, 5, 7, 9, 11, 13, 15, 17, 21] as const;
export const CUBE_VALUES = [1, 2, 4, 8, 16, 32, 64] as const;
export const HIGHEST_CUBE = 64;
const DEFAULT_LENGTH = 5;

export const SetupDecision = { Move: 'move', Cube: 'cube' } as const;
export type SetupDecision = (typeof SetupDecision)[keyof typeof SetupDecision];

/** The record "New position" opens: an empty board, 1-1 to play, Bottom on roll, 0-0 to 5. */
export function newPositionRecord(): PositionRecord {
  return {
    points: emptyBoard(),
    dice: { die1: 1, die2: 1, needsToRoll: false, movesCompleted: false },
    turn: Turn.Bottom,
    cubeValue: 1,
    cubeOwner: CubeOwner.Center,
    topScore: 0,
    bottomScore: 0,
    matchLength: DEFAULT_LENGTH,
  };
}

/** A cube decision is a position before the roll: no dice, the roll still pending. */
export function decisionOf(record: PositionRecord): SetupDecision {
  return record.dice.die1 === 0 && record.dice.die2 === 0 ? SetupDecision.Cube : SetupDecision.Move;
}

export function sideName(side: Side): 'Top' | 'Bottom' {
  return side === Side.Top ? 'Top' : 'Bottom';
}

export function fullBoardNotice(side: Side): string {
  return `${sideName(side)} already has all 15 checkers on the board — take one off a point first.`;
}

/**
 * A point or bar count set from the board. The board model never lets a side past 15; when
 * fewer were placed than asked for, the editor says why.
 */
export function setCount(record: PositionRecord, change: { slot: number; player: Side; count: number }): { record: PositionRecord; notice: string | null } {
  const points = setSlotCount(record.points, change);
  const requested = Math.max(0, Math.floor(change.count));
  const placed = checkersOf(points, change.slot, change.player);
  return { record: { ...record, points }, notice: placed < requested ? fullBoardNotice(change.player) : null };
}

export function dragChecker(record: PositionRecord, from: BoardLocation, to: BoardLocation): { ok: true; record: PositionRecord } | { ok: false; reason: EditRefusal } {
  const moved = editorMove(record.points, from, to);
  return moved.ok ? { ok: true, record: { ...record, points: moved.points } } : moved;
}

const asDie = (value: number) => (value >= 1 && value <= 6 ? value : 1);

/** One die up or down, wrapping between 6 and 1; a die shown as 0 counts as 1. */
export function cycleDie(record: PositionRecord, index: 1 | 2, direction: DieDirection): PositionRecord {
  const current = asDie(index === 1 ? record.dice.die1 : record.dice.die2);
  const next = direction === 'up' ? (current % 6) + 1 : ((current + 4) % 6) + 1;
  const die1 = index === 1 ? next : asDie(record.dice.die1);
  const die2 = index === 2 ? next : asDie(record.dice.die2);
  return { ...record, dice: { ...record.dice, die1, die2, needsToRoll: false, movesCompleted: false } };
}

/**
 * A click on the cube for a side: from the opponent it comes back halved (centred at 1 or
 * below), from the centre the side takes it at 2, and the side's own cube doubles up to 64.
 */
export function cycleCube(record: PositionRecord, side: Side): PositionRecord {
  const owner = record.cubeOwner;
  if (owner === CubeOwner.Center) return { ...record, cubeOwner: side, cubeValue: 2 };
  if (owner === side) return { ...record, cubeValue: Math.min(HIGHEST_CUBE, record.cubeValue * 2) };
  const halved = Math.floor(record.cubeValue / 2);
  return halved <= 1 ? { ...record, cubeOwner: CubeOwner.Center, cubeValue: 1 } : { ...record, cubeValue: halved };
}

export function standardStart(record: PositionRecord): PositionRecord {
  return { ...record, points: startPosition().points };
}

export function clearBoard(record: PositionRecord): PositionRecord {
  return { ...record, points: emptyBoard() };
}

/** Whether the Crawford game can be set: exactly one side is one point short of the match. */
export function crawfordPossible(record: PositionRecord): boolean {
  const { matchLength: length } = record;
  if (length <= 0) return false;
  const short = [record.bottomScore, record.topScore].filter((score) => length - score === 1).length;
  return short === 1;
}

/** Keeps the Crawford flag only where it can hold. */
function settleCrawford(record: PositionRecord): PositionRecord {
  return record.crawford && !crawfordPossible(record) ? { ...record, crawford: false } : record;
}

const clampScore = (score: number, length: number) => Math.min(Math.max(0, Math.floor(Number.isFinite(score) ? score : 0)), Math.max(0, length - 1));

export function setMoney(record: PositionRecord): PositionRecord {
  return { ...record, matchLength: 0, bottomScore: 0, topScore: 0, crawford: false };
}

/** "Match to": a match length already set stays, money play becomes a match to 5. */
export function setMatch(record: PositionRecord): PositionRecord {
  return record.matchLength > 0 ? record : setLength(record, DEFAULT_LENGTH);
}

export function setLength(record: PositionRecord, length: number): PositionRecord {
  return settleCrawford({
    ...record,
    matchLength: length,
    bottomScore: clampScore(record.bottomScore, length),
    topScore: clampScore(record.topScore, length),
  });
}

/** A score typed into its field: a whole number from 0 to one short of the match. */
export function setScore(record: PositionRecord, side: Side, score: number): PositionRecord {
  const value = clampScore(score, record.matchLength);
  return settleCrawford(side === Side.Top ? { ...record, topScore: value } : { ...record, bottomScore: value });
}

export function setCrawford(record: PositionRecord, on: boolean): PositionRecord {
  return settleCrawford({ ...record, crawford: on });
}

export function setOnRoll(record: PositionRecord, side: Side): PositionRecord {
  return { ...record, turn: side === Side.Top ? Turn.Top : Turn.Bottom };
}

export function setDecision(record: PositionRecord, kind: SetupDecision): PositionRecord {
  const dice =
    kind === SetupDecision.Cube
      ? { ...record.dice, die1: 0, die2: 0, needsToRoll: true, movesCompleted: false }
      : { ...record.dice, die1: asDie(record.dice.die1), die2: asDie(record.dice.die2), needsToRoll: false, movesCompleted: false };
  return { ...record, dice };
}

/** Owning the cube makes it at least 2; the centred cube keeps its value. */
export function setCubeOwner(record: PositionRecord, owner: CubeOwner): PositionRecord {
  return { ...record, cubeOwner: owner, cubeValue: owner === CubeOwner.Center ? record.cubeValue : Math.max(2, record.cubeValue) };
}

/** The values the list offers: an owned cube has no 1 face. */
export function cubeValueChoices(owner: CubeOwner): readonly number[] {
  return owner === CubeOwner.Center ? CUBE_VALUES : CUBE_VALUES.filter((value) => value >= 2);
}

/** A value below 2 returns the cube to the centre. */
export function setCubeValue(record: PositionRecord, value: number): PositionRecord {
  return value < 2 ? { ...record, cubeOwner: CubeOwner.Center, cubeValue: 1 } : { ...record, cubeValue: Math.min(HIGHEST_CUBE, value) };
}

/**
 * What the evaluation panel is rebuilt on: the decision kind, dice, match length, both
 * scores, side on roll and the cube. Checker edits keep the panel (its results are cleared by
 * the position change all the same).
 */
export function panelKey(record: PositionRecord): string {
  return [
    decisionOf(record),
    record.dice.die1,
    record.dice.die2,
    record.matchLength,
    record.bottomScore,
    record.topScore,
    record.turn,
    record.cubeValue,
    record.cubeOwner,
  ].join('|');
}

export function placingTitle(side: Side): string {
  return `A click places ${sideName(side)}'s checkers; right-click places ${sideName(otherSide(side))}'s`;
}
