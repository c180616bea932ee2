import { describe, expect, test } from 'vitest';
import { Side, emptyBoard, startPosition } from './board';
import { formatPlayNotation, parsePlayNotation, pointText, toPlayMoves } from './notation';
import { PLAY_BOUND_TEXT, generatePlays, isBearOffRace, isLegalPlay, onlyPlay, playResultKey } from './plays';
import { randomCorpus } from './testing/corpus';
import { boardOf, frozen } from './testing/boards';

const notations = (points = startPosition().points, side: Side = Side.Bottom, d1 = 3, d2 = 1) =>
  generatePlays(points, side, d1, d2).map((play) => formatPlayNotation(points, side, play));

describe('legal plays', () => {
  test('a named play is legal exactly when it leaves the board of a generated play', () => {
    // Moves in the mover's own numbering, as notation and match files name them.
    const own = (side: Side, point: number) => (side === Side.Bottom || point === 0 || point === 25 ? point : 25 - point);
    for (const [index, { points, side }] of randomCorpus(36, 120).entries()) {
      const [d1, d2] = [1 + (index % 6), 1 + (Math.floor(index / 6) % 6)];
      const plays = generatePlays(points, side, d1, d2);
      for (const play of plays) {
        expect(isLegalPlay(points, side, d1, d2, play.moves.map((move) => [own(side, move.from), own(side, move.to)] as const))).toBe(true);
      }
      // Moving nothing is legal only when nothing can be moved; a play that stops a die short never is.
      expect(isLegalPlay(points, side, d1, d2, [])).toBe(plays.length === 0);
      const first = plays[0];
      if (first !== undefined && first.moves.length > 1) {
        const short = first.moves.slice(0, -1).map((move) => [own(side, move.from), own(side, move.to)] as const);
        const shortKey = playResultKey(points, side, short);
        expect(isLegalPlay(points, side, d1, d2, short)).toBe(plays.some((play) => play.resultKey === shortKey));
      }
    }
    // 13/9 is no play of 2-1; 13/10 (13/11/10) is.
    const start = startPosition().points;
    expect([isLegalPlay(start, Side.Bottom, 2, 1, [[13, 9]]), isLegalPlay(start, Side.Bottom, 2, 1, [[13, 10]])]).toEqual([false, true]);
  });

  test('3-1 from the start: 16 plays, one per resulting position', () => {
    const points = frozen(startPosition().points);
    const plays = generatePlays(points, Side.Bottom, 3, 1);
    expect(plays).toHaveLength(16);
    expect(new Set(plays.map((play) => play.resultKey)).size).toBe(16);
    expect(notations(points)).toContain('8/5 6/5');
    // 24/23/20 and 24/21/20 are one play.
    expect(notations(points).filter((text) => text === '24/20')).toHaveLength(1);
    expect(generatePlays(points, Side.Bottom, 1, 3).map((play) => play.resultKey).sort()).toEqual(
      plays.map((play) => play.resultKey).sort(),
    );
  });

  test('Top moves the other way, and plays come back in slots', () => {
    const plays = generatePlays(boardOf({}, { 1: 1, 12: 1 }), Side.Top, 6, 5);
    const moves = plays.map((play) => play.moves.map((move) => `${move.from}>${move.to}:${move.die}`).join(' '));
    expect(moves).toContain('1>7:6 12>17:5');
    expect(plays.every((play) => play.moves.every((move) => move.to > move.from))).toBe(true);
  });

  test.each([
    { name: 'a bar checker against a closed board', board: boardOf({ 25: 1, 6: 14 }, { 19: 2, 20: 2, 21: 2, 22: 2, 23: 2, 24: 2 }) },
    { name: 'a blocked checker', board: boardOf({ 10: 1 }, { 4: 2, 9: 2, 5: 2 }) },
  ])('no play with $name', ({ board }) => {
    expect(generatePlays(board, Side.Bottom, 6, 1)).toEqual([]);
    expect(onlyPlay(board, Side.Bottom, 6, 1)).toBeNull();
  });

  // The search meets the dice in both orders, so each order must keep only the larger die.
  test.each([
    // 10/9 and 10/4 can each be played, but the point 3 stops the checker from using both.
    { name: 'a lone checker', board: boardOf({ 10: 1 }, { 3: 2 }), side: Side.Bottom, larger: [{ from: 10, to: 4, die: 6 }] },
    // Top's checker on its 10 point (slot 15): the same stop on its 3 point (slot 22).
    { name: "Top's lone checker", board: boardOf({ 22: 2 }, { 15: 1 }), side: Side.Top, larger: [{ from: 15, to: 21, die: 6 }] },
  ])('when only one die can be played it is the larger one: $name, dice in either order', ({ board, side, larger }) => {
    for (const [d1, d2] of [[1, 6], [6, 1]] as const) {
      const plays = generatePlays(board, side, d1, d2);
      expect(plays.map((play) => play.moves), `${d1}-${d2}`).toEqual([larger]);
      expect(onlyPlay(board, side, d1, d2)).toEqual(plays[0]);
    }
  });

  test('a double with two movable checkers plays what it can', () => {
    // Each back checker can move once; the rest may not bear off yet.
    const board = boardOf({ 24: 1, 23: 1, 6: 13 }, { 12: 2, 11: 2 });
    expect(notations(board, Side.Bottom, 6, 6)).toEqual(['24/18 23/17']);
  });

  test('a bar checker that enters with one die only starts every play', () => {
    const board = boardOf({ 25: 1, 13: 5, 6: 9 }, { 22: 2, 21: 2 });
    const plays = generatePlays(board, Side.Bottom, 3, 5);
    expect(plays.length).toBeGreaterThan(0);
    for (const play of plays) expect(play.moves[0]).toEqual({ from: 25, to: 20, die: 5 });
  });

  test('bearing off: 6/off(2) 5/off(2) is the one play of a double 6', () => {
    const board = boardOf({ 6: 2, 5: 2 }, { 20: 3 });
    expect(notations(board, Side.Bottom, 6, 6)).toEqual(['6/off(2) 5/off(2)']);
  });

  test.each([
    ['no side', 'none', 3, 1],
    ['a die of 0', Side.Bottom, 0, 1],
    ['a die of 7', Side.Bottom, 3, 7],
    ['a fractional die', Side.Bottom, 2.5, 1],
  ] as const)('nothing is generated for %s', (_, side, d1, d2) => {
    expect(generatePlays(startPosition().points, side as Side, d1, d2)).toEqual([]);
  });

  test('the incomplete-move bound fails with its text', () => {
    // Far beyond 15 checkers: every point full of checkers that can all step by 1.
    const crowded = emptyBoard().map((_, slot) => (slot >= 1 && slot <= 24 ? { owner: Side.Bottom, count: 4 } : _));
    expect(() => generatePlays(crowded, Side.Bottom, 1, 1)).toThrow(PLAY_BOUND_TEXT);
  });
});

