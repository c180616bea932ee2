import { describe, expect, it } from 'vitest';
import { CubeOwner, LocationKind, Side, Turn, checkersOnBoard, setSlotCount, type PositionRecord } from '../game';
import {
  SetupDecision,
  crawfordPossible,
  cubeValueChoices,
  cycleCube,
  cycleDie,
  decisionOf,
  dragChecker,
  newPositionRecord,
  panelKey,
  setCount,
  setCrawford,
  setCubeOwner,
  setCubeValue,
  setDecision,
  setLength,
  setMatch,
  setMoney,
  setScore,
  standardStart,
} from './editor';

const base = newPositionRecord();
const withCube = (cubeOwner: CubeOwner, cubeValue: number): PositionRecord => ({ ...base, cubeOwner, cubeValue });
const withDice = (die1: number, die2: number): PositionRecord => ({ ...base, dice: { ...base.dice, die1, die2, needsToRoll: die1 === 0 } });
const scored = (matchLength: number, bottomScore: number, topScore: number, crawford = false): PositionRecord => ({ ...base, matchLength, bottomScore, topScore, crawford });

describe('setting a count from the board', () => {
  const fourteen = { ...base, points: setSlotCount(setSlotCount(base.points, { slot: 6, player: Side.Bottom, count: 9 }), { slot: 8, player: Side.Bottom, count: 5 }) };
  const full = { ...fourteen, points: setSlotCount(fourteen.points, { slot: 13, player: Side.Bottom, count: 1 }) };

  it.each([
    ['room for all', base, 24, 3, 3, null],
    ['room for one of three', fourteen, 24, 3, 1, 'Bottom already has all 15 checkers on the board — take one off a point first.'],
    ['a 16th checker', full, 24, 1, 0, 'Bottom already has all 15 checkers on the board — take one off a point first.'],
    ['clearing a point', full, 6, 0, 0, null],
  ])('%s', (_, record, slot, count, placed, notice) => {
    const made = setCount(record, { slot, player: Side.Bottom, count });
    expect(made.record.points[slot]!.count).toBe(placed);
    expect(made.notice).toBe(notice);
    expect(checkersOnBoard(made.record.points, Side.Bottom)).toBeLessThanOrEqual(15);
  });

  it('names Top when Top is full', () => {
    const top = { ...base, points: setSlotCount(base.points, { slot: 19, player: Side.Top, count: 15 }) };
    expect(setCount(top, { slot: 1, player: Side.Top, count: 2 }).notice).toBe('Top already has all 15 checkers on the board — take one off a point first.');
  });
});

describe('dragging a checker', () => {
  it('moves one checker and refuses a made point with its reason', () => {
    const start = standardStart(base);
    const moved = dragChecker(start, { kind: LocationKind.Point, slot: 13 }, { kind: LocationKind.Point, slot: 7 });
    expect(moved.ok && [moved.record.points[13]!.count, moved.record.points[7]]).toEqual([4, { owner: Side.Bottom, count: 1 }]);
    expect(dragChecker(start, { kind: LocationKind.Point, slot: 13 }, { kind: LocationKind.Point, slot: 12 })).toEqual({ ok: false, reason: 'made-point' });
    expect(dragChecker(start, { kind: LocationKind.Point, slot: 2 }, { kind: LocationKind.Point, slot: 3 })).toEqual({ ok: false, reason: 'empty-source' });
  });
});

describe('cycling a die', () => {
  it.each([
    [1, 1, 1, 'up', [2, 1]],
    [6, 3, 1, 'up', [1, 3]],
    [1, 3, 1, 'down', [6, 3]],
    [4, 6, 2, 'up', [4, 1]],
    [0, 0, 2, 'up', [1, 2]],
    [0, 0, 1, 'down', [6, 1]],
  ] as const)('%i-%i, die %i %s', (die1, die2, index, direction, expected) => {
    const next = cycleDie({ ...withDice(die1, die2), dice: { die1, die2, needsToRoll: true, movesCompleted: true } }, index, direction);
    expect([next.dice.die1, next.dice.die2]).toEqual(expected);
    expect(next.dice.needsToRoll).toBe(false);
    expect(next.dice.movesCompleted).toBe(false);
  });
});

describe('clicking the cube for a side', () => {
  it.each([
    ['centred: Bottom takes it at 2', withCube(CubeOwner.Center, 1), Side.Bottom, [CubeOwner.Bottom, 2]],
    ['own cube doubles', withCube(CubeOwner.Top, 8), Side.Top, [CubeOwner.Top, 16]],
    ['own cube stays at 64', withCube(CubeOwner.Bottom, 64), Side.Bottom, [CubeOwner.Bottom, 64]],
    ["opponent's cube halves", withCube(CubeOwner.Top, 8), Side.Bottom, [CubeOwner.Top, 4]],
    ["opponent's 2 returns to the centre at 1", withCube(CubeOwner.Top, 2), Side.Bottom, [CubeOwner.Center, 1]],
  ])('%s', (_, record, side, [owner, value]) => {
    const next = cycleCube(record, side);
    expect([next.cubeOwner, next.cubeValue]).toEqual([owner, value]);
  });
});

