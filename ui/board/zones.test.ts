import { describe, expect, test } from 'vitest';
import { type EntryStep, type PositionRecord, HomeDirection, LocationKind, Side, Turn } from '../game';
import { dropDrag, moveDrag, pressDrag } from './drag';
import { boardGeometry, boardLayout, pointCheckerSpot } from './geometry';
import { cubeDrawing, diceDrawings } from './scene';
import {
  type SetupClickMemory,
  InteractionPhase,
  dragSource,
  gameplayZones,
  landings,
  resolvePhase,
  setupBarClick,
  setupPointClick,
  setupZones,
} from './zones';
import { boardOf, positionWith, rolled } from './testing/positions';

const g = boardGeometry();
const layout = boardLayout(g, HomeDirection.Right, false);

function zonesFor(position: PositionRecord, phase: InteractionPhase, l = layout, cubeInteractive = false) {
  const dice = diceDrawings(l, position, { showDice: true, setup: false, diceSwapped: false });
  return gameplayZones(l, { position, phase, dice, cube: cubeDrawing(l, position), cubeInteractive });
}

describe('gameplay zones', () => {
  test.each([
    [Turn.Bottom, HomeDirection.Right, 'right'],
    [Turn.Top, HomeDirection.Left, 'right'],
    [Turn.Top, HomeDirection.Right, 'left'],
    [Turn.Bottom, HomeDirection.Left, 'left'],
    [Turn.None, HomeDirection.Right, 'left'],
  ])('%s on roll, home %s: the roll zone covers the %s half', (turn, home, half) => {
    const l = boardLayout(g, home, false);
    const zones = zonesFor(positionWith({ turn }), InteractionPhase.Roll, l);
    expect(zones.map((z) => [z.kind, z.label])).toEqual([['side', 'Roll dice']]);
    const middle = g.barX + g.barW / 2;
    expect(zones[0]!.rect).toMatchObject(
      half === 'right' ? { x: middle, width: g.svgWidth - middle } : { x: 0, width: middle },
    );
    expect(zones[0]!.rect).toMatchObject({ y: g.playerRowH, height: g.boardOuterH });
  });

  test('the move phase: 24 points, the bar of the side on roll, the bear-off tray, the dice', () => {
    const zones = zonesFor(rolled(6, 1, { turn: Turn.Top }), InteractionPhase.Move, layout, true);
    const kinds = zones.map((z) => z.kind);
    expect(kinds.filter((k) => k === 'point')).toHaveLength(24);
    expect(zones.find((z) => z.kind === 'bar')).toMatchObject({ slot: 0 });
    expect(zones.find((z) => z.kind === 'tray')).toMatchObject({ slot: 25, rect: { x: g.rightTrayX, height: g.playH } });
    expect(kinds.slice(-3)).toEqual(['dice', 'dice', 'cube']);
    // With Top on roll the points are named as they are drawn, in Top's numbering.
    expect(zones.find((z) => z.kind === 'point')).toMatchObject({ slot: 1, label: 'Point 24' });
    expect(zonesFor(rolled(6, 1), InteractionPhase.Move, layout).find((z) => z.kind === 'point')).toMatchObject({ slot: 1, label: 'Point 1' });
    const cube = zones.at(-1)!;
    expect([cube.label, cube.rect.width]).toEqual(['Offer double', 1.34 * g.cubeSize]);
  });

  test('the pickup phase: the side zone under the dice; no phase, no zones', () => {
    const done = rolled(6, 1, { dice: { movesCompleted: true } });
    expect(zonesFor(done, InteractionPhase.Pickup).map((z) => z.label)).toEqual(['Pick up dice', 'Die 6', 'Die 1']);
    expect(zonesFor(done, InteractionPhase.None)).toEqual([]);
  });

  test('the phase when none is given', () => {
    expect(resolvePhase(positionWith())).toBe('roll');
    expect(resolvePhase(rolled(3, 1))).toBe('move');
    expect(resolvePhase(rolled(3, 1, { dice: { movesCompleted: true } }))).toBe('pickup');
    expect(resolvePhase(rolled(3, 1), InteractionPhase.None)).toBe('none');
  });
});