describe('result keys', () => {
  test('a named play finds its generated play, whatever the chain', () => {
    const points = startPosition().points;
    const keys = new Map(generatePlays(points, Side.Bottom, 3, 1).map((play) => [play.resultKey, play]));
    for (const text of ['24/20', '24/23/20', '24/21/20', '8/5 6/5', '6/5 8/5']) {
      const pairs = parsePlayNotation(text).map((move) => [move.from, move.to] as const);
      expect(keys.has(playResultKey(points, Side.Bottom, pairs)!), text).toBe(true);
    }
  });

  test('Top names its points in its own numbering', () => {
    const points = startPosition().points;
    const play = generatePlays(points, Side.Top, 6, 4).find((p) => formatPlayNotation(points, Side.Top, p) === '24/14');
    expect(play).toBeDefined();
    expect(playResultKey(points, Side.Top, [[24, 18], [18, 14]])).toBe(play!.resultKey);
  });

  test.each([
    { name: 'a backward move', pairs: [[13, 15]] },
    { name: 'a move from beyond the bar', pairs: [[26, 20]] },
    { name: 'a move from an empty point with nothing behind', pairs: [[20, 17]] },
  ])('$name gives no board', ({ pairs }) => {
    expect(playResultKey(startPosition().points, Side.Bottom, pairs as [number, number][])).toBeNull();
  });
});

