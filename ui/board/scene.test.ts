import { describe, expect, test } from 'vitest';
import { CubeOwner, HomeDirection, LocationKind, Side, Turn, TurnAction, type TurnRecord, shownAfter } from '../game';
import { boardGeometry, boardLayout, shownGeometry } from './geometry';
import {
  barCheckers,
  borneOffCheckers,
  cubeDrawing,
  diceDrawings,
  impossibleCube,
  pipOffsets,
  playerRows,
  pointCheckers,
  pointLabel,
} from './scene';
import { boardOf, positionWith, rolled } from './testing/positions';

const g = boardGeometry();
const layout = boardLayout(g, HomeDirection.Right, false);
const swapped = boardLayout(g, HomeDirection.Right, true);
const dice = (position: ReturnType<typeof rolled>, options: Partial<Parameters<typeof diceDrawings>[2]> = {}, l = layout) =>
  diceDrawings(l, position, { showDice: true, setup: false, diceSwapped: false, ...options });

describe('checkers', () => {
  test('a point of 7 shows five circles with 7 on the fifth; a lifted checker leaves one fewer', () => {
    const position = positionWith({ points: boardOf({ 6: 7 }) });
    const drawn = pointCheckers(layout, position, null);
    expect(drawn).toHaveLength(5);
    expect(drawn.map((c) => c.label)).toEqual([undefined, undefined, undefined, undefined, '7']);
    const lifted = pointCheckers(layout, position, { kind: LocationKind.Point, slot: 6 });
    expect(lifted.map((c) => c.label ?? '')).toEqual(['', '', '', '', '6']);
  });

  test('bars carry their own counts; missing slots draw nothing', () => {
    const points = boardOf({ 25: 6 }, { 0: 2 }).slice(0, 20);
    const position = positionWith({ points });
    expect(pointCheckers(layout, position, null)).toEqual([]);
    const full = positionWith({ points: boardOf({ 25: 6 }, { 0: 2 }) });
    const bar = barCheckers(layout, full, null);
    expect(bar.filter((c) => c.side === Side.Bottom).at(-1)?.label).toBe('6');
    expect(bar.filter((c) => c.side === Side.Top)).toHaveLength(2);
  });

  test('borne-off checkers fill the home tray from their side’s rim, at most 15', () => {
    const position = positionWith({ points: boardOf({ 6: 3 }, {}) });
    const bars = borneOffCheckers(layout, position, null);
    expect(bars.filter((b) => b.side === Side.Bottom)).toHaveLength(12);
    expect(bars.filter((b) => b.side === Side.Top)).toHaveLength(15);
    const firstBottom = bars.find((b) => b.side === Side.Bottom)!;
    expect(firstBottom.x).toBe(g.rightTrayX + 4);
    expect(firstBottom.y + firstBottom.height).toBeCloseTo(g.playBottom - 1);
    const left = borneOffCheckers(boardLayout(g, HomeDirection.Left, false), position, { kind: LocationKind.Off, side: Side.Top });
    expect(left.filter((b) => b.side === Side.Top)).toHaveLength(14);
    expect(left[0]!.x).toBe(g.leftTrayX + 4);
  });
});

describe('point numbers', () => {
  test.each([
    [Turn.Bottom, 3, '3'],
    [Turn.None, 3, '3'],
    [Turn.Top, 3, '22'],
    [Turn.Top, 24, '1'],
  ])('with %s on roll, slot %i reads %s', (turn, slot, text) => expect(pointLabel(slot, turn)).toBe(text));
});

