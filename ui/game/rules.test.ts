import { describe, expect, test } from 'vitest';
import { type PositionRecord, Side, checkersOnBoard, startPosition } from './board';
import {
  applyStep,
  canEnterAll,
  checkStep,
  dropResult,
  gameResult,
  isClosedOut,
  isCrawfordGame,
  mayDouble,
  nextCrawfordState,
  scoreAfterGame,
  setDoubleOffered,
  takeDouble,
  undoStep,
  winTypeFromPoints,
  winTypeOf,
  winnerOf,
} from './rules';
import { boardOf, frozen } from './testing/boards';

const record = (changes: Partial<PositionRecord>): PositionRecord => ({ ...startPosition(), ...changes });

describe('one step', () => {
  test('the bar rule: nothing else moves while a checker is on the bar', () => {
    const board = boardOf({ 25: 1, 13: 5 });
    expect(checkStep(board, 13, 3, Side.Bottom).canMove).toBe(false);
    expect(checkStep(board, 13, 3, Side.Bottom, false, true).canMove).toBe(true);
    expect(checkStep(board, 25, 3, Side.Bottom)).toEqual({ canMove: true, destination: 22, isBearOff: false, isHitCandidate: false });
    expect(checkStep(boardOf({}, { 0: 1 }), 0, 3, Side.Top).destination).toBe(3);
  });

  test.each([
    { side: Side.Bottom, board: boardOf({ 3: 1, 2: 1 }), from: 3, die: 6, allowed: true },
    { side: Side.Bottom, board: boardOf({ 3: 1, 2: 1 }), from: 2, die: 6, allowed: false },
    { side: Side.Bottom, board: boardOf({ 3: 1, 2: 1 }), from: 2, die: 2, allowed: true },
    { side: Side.Bottom, board: boardOf({ 3: 1, 7: 1 }), from: 3, die: 3, allowed: false },
    { side: Side.Top, board: boardOf({}, { 22: 1, 20: 1 }), from: 22, die: 5, allowed: false },
    { side: Side.Top, board: boardOf({}, { 22: 1, 20: 1 }), from: 20, die: 6, allowed: true },
  ])('bearing off from $from with a $die ($side): $allowed', ({ side, board, from, die, allowed }) => {
    const check = checkStep(board, from, die, side);
    expect(check.canMove).toBe(allowed);
    if (allowed) expect(check).toMatchObject({ isBearOff: true, destination: side === Side.Bottom ? 0 : 25 });
  });

  test('a hit sends the blot to its bar and undoing the step puts it back', () => {
    const board = frozen(boardOf({ 13: 2 }, { 10: 1, 1: 2 }));
    const step = applyStep(board, 13, 3, Side.Bottom);
    expect(step).toMatchObject({ moved: true, isHit: true, destination: 10 });
    expect(step.points[10]).toEqual({ owner: 'bottom', count: 1 });
    expect(step.points[0]).toEqual({ owner: 'top', count: 1 });
    expect(step.points[13]).toEqual({ owner: 'bottom', count: 1 });
    const undone = undoStep(step.points, { from: 13, to: 10, die: 3, isHit: true, isBearOff: false }, Side.Bottom);
    expect(undone).toEqual(board);
  });

  test('a bear-off is undone onto its point', () => {
    const board = frozen(boardOf({ 2: 1 }, { 20: 1 }));
    const step = applyStep(board, 2, 2, Side.Bottom);
    expect(step).toMatchObject({ moved: true, isBearOff: true, destination: 0 });
    expect(step.points[2]).toEqual({ owner: null, count: 0 });
    expect(undoStep(step.points, { from: 2, to: 0, die: 2, isHit: false, isBearOff: true }, Side.Bottom)).toEqual(board);
  });

  test('illegal moves lift every rule but the made point', () => {
    const board = boardOf({ 25: 1, 13: 2, 8: 1 }, { 5: 2 });
    expect(checkStep(board, 13, 3, Side.Bottom, true).canMove).toBe(true);
    expect(checkStep(board, 8, 3, Side.Bottom, true).canMove).toBe(false);
    expect(applyStep(boardOf({ 25: 1, 4: 1 }), 4, 6, Side.Bottom, true)).toMatchObject({ moved: true, isBearOff: true });
  });

  // A step always moves one of the mover's own checkers: from an empty point, or from the
  // other side's, it would leave a negative count or give the mover a sixteenth checker.
  test.each([
    { name: 'an empty point', board: boardOf({ 6: 15 }, { 20: 15 }), from: 3, die: 3 },
    { name: 'an opposing point', board: boardOf({ 6: 15 }, { 3: 1, 20: 14 }), from: 3, die: 3 },
    { name: 'an empty bar', board: boardOf({ 6: 15 }, { 20: 15 }), from: 25, die: 3 },
  ])('no step from $name, even with illegal moves allowed', ({ board, from, die }) => {
    for (const allowIllegal of [false, true]) {
      expect(checkStep(board, from, die, Side.Bottom, allowIllegal).canMove).toBe(false);
      const step = applyStep(board, from, die, Side.Bottom, allowIllegal, true);
      expect(step).toEqual({ moved: false, points: board, destination: from, isHit: false, isBearOff: false });
    }
    expect(checkersOnBoard(board, Side.Bottom)).toBe(15);
  });

  test.each([
    { name: 'both dice enter', board: boardOf({ 25: 2 }, { 19: 2 }), dice: [3, 4], expected: true },
    { name: 'one closed entry point of two dice', board: boardOf({ 25: 2 }, { 22: 2 }), dice: [3, 4], expected: false },
    { name: 'the order of a double does not matter', board: boardOf({ 25: 2 }, { 22: 2 }), dice: [4, 4], expected: true },
    { name: 'an empty bar', board: boardOf({ 6: 2 }), dice: [], expected: true },
    { name: 'no dice left', board: boardOf({ 25: 1 }), dice: [], expected: false },
  ])('entering all: $name', ({ board, dice, expected }) => {
    expect(canEnterAll(board, Side.Bottom, dice)).toBe(expected);
  });

  test('closed out: on the bar against six made points', () => {
    const home = { 19: 2, 20: 2, 21: 2, 22: 2, 23: 2, 24: 2 };
    expect(isClosedOut(boardOf({ 25: 1 }, home), Side.Bottom)).toBe(true);
    expect(isClosedOut(boardOf({ 25: 1 }, { ...home, 24: 1 }), Side.Bottom)).toBe(false);
    expect(isClosedOut(boardOf({ 6: 1 }, home), Side.Bottom)).toBe(false);
  });
});

