import { describe, expect, test } from 'vitest';
import {
  type BoardLocation,
  LocationKind,
  Side,
  borneOffCounts,
  checkersOnBoard,
  editorMove,
  flipBoard,
  pipCounts,
  setSlotCount,
  startPosition,
} from './board';
import { boardOf, frozen } from './testing/boards';
import { randomCorpus } from './testing/corpus';

const point = (slot: number): BoardLocation => ({ kind: LocationKind.Point, slot });
const tray = (side: Side): BoardLocation => ({ kind: LocationKind.Off, side });
const bar = (side: Side): BoardLocation => ({ kind: LocationKind.Bar, side });

describe('board', () => {
  test('the starting position has 167 pips a side and nothing borne off', () => {
    const start = startPosition();
    expect(pipCounts(start.points)).toEqual([167, 167]);
    expect(borneOffCounts(start.points)).toEqual([0, 0]);
    expect(start.turn).toBe('none');
    expect(start.crawford).toBeUndefined();
  });

  test('turning the board about twice gives it back; the start is its own mirror', () => {
    const start = startPosition().points;
    expect(flipBoard(start)).toEqual(start);
    for (const { points } of randomCorpus(3, 40)) {
      expect(flipBoard(flipBoard(points))).toEqual(points);
      expect(pipCounts(flipBoard(points))).toEqual([...pipCounts(points)].reverse());
    }
  });

  test.each([
    { name: '14 elsewhere leaves room for one', board: boardOf({ 6: 14 }), slot: 3, count: 3, expected: { owner: 'bottom', count: 1 } },
    { name: '15 elsewhere leaves an opposing slot as it was', board: boardOf({ 6: 15 }, { 3: 2 }), slot: 3, count: 3, expected: { owner: 'top', count: 2 } },
    { name: 'a fractional count is rounded down', board: boardOf({}), slot: 3, count: 2.7, expected: { owner: 'bottom', count: 2 } },
    { name: 'a negative count empties the slot', board: boardOf({}, { 3: 2 }), slot: 3, count: -1, expected: { owner: null, count: 0 } },
    { name: 'the slot itself does not count against the room', board: boardOf({ 3: 5, 6: 10 }), slot: 3, count: 5, expected: { owner: 'bottom', count: 5 } },
  ])('setting a slot: $name', ({ board, slot, count, expected }) => {
    const set = setSlotCount(frozen(board), { slot, player: Side.Bottom, count });
    expect(set[slot]).toEqual(expected);
  });

  test('a slot outside the board changes nothing', () => {
    const board = boardOf({ 6: 5 });
    expect(setSlotCount(board, { slot: 26, player: Side.Bottom, count: 1 })).toEqual(board);
  });
});

describe('editor move', () => {
  test('a hit checker goes to its bar, so the side still has all 15 checkers', () => {
    const board = frozen(boardOf({ 8: 1 }, { 5: 1, 12: 14 }));
    const moved = editorMove(board, point(8), point(5));
    expect(moved).toMatchObject({ ok: true, hit: true });
    if (!moved.ok) return;
    expect(moved.points[5]).toEqual({ owner: 'bottom', count: 1 });
    expect(moved.points[0]).toEqual({ owner: 'top', count: 1 });
    expect(checkersOnBoard(moved.points, Side.Top)).toBe(15);
    expect(borneOffCounts(moved.points)[1]).toBe(0);
  });

  test.each([
    { name: 'onto two opposing checkers', from: point(8), to: point(5), reason: 'made-point' },
    { name: 'from an empty point', from: point(9), to: point(7), reason: 'empty-source' },
    { name: 'from a tray with nothing borne off', from: tray(Side.Top), to: point(20), reason: 'empty-source' },
    { name: 'from an empty bar', from: bar(Side.Bottom), to: point(20), reason: 'empty-source' },
  ])('a move $name is refused', ({ from, to, reason }) => {
    const board = boardOf({ 8: 15 }, { 5: 2, 12: 13 });
    expect(editorMove(board, from, to)).toEqual({ ok: false, reason });
  });

  test('checkers come back from the tray and go off to it', () => {
    const board = frozen(boardOf({ 8: 14 }, { 12: 15 }));
    const back = editorMove(board, tray(Side.Bottom), point(3));
    expect(back).toEqual({ ok: true, hit: false, points: boardOf({ 8: 14, 3: 1 }, { 12: 15 }) });
    const off = editorMove(board, point(8), tray(Side.Bottom));
    expect(off).toEqual({ ok: true, hit: false, points: boardOf({ 8: 13 }, { 12: 15 }) });
  });

  test('a bar destination is the mover’s own bar whichever side it names', () => {
    const moved = editorMove(boardOf({ 8: 2 }), point(8), bar(Side.Top));
    expect(moved).toEqual({ ok: true, hit: false, points: boardOf({ 8: 1, 25: 1 }) });
  });
});