describe('dice', () => {
  const values = (drawn: ReturnType<typeof dice>) => drawn.map((d) => d.value);

  test('higher die first, lower first when swapped, a double shows its value twice', () => {
    expect(values(dice(rolled(2, 5)))).toEqual([5, 2]);
    expect(values(dice(rolled(2, 5), { diceSwapped: true }))).toEqual([2, 5]);
    expect(values(dice(rolled(4, 4)))).toEqual([4, 4]);
    expect(dice(rolled(2, 5), { setup: true }).map((d) => [d.value, d.index])).toEqual([[2, 1], [5, 2]]);
  });

  test('the side drawn at the top throws in the left band, the other in the right band', () => {
    const bottom = dice(rolled(3, 1));
    expect(bottom.every((d) => !d.drawnAtTop && Math.abs(d.x - g.rightFreeCenterX) < g.dieSize)).toBe(true);
    expect(bottom[1]!.x - bottom[0]!.x).toBeCloseTo(g.dieSize + 0.15 * g.n);
    const top = dice(rolled(3, 1, { turn: Turn.Top }));
    expect(top.every((d) => d.drawnAtTop && Math.abs(d.x - g.leftFreeCenterX) < g.dieSize)).toBe(true);
    expect(dice(rolled(3, 1), {}, swapped).every((d) => d.drawnAtTop)).toBe(true);
  });

  test('which dice show at all', () => {
    expect(dice(rolled(3, 1, { dice: { needsToRoll: true } }))).toEqual([]);
    expect(dice(rolled(3, 1), { showDice: false })).toEqual([]);
    expect(dice(rolled(0, 0))).toEqual([]);
    expect(dice(rolled(3, 1, { turn: Turn.None }))).toEqual([]);
    const opening = dice(rolled(4, 0, { turn: Turn.None }));
    expect(opening.map((d) => [d.value, d.drawnAtTop])).toEqual([[4, true], [4, false]]);
    expect(dice(rolled(4, 0)).map((d) => d.drawnAtTop)).toEqual([false]);
  });

  test('opacity: the playable values, else dimmed once the moves are done', () => {
    expect(dice(rolled(6, 1), { playableDice: [1] }).map((d) => d.opacity)).toEqual([0.3, 1]);
    expect(dice(rolled(4, 4), { playableDice: [4] }).map((d) => d.opacity)).toEqual([1, 1]);
    expect(dice(rolled(6, 1, { dice: { movesCompleted: true } })).map((d) => d.opacity)).toEqual([0.3, 0.3]);
  });

  test('pip faces', () => {
    expect([1, 2, 3, 4, 5, 6].map((v) => pipOffsets(v).length)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(pipOffsets(1)).toEqual([{ x: 0, y: 0 }]);
    expect(pipOffsets(6).every((p) => Math.abs(p.x) === 0.25)).toBe(true);
    expect(pipOffsets(7)).toEqual([]);
  });
});

describe('cube', () => {
  const trayCentre = g.leftTrayX + g.pointW / 2;
  test.each([
    ['centred', {}, '64', trayCentre, g.freeCenterY],
    ['owned by Top', { cubeOwner: CubeOwner.Top, cubeValue: 4 }, '4', trayCentre, g.playTop + g.cubeSize / 2 + g.checkerGap],
    ['owned by Bottom', { cubeOwner: CubeOwner.Bottom, cubeValue: 8 }, '8', trayCentre, g.playBottom - g.cubeSize / 2 - g.checkerGap],
    ['Crawford', { crawford: true, matchLength: 5, topScore: 4 }, 'Cr', trayCentre, g.freeCenterY],
    ['double match point, Crawford set', { crawford: true, matchLength: 5, topScore: 4, bottomScore: 4 }, 'DMP', trayCentre, g.freeCenterY],
    ['offered by Bottom', { turn: Turn.Bottom, cubeValue: 2, dice: { isDoubleOffered: true } }, '4', g.rightFreeCenterX, g.freeCenterY],
    ['offered by Top from the centre', { turn: Turn.Top, dice: { isDoubleOffered: true } }, '2', g.leftFreeCenterX, g.freeCenterY],
    ['beaver', { turn: Turn.Top, cubeValue: 2, cubeOwner: CubeOwner.Bottom, dice: { isBeaverOffered: true } }, '4', g.leftFreeCenterX, g.freeCenterY],
  ] as const)('%s', (_, change, face, x, y) => {
    const cube = cubeDrawing(layout, positionWith(change));
    expect(cube.face).toBe(face);
    expect(cube.x).toBeCloseTo(x);
    expect(cube.y).toBeCloseTo(y);
    expect(cube.fontScale).toBe(face.length > 2 ? 0.72 : 1);
  });

  test('swapped sides move the owned cube to the other rim; home left moves it right', () => {
    const owned = positionWith({ cubeOwner: CubeOwner.Top, cubeValue: 2 });
    expect(cubeDrawing(swapped, owned).y).toBeCloseTo(g.playBottom - g.cubeSize / 2 - g.checkerGap);
    expect(cubeDrawing(boardLayout(g, HomeDirection.Left, false), owned).x).toBeCloseTo(g.rightTrayX + g.pointW / 2);
  });

  test.each([
    [{ cubeOwner: CubeOwner.Top, cubeValue: 1 }, ['Cube is owned by Top but reads 1. A doubling cube has no 1 face — 1 means centred, so an owned cube is at least 2.']],
    [{ cubeValue: 3 }, ['Cube value 3 is not a power of two.']],
    [{ cubeOwner: CubeOwner.Bottom, cubeValue: 0 }, [expect.stringMatching(/^Cube is owned by Bottom but reads 0\./), 'Cube value 0 is not a power of two.']],
    [{ cubeValue: Number.NaN }, ['Cube value NaN is not a power of two.']],
    [{ cubeValue: 1 }, []],
    [{ cubeOwner: CubeOwner.Top, cubeValue: 64 }, []],
  ])('impossible cube %j', (change, entries) => expect(impossibleCube(positionWith(change))).toEqual(entries));
});

describe('a beavered cube from the turns', () => {
  // Bottom doubles to 2; Top's take owns the cube at 4 (a beaver) or 8 (Bottom raccooned).
  const turns = (owned: number): TurnRecord[] => {
    const before = positionWith({ turn: Turn.Bottom });
    const double = { player: Side.Bottom, die1: 0, die2: 0, action: TurnAction.Double, notation: '', cubeValue: 2, cubeOwner: CubeOwner.Center, positionBefore: before, positionAfter: before };
    const after = positionWith({ turn: Turn.Top, cubeValue: owned, cubeOwner: CubeOwner.Top, dice: { needsToRoll: false, movesCompleted: true } });
    return [double, { ...double, player: Side.Top, action: TurnAction.Take, cubeValue: owned, cubeOwner: CubeOwner.Top, positionAfter: after }];
  };
  const shown = (owned: number) => {
    const position = shownAfter(turns(owned), 1)!;
    const rows = playerRows(layout, position, {});
    return { cube: cubeDrawing(layout, position), status: rows.map((row) => [row.side, row.status]) };
  };

  test.each([
    // The beaver stands in the free band of Top, drawn at the top; the raccoon in Bottom's.
    ['beaver', 4, '4', g.leftFreeCenterX, [[Side.Top, 'Beavers'], [Side.Bottom, '']]],
    ['raccoon', 8, '8', g.rightFreeCenterX, [[Side.Top, ''], [Side.Bottom, 'Raccoons']]],
  ] as const)('a %s is drawn offered after the take', (_, owned, face, x, status) => {
    const { cube, status: rows } = shown(owned);
    expect([cube.face, cube.offered]).toEqual([face, true]);
    expect(cube.x).toBeCloseTo(x);
    expect(rows).toEqual(status);
  });

  test('a plain take shows the cube its taker owns', () => {
    const plain = turns(2);
    expect(shownAfter(plain, 1)).toBe(plain[1]!.positionAfter);
    expect(cubeDrawing(layout, shownAfter(plain, 1)!).face).toBe('2');
  });
});

describe('player rows', () => {
  test('names, status, pips with their difference and the score', () => {
    const position = rolled(3, 1, { points: boardOf({ 6: 2 }, { 19: 1 }), matchLength: 7, topScore: 2, bottomScore: 5 });
    const [top, bottom] = playerRows(layout, position, { top: '  Ann  ', bottom: '   ' });
    expect(top).toMatchObject({ side: Side.Top, name: 'Ann', status: '', pips: 'Pips: 6 (-6)', score: 'Score: 2 / 7' });
    expect(bottom).toMatchObject({ side: Side.Bottom, name: 'Bottom', status: 'Moving', pips: 'Pips: 12 (+6)', score: 'Score: 5 / 7' });
    expect(top!.spots.name).toEqual({ x: 30, y: expect.closeTo(0.65 * g.playerRowH), anchor: 'start' });
    expect(bottom!.spots).toMatchObject({
      status: { x: 240, y: expect.closeTo(g.svgHeight - 0.35 * g.playerRowH), anchor: 'middle' },
      pips: { x: 484, anchor: 'start' },
      score: { x: 786, anchor: 'end' },
    });
  });

  test('a board drawn small moves the pips left of the score and ends the name before the status', () => {
    const small = boardLayout(shownGeometry({ checkerSize: 48, showPlayerInfo: true, leastPx: 13.6 }, 0.368), HomeDirection.Right, false);
    const font = small.g.infoFontSize;
    const [, bottom] = playerRows(small, rolled(3, 1), { bottom: 'Annabelle' });
    const { name, status, pips, score } = bottom!.spots;
    // Wide estimates of the texts: 0.55 em a character, the longest pip count and score.
    expect(pips.x + 15 * 0.55 * font).toBeLessThanOrEqual(score.x - 14 * 0.55 * font);
    expect(pips.x).toBeGreaterThan(status.x + 4 * 0.55 * font);
    expect(name.x + bottom!.nameWidth).toBeLessThanOrEqual(status.x - 3 * 0.55 * font);
    expect([name.y, status.y, pips.y, score.y].every((y) => y === name.y)).toBe(true);
    expect(name.y + 0.3 * font).toBeLessThan(small.g.svgHeight);
  });

  test('status follows the turn; money play shows a dash; swapped rows put Bottom above', () => {
    const status = (change: Parameters<typeof rolled>[2]) => playerRows(layout, rolled(3, 1, change), {})[1]!.status;
    expect(status({ dice: { needsToRoll: true } })).toBe('On roll');
    expect(status({ dice: { movesCompleted: true } })).toBe('Done');
    // At a take or drop the side on roll is the doubler, waiting for the answer.
    expect(status({ dice: { die1: 0, die2: 0, isDoubleOffered: true } })).toBe('Doubles');
    expect(status({ dice: { die1: 0, die2: 0, isDoubleOffered: true, isBeaverOffered: true } })).toBe('Beavers');
    const rows = playerRows(swapped, positionWith(), {});
    expect(rows.map((r) => [r.side, r.score, r.pips])).toEqual([
      [Side.Bottom, 'Score: 0 / -', 'Pips: 167 (0)'],
      [Side.Top, 'Score: 0 / -', 'Pips: 167 (0)'],
    ]);
    expect(playerRows(boardLayout(boardGeometry(48, false), HomeDirection.Right, false), positionWith(), {})).toEqual([]);
  });
});