describe('landing highlights', () => {
  const step = (from: number, to: number, die: number, isBearOff = false): EntryStep => ({ from, to, die, isBearOff });

  test('the given steps from the source, strong for the first die, one marker per landing', () => {
    const position = rolled(6, 1);
    const steps = [step(8, 2, 6), step(8, 7, 1), step(13, 7, 6), step(24, 23, 1)];
    const shown = landings(layout, position, 8, [6, 1], steps);
    expect(shown.markers.map((m) => m.strong)).toEqual([true, false]);
    expect(shown.markers[0]).toMatchObject(pointCheckerSpot(layout, 2, 0)!);
    expect([...shown.tones]).toEqual([[2, 'strong'], [7, 'weak']]);
    // The order of the dice decides which is strong, not the order of the steps.
    expect([...landings(layout, position, 8, [1, 6], steps).tones]).toEqual([[7, 'strong'], [2, 'weak']]);
    // Only the 6 is offered from 13: its other die shows nothing.
    expect(landings(layout, position, 13, [6, 1], steps).markers).toHaveLength(1);
    // A double lands on the same point with each of its dice: one marker.
    expect(landings(layout, rolled(3, 3), 13, [3, 3, 3, 3], [step(13, 10, 3)]).markers).toHaveLength(1);
  });

  test('the board judges no step: an open point the steps leave out shows nothing', () => {
    // 8 with the 6 is open, but a caller that must use both dice may not offer it.
    expect(landings(layout, rolled(6, 1), 8, [6, 1], [step(8, 7, 1)]).markers.map((m) => m.strong)).toEqual([false]);
    expect(landings(layout, rolled(6, 1), 8, [6, 1], []).markers).toEqual([]);
  });

  test('bearing off shows in the home tray; no source, no dice or another source show nothing', () => {
    const home = rolled(6, 2, { points: boardOf({ 6: 2, 2: 1 }, { 19: 15 }) });
    const steps = [step(6, 0, 6, true), step(6, 4, 2), step(2, 0, 2, true)];
    const shown = landings(layout, home, 6, [6, 2], steps);
    expect(shown.markers.map((m) => [Math.round(m.x), m.strong])).toEqual([
      [Math.round(g.rightTrayX + g.pointW / 2), true],
      [Math.round(g.rightFieldX + 2 * g.pointW + g.pointW / 2), false],
    ]);
    expect([...shown.tones]).toEqual([[4, 'weak']]);
    expect(landings(layout, home, 19, [6, 2], steps).markers).toEqual([]);
    expect(landings(layout, home, null, [6, 2], steps).markers).toEqual([]);
    expect(landings(layout, home, 6, [], steps).markers).toEqual([]);
  });
});