describe('notation writer', () => {
  test.each([
    { name: 'two checkers to one point', board: {}, moves: [[8, 5, 3], [6, 5, 1]], text: '8/5 6/5' },
    { name: 'one checker in two steps', board: {}, moves: [[24, 18, 6], [18, 13, 5]], text: '24/13' },
    { name: 'a hit on the way', board: { 18: 1 }, moves: [[24, 18, 6], [18, 13, 5]], text: '24/18*/13' },
    { name: 'a double in pairs', board: {}, moves: [[24, 18, 6], [24, 18, 6], [13, 7, 6], [13, 7, 6]], text: '24/18(2) 13/7(2)' },
    { name: 'entering with a hit', board: { 22: 1 }, moves: [[25, 22, 3]], text: 'bar/22*' },
    { name: 'a hit marked once', board: { 22: 1 }, moves: [[24, 22, 2], [23, 22, 1]], text: '24/22* 23/22' },
    { name: 'a later checker ending where an earlier one hit', board: { 22: 1 }, moves: [[24, 22, 2], [22, 21, 1], [23, 22, 1]], text: '24/22*/21 23/22' },
    { name: 'nothing', board: {}, moves: [], text: '' },
  ])('$name: "$text"', ({ board, moves, text }) => {
    const points = boardOf({ 24: 2, 23: 1, 13: 5, 8: 3, 6: 4, 25: 1 }, board);
    const play = { moves: moves.map(([from, to, die]) => ({ from: from!, to: to!, die: die! })) };
    expect(formatPlayNotation(points, Side.Bottom, play)).toBe(text);
  });

  test('Top is written in its own numbering', () => {
    const points = boardOf({ 7: 1 }, { 1: 2 });
    const play = { moves: [{ from: 1, to: 7, die: 6 }, { from: 25, to: 3, die: 3 }] };
    expect(formatPlayNotation(points, Side.Top, play)).toBe('bar/22 24/18*');
  });

  test('points by name', () => {
    expect([25, 0, 7].map(pointText)).toEqual(['bar', 'off', '7']);
  });

  test('entry steps become play moves', () => {
    const steps = [
      { from: 0, to: 3, die: 3, isBearOff: false },
      { from: 22, to: 0, die: 4, isBearOff: true },
    ];
    expect(toPlayMoves(steps, Side.Top)).toEqual([
      { from: 25, to: 3, die: 3 },
      { from: 22, to: 0, die: 4 },
    ]);
    expect(toPlayMoves([{ from: 25, to: 22, die: 3, isBearOff: false }], Side.Bottom)).toEqual([{ from: 25, to: 22, die: 3 }]);
  });
});

describe('notation reader', () => {
  test.each([
    { text: '24/18 13/7 foo 6/5', moves: [[24, 18, false], [13, 7, false]] },
    { text: '24/18*/13', moves: [[24, 18, false], [18, 13, false]] },
    { text: '13/7*(2)', moves: [[13, 7, true], [13, 7, true]] },
    { text: 'bar/22*', moves: [[25, 22, true]] },
    { text: '  BAR/22  6/OFF 5/0 ', moves: [[25, 22, false], [6, 0, false], [5, 0, false]] },
    { text: '24/18(0)', moves: [[24, 18, false]] },
    { text: '30/24 x/y 24/20', moves: [[24, 20, false]] },
    { text: '24/x/18', moves: [] },
    { text: '/ //', moves: [] },
    { text: '', moves: [] },
    { text: '   ', moves: [] },
    { text: '\t24/18\u00a0\u2003 13/9\n', moves: [[24, 18, false], [13, 9, false]] },
    { text: '24/20/16*(2) 8/5(x) 007/3', moves: [[24, 20, false], [20, 16, true], [24, 20, false], [20, 16, true], [8, 5, false], [7, 3, false]] },
    { text: 'Off/2 bAr/21 bars/20', moves: [[0, 2, false], [25, 21, false]] },
  ])('"$text"', ({ text, moves }) => {
    expect(parsePlayNotation(text).map((move) => [move.from, move.to, move.isHit])).toEqual(moves);
  });

  test('a repeat count beyond any play is held to 15 moves', () => {
    expect(parsePlayNotation('24/18(99999999999999999999)')).toHaveLength(15);
  });
});

describe('bear-off race', () => {
  test.each([
    { name: 'all home, no contact', board: boardOf({ 6: 5, 1: 2 }, { 19: 3 }), race: true },
    { name: 'contact', board: boardOf({ 6: 5, 20: 1 }, { 19: 3 }), race: false },
    { name: 'a checker on a bar', board: boardOf({ 6: 5 }, { 0: 1, 19: 3 }), race: false },
    { name: 'not all home', board: boardOf({ 6: 5, 9: 1 }, { 19: 3 }), race: false },
    { name: 'the other side gone', board: boardOf({ 6: 5 }), race: true },
  ])('$name: $race', ({ board, race }) => {
    expect(isBearOffRace(board, Side.Bottom)).toBe(race);
  });
});