describe('the cube controls', () => {
  it('owning makes the cube at least 2; a value below 2 centres it; an owned cube offers no 1', () => {
    expect(setCubeOwner(withCube(CubeOwner.Center, 1), CubeOwner.Top)).toMatchObject({ cubeOwner: CubeOwner.Top, cubeValue: 2 });
    expect(setCubeOwner(withCube(CubeOwner.Bottom, 8), CubeOwner.Top)).toMatchObject({ cubeOwner: CubeOwner.Top, cubeValue: 8 });
    expect(setCubeValue(withCube(CubeOwner.Top, 8), 1)).toMatchObject({ cubeOwner: CubeOwner.Center, cubeValue: 1 });
    expect(setCubeValue(withCube(CubeOwner.Top, 8), 32)).toMatchObject({ cubeOwner: CubeOwner.Top, cubeValue: 32 });
    expect(cubeValueChoices(CubeOwner.Center)).toEqual([1, 2, 4, 8, 16, 32, 64]);
    expect(cubeValueChoices(CubeOwner.Bottom)).toEqual([2, 4, 8, 16, 32, 64]);
  });
});

describe('match, money and the score', () => {
  it.each([
    ['money resets scores and Crawford', setMoney(scored(5, 4, 2, true)), [0, 0, 0, false]],
    ['match to keeps a length', setMatch(scored(7, 3, 1)), [7, 3, 1, false]],
    ['match to from money sets 5', setMatch(scored(0, 0, 0)), [5, 0, 0, false]],
    ['7 to 3 clamps a score of 5 to 2', setLength(scored(7, 5, 1), 3), [3, 2, 1, false]],
    ['a score above the length clamps to one short', setScore(scored(5, 0, 0), Side.Top, 9), [5, 0, 4, false]],
    ['a negative or fractional score', setScore(setScore(scored(5, 2, 2), Side.Bottom, -3), Side.Top, 2.7), [5, 0, 2, false]],
    ['an unreadable score is 0', setScore(scored(5, 3, 0), Side.Bottom, Number.NaN), [5, 0, 0, false]],
    ['Crawford at 4-2 to 5', setCrawford(scored(5, 4, 2), true), [5, 4, 2, true]],
    ['no Crawford at 4-4 to 5 (both one short)', setCrawford(scored(5, 4, 4), true), [5, 4, 4, false]],
    ['no Crawford at 2-2 to 5', setCrawford(scored(5, 2, 2), true), [5, 2, 2, false]],
    ['a score change that ends match point drops Crawford', setScore(scored(5, 4, 2, true), Side.Bottom, 3), [5, 3, 2, false]],
    ['a length change that ends match point drops Crawford', setLength(scored(5, 4, 0, true), 7), [7, 4, 0, false]],
  ])('%s', (_, record, [length, bottom, top, crawford]) => {
    expect([record.matchLength, record.bottomScore, record.topScore, record.crawford ?? false]).toEqual([length, bottom, top, crawford]);
  });

  it.each([
    [scored(5, 4, 0), true],
    [scored(5, 0, 4), true],
    [scored(5, 4, 4), false],
    [scored(5, 3, 0), false],
    [scored(1, 0, 0), false],
    [scored(0, 0, 0), false],
  ])('Crawford can be set at %o: %s', (record, possible) => {
    expect(crawfordPossible(record)).toBe(possible);
  });
});

describe('move or cube decision', () => {
  it('a cube decision has no dice and a pending roll; a move again starts at 1-1', () => {
    const cube = setDecision(withDice(5, 3), SetupDecision.Cube);
    expect(cube.dice).toEqual({ die1: 0, die2: 0, needsToRoll: true, movesCompleted: false });
    expect(decisionOf(cube)).toBe(SetupDecision.Cube);
    expect(setDecision(cube, SetupDecision.Move).dice).toEqual({ die1: 1, die2: 1, needsToRoll: false, movesCompleted: false });
    expect(setDecision(withDice(5, 3), SetupDecision.Move).dice).toMatchObject({ die1: 5, die2: 3 });
  });
});

describe('the evaluation panel key', () => {
  it('changes with the decision, dice, score, length, side on roll and cube, not with the checkers', () => {
    const key = panelKey(base);
    expect(panelKey(standardStart(base))).toBe(key);
    for (const changed of [
      setDecision(base, SetupDecision.Cube),
      cycleDie(base, 1, 'up'),
      setLength(base, 7),
      setScore(base, Side.Top, 1),
      setScore(base, Side.Bottom, 1),
      { ...base, turn: Turn.Top },
      setCubeOwner(base, CubeOwner.Top),
      setCubeValue(setCubeOwner(base, CubeOwner.Top), 4),
    ]) {
      expect(panelKey(changed)).not.toBe(key);
    }
  });
});