describe('set-up zones and clicks', () => {
  const zones = setupZones(layout, { dice: [], cube: cubeDrawing(layout, positionWith()), cubeCycles: true });

  test('five stacked zones and a clear strip per point, the bar halves, the trays, the cube', () => {
    expect(zones).toHaveLength(24 * 6 + 2 + 2 + 1);
    const stack = zones.filter((z) => z.kind === 'setPoint' && z.slot === 13);
    expect(stack.map((z) => [z.label, z.rect.y])).toEqual(
      [1, 2, 3, 4, 5].map((k) => [`Set ${k} on point 13`, g.playTop + (k - 1) * g.n]),
    );
    const clear = zones.find((z) => z.label === 'Clear point 1')!;
    expect(clear.rect).toMatchObject({ y: g.playBottom, height: g.railH });
    const topOnRoll = setupZones(layout, { dice: [], cube: cubeDrawing(layout, positionWith()), cubeCycles: true, turn: Turn.Top });
    expect(topOnRoll.find((z) => z.kind === 'clearPoint' && z.slot === 1)!.label).toBe('Clear point 24');
    expect(zones.filter((z) => z.kind === 'barHalf').map((z) => [z.label, 'side' in z && z.side])).toEqual([
      ['Bar (upper half)', Side.Bottom],
      ['Bar (lower half)', Side.Top],
    ]);
    expect(zones.filter((z) => z.kind === 'setupTray').map((z) => z.label)).toEqual([
      'Top player borne-off tray',
      'Bottom player borne-off tray',
    ]);
    expect(zones.at(-1)!.label).toBe('Cycle the cube toward a player');
  });

  test('three clicks on the third zone place 3, 4, 5; the second zone then places 2', () => {
    let position = positionWith({ points: boardOf({}) });
    let memory: SetupClickMemory | null = null;
    const counts: number[] = [];
    for (const zoneCount of [3, 3, 3, 2]) {
      const click = setupPointClick(memory, position, 7, zoneCount, Side.Bottom);
      counts.push(click.change.count);
      memory = click.memory;
      position = { ...position, points: boardOf({ 7: click.change.count }) };
    }
    expect(counts).toEqual([3, 4, 5, 2]);
    // A repeat counts only while the point holds what the last click set, and never past 15.
    const changed = setupPointClick({ slot: 7, zoneCount: 3, player: Side.Bottom, placed: 3 }, positionWith({ points: boardOf({ 7: 2 }) }), 7, 3, Side.Bottom);
    expect(changed.change.count).toBe(3);
    const full = setupPointClick({ slot: 7, zoneCount: 5, player: Side.Bottom, placed: 15 }, positionWith({ points: boardOf({ 7: 15 }) }), 7, 5, Side.Bottom);
    expect(full.change.count).toBe(15);
  });

  test('a bar click adds one; with Shift it takes one away, never below 0 or above 15', () => {
    const position = positionWith({ points: boardOf({ 25: 1 }, { 0: 15 }) });
    expect(setupBarClick(position, Side.Bottom, false)).toEqual({ slot: 25, player: Side.Bottom, count: 2 });
    expect(setupBarClick(position, Side.Bottom, true)).toEqual({ slot: 25, player: Side.Bottom, count: 0 });
    expect(setupBarClick(positionWith({ points: boardOf({}) }), Side.Bottom, true).count).toBe(0);
    expect(setupBarClick(position, Side.Top, false).count).toBe(15);
  });

  test('drag sources hold checkers: points, bars, and trays with borne-off checkers', () => {
    const position = positionWith({ points: boardOf({ 6: 2, 25: 1 }, { 19: 15 }) });
    const zone = (label: string) => zones.find((z) => z.label === label)!;
    expect(dragSource(zone('Set 4 on point 6'), position)).toEqual({ from: { kind: LocationKind.Point, slot: 6 }, owner: Side.Bottom });
    expect(dragSource(zone('Set 1 on point 5'), position)).toBeNull();
    expect(dragSource(zone('Bar (upper half)'), position)).toEqual({ from: { kind: LocationKind.Bar, side: Side.Bottom }, owner: Side.Bottom });
    expect(dragSource(zone('Bar (lower half)'), position)).toBeNull();
    expect(dragSource(zone('Bottom player borne-off tray'), position)?.from).toEqual({ kind: LocationKind.Off, side: Side.Bottom });
    expect(dragSource(zone('Top player borne-off tray'), position)).toBeNull();
    expect(dragSource(zone('Clear point 6'), position)).toBeNull();
  });
});

describe('dragging', () => {
  const from = { kind: LocationKind.Point, slot: 13 } as const;
  const at13 = pointCheckerSpot(layout, 13, 0)!;
  const at8 = pointCheckerSpot(layout, 8, 0)!;
  const press = () => pressDrag(from, Side.Bottom, 1, { x: 100, y: 100 }, at13);

  test('a release 3 pixels from the press is a click; 4 pixels make a drag', () => {
    expect(dropDrag(layout, moveDrag(press(), { x: 103, y: 100 }, at8), at8)).toBeNull();
    expect(dropDrag(layout, moveDrag(press(), { x: 104, y: 100 }, at8), at8)).toEqual({ from, to: { kind: LocationKind.Point, slot: 8 } });
    // Once active it stays active, even back at the press.
    const back = moveDrag(moveDrag(press(), { x: 140, y: 100 }, at8), { x: 100, y: 100 }, at8);
    expect(back.active).toBe(true);
  });

  test('a drop on its own source or outside every target reports nothing', () => {
    const active = moveDrag(press(), { x: 150, y: 100 }, at13);
    expect(dropDrag(layout, active, at13)).toBeNull();
    expect(dropDrag(layout, active, { x: g.leftFreeCenterX, y: g.freeCenterY })).toBeNull();
    expect(dropDrag(layout, active, { x: g.rightTrayX + 5, y: g.playBottom - 5 })).toEqual({ from, to: { kind: LocationKind.Off, side: Side.Bottom } });
  });
});