describe('game results', () => {
  test.each([
    { name: 'a checker in the winner’s home', top: { 4: 1, 20: 14 }, winType: 'backgammon' },
    { name: 'a checker on the bar', top: { 0: 1, 20: 14 }, winType: 'backgammon' },
    { name: 'nothing borne off, all out of the winner’s home', top: { 7: 1, 20: 14 }, winType: 'gammon' },
    { name: 'one checker borne off', top: { 4: 1, 20: 13 }, winType: 'single' },
  ])('Bottom wins, Top has $name: $winType', ({ top, winType }) => {
    const board = boardOf({}, top);
    expect(winnerOf(board)).toBe('bottom');
    expect(winTypeOf(board, Side.Bottom)).toBe(winType);
  });

  test('a gammon on a cube of 4 is worth 8 and can win the match', () => {
    const finished = record({ points: boardOf({}, { 7: 15 }), cubeValue: 4, matchLength: 5, bottomScore: 3 });
    const result = gameResult(finished)!;
    expect(result).toEqual({ winner: 'bottom', winType: 'gammon', points: 8 });
    expect(scoreAfterGame(finished, result)).toEqual({ bottomScore: 5, topScore: 0, matchOver: true, matchWinner: 'bottom' });
    expect(scoreAfterGame({ ...finished, matchLength: 0 }, result)).toEqual({
      bottomScore: 11,
      topScore: 0,
      matchOver: false,
      matchWinner: null,
    });
    expect(gameResult(startPosition())).toBeNull();
  });

  test.each([
    [2, 2, 'single'],
    [4, 2, 'gammon'],
    [6, 2, 'backgammon'],
    [3, 0, 'backgammon'],
    [5, 2, 'none'],
  ] as const)('%i points on a cube of %i: %s', (points, cube, winType) => {
    expect(winTypeFromPoints(points, cube)).toBe(winType);
  });
});

describe('Crawford rule and cube', () => {
  test('the Crawford game comes once, when a side first is one point short', () => {
    expect(isCrawfordGame(5, 4, 2, false)).toBe(true);
    expect(isCrawfordGame(5, 3, 2, false)).toBe(false);
    expect(isCrawfordGame(0, 0, 0, false)).toBe(false);
    // Both one point short: no Crawford game, for a new match as for a set-up.
    expect(isCrawfordGame(1, 0, 0, false)).toBe(false);
    expect(isCrawfordGame(5, 4, 4, false)).toBe(false);
  });

  test('a Crawford sequence: 3–4 leads to the Crawford game, the game after it at 4–4 is not', () => {
    let state = nextCrawfordState(record({ matchLength: 5, bottomScore: 3, topScore: 4 }), false);
    expect(state).toEqual({ crawford: true, crawfordPlayed: false });
    state = nextCrawfordState(record({ matchLength: 5, bottomScore: 4, topScore: 4, crawford: state.crawford }), state.crawfordPlayed);
    expect(state).toEqual({ crawford: false, crawfordPlayed: true });
    const afterCrawford = record({ matchLength: 5, bottomScore: 4, topScore: 3, crawford: true });
    expect(nextCrawfordState(afterCrawford, false)).toEqual({ crawford: false, crawfordPlayed: true });
    expect(nextCrawfordState({ ...afterCrawford, crawford: false }, false)).toEqual({ crawford: true, crawfordPlayed: false });
  });

  test.each([
    { name: 'a cube on 2 at 5 of 7', changes: { matchLength: 7, bottomScore: 5, cubeValue: 2, cubeOwner: 'bottom' }, may: false },
    { name: 'a centred cube at 5 of 7', changes: { matchLength: 7, bottomScore: 5 }, may: true },
    { name: 'in the Crawford game', changes: { matchLength: 7, topScore: 6, crawford: true }, may: false },
    { name: 'a cube the other side owns', changes: { cubeValue: 2, cubeOwner: 'top' }, may: false },
    { name: 'a money game', changes: { cubeValue: 64, cubeOwner: 'bottom' }, may: true },
  ] as const)('Bottom may double with $name: $may', ({ changes, may }) => {
    expect(mayDouble(record(changes), Side.Bottom)).toBe(may);
  });

  test('offer, take and drop', () => {
    const offered = setDoubleOffered(record({ cubeValue: 2, cubeOwner: 'bottom', turn: 'bottom' }), true);
    expect(offered.dice.isDoubleOffered).toBe(true);
    const taken = takeDouble(offered, Side.Top);
    expect(taken).toMatchObject({ cubeValue: 4, cubeOwner: 'top', dice: { isDoubleOffered: false } });
    expect(offered.cubeValue).toBe(2);
    expect(dropResult(offered, Side.Bottom)).toEqual({ winner: 'bottom', winType: 'single', points: 2 });
    expect(dropResult(startPosition(), Side.Top).points).toBe(1);
  });
});
