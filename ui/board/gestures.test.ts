import { describe, expect, test } from 'vitest';
import { HomeDirection, Side, defaultControlPresets, resolveBindings, withBinding, activePreset, copyPreset } from '../game';
import { boardGeometry, boardLayout } from './geometry';
import { type ZoneContext, type ZoneInput, auxClickCounts, zoneCall } from './gestures';
import { cubeDrawing } from './scene';
import { type Zone, setupZones } from './zones';
import { boardOf, positionWith, rolled } from './testing/positions';

const bindings = resolveBindings(defaultControlPresets());
const rect = { x: 0, y: 0, width: 1, height: 1 };
const click = (button = 0, clicks = 1, mods: { ctrl?: boolean; shift?: boolean; meta?: boolean } = {}): ZoneInput => ({
  type: 'mouse',
  clicks,
  event: { button, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, shiftKey: !!mods.shift, altKey: false },
});
const key = (ctrl = false): ZoneInput => ({ type: 'key', ctrl });
const context: ZoneContext = { position: rolled(6, 1), bindings, activePlacement: Side.Bottom, setupMemory: null };
const call = (zone: Zone, input: ZoneInput, ctx = context) => zoneCall(zone, input, ctx).call;

describe('gameplay gestures through the default bindings', () => {
  const point: Zone = { kind: 'point', slot: 13, rect, label: 'Point 13' };
  const tray: Zone = { kind: 'tray', slot: 0, rect, label: 'Bear off' };
  const dice: Zone = { kind: 'dice', index: 1, rect, label: 'Die 6' };
  const side: Zone = { kind: 'side', rect, label: 'Roll dice' };
  const cube: Zone = { kind: 'cube', rect, label: 'Offer double' };

  test.each([
    ['a click on a point', point, click(), { call: 'pointClick', slot: 13, alternate: false }],
    ['Ctrl+click on a point', point, click(0, 1, { ctrl: true }), { call: 'pointClick', slot: 13, alternate: true }],
    ['Meta+click on a point', point, click(0, 1, { meta: true }), { call: 'pointClick', slot: 13, alternate: true }],
    ['a right click on a point', point, click(2), { call: 'pointRightClick', slot: 13 }],
    ['a double click on a point', point, click(0, 2), { call: 'pointDoubleClick', slot: 13 }],
    ['a middle click on a point', point, click(1), null],
    ['Enter on a point', point, key(), { call: 'pointClick', slot: 13, alternate: false }],
    ['Ctrl+Enter on a point', point, key(true), { call: 'pointClick', slot: 13, alternate: true }],
    ['a click on the tray', tray, click(), null],
    ['a right click on the tray', tray, click(2), { call: 'pointRightClick', slot: 0 }],
    ['Enter on the tray', tray, key(), { call: 'pointRightClick', slot: 0 }],
    ['a click on a die', dice, click(), { call: 'diceClick' }],
    ['a right click on a die', dice, click(2), null],
    ['Space on a die', dice, key(), { call: 'diceClick' }],
    ['a click on the roll side', side, click(), { call: 'sideClick' }],
    ['a right click on the roll side', side, click(2), null],
    ['a click on the cube', cube, click(), { call: 'cubeClick' }],
  ] as const)('%s', (_, zone, input, expected) => expect(call(zone, input)).toEqual(expected));

  test('a rebound gesture follows the bindings', () => {
    const tamsel = activePreset(defaultControlPresets());
    const mine = withBinding(copyPreset(tamsel, 'user-1', 'Mine'), 'board.pointSecondary', { kind: 'mouse', button: 1 });
    const rebound = resolveBindings({ activeId: 'user-1', custom: [mine] });
    const point: Zone = { kind: 'point', slot: 6, rect, label: 'Point 6' };
    expect(call(point, click(1), { ...context, bindings: rebound })).toEqual({ call: 'pointRightClick', slot: 6 });
    expect(call(point, click(2), { ...context, bindings: rebound })).toBeNull();
  });

  test.each([
    ['a middle click', 1, 1, [1]],
    ['the second middle click of a pair', 1, 2, [1, 2]],
    ['a right click (its single click comes with the context menu)', 2, 1, []],
    ['the second right click of a pair', 2, 2, [2]],
    ['a third right click', 2, 3, []],
    ['a primary click (its own click and double-click events)', 0, 2, []],
  ])('%s stands for the click counts %j', (_, button, detail, counts) => expect(auxClickCounts(button, detail)).toEqual(counts));

  test.each([
    ['right', 2],
    ['middle', 1],
  ] as const)('quick play bound to a %s double click answers that double click only', (_, button) => {
    const tamsel = activePreset(defaultControlPresets());
    const mine = withBinding(copyPreset(tamsel, 'user-1', 'Mine'), 'board.pointQuick', { kind: 'mouse', button, clicks: 2 });
    const rebound = { ...context, bindings: resolveBindings({ activeId: 'user-1', custom: [mine] }) };
    const point: Zone = { kind: 'point', slot: 8, rect, label: 'Point 8' };
    expect([click(button, 2), click(0, 2), click(button)].map((input) => call(point, input, rebound))).toEqual([
      { call: 'pointDoubleClick', slot: 8 },
      null,
      button === 2 ? { call: 'pointRightClick', slot: 8 } : null,
    ]);
  });
});

describe('set-up gestures', () => {
  const l = boardLayout(boardGeometry(), HomeDirection.Right, false);
  const zones = setupZones(l, { dice: [], cube: cubeDrawing(l, positionWith()), cubeCycles: true });
  const zone = (label: string) => zones.find((z) => z.label === label)!;
  const empty = { ...context, position: positionWith({ points: boardOf({ 25: 2 }) }) };

  test('points place for the active side, right clicks for the other; strips clear', () => {
    expect(call(zone('Set 3 on point 7'), click(), empty)).toEqual({ call: 'setupChange', change: { slot: 7, player: Side.Bottom, count: 3 } });
    expect(call(zone('Set 3 on point 7'), click(2), empty)).toEqual({ call: 'setupChange', change: { slot: 7, player: Side.Top, count: 3 } });
    expect(call(zone('Set 2 on point 7'), key(), empty)).toEqual({ call: 'setupChange', change: { slot: 7, player: Side.Bottom, count: 2 } });
    expect(call(zone('Clear point 7'), click(2), empty)).toEqual({ call: 'setupChange', change: { slot: 7, player: Side.Bottom, count: 0 } });
  });

  test('bar halves add to the active side, Shift takes away; clearing forgets the repeat', () => {
    expect(call(zone('Bar (lower half)'), click(), empty)).toEqual({ call: 'setupChange', change: { slot: 25, player: Side.Bottom, count: 3 } });
    expect(call(zone('Bar (upper half)'), click(0, 1, { shift: true }), empty)).toEqual({
      call: 'setupChange',
      change: { slot: 25, player: Side.Bottom, count: 1 },
    });
    expect(call(zone('Bar (upper half)'), click(2), empty)).toEqual({ call: 'setupChange', change: { slot: 0, player: Side.Top, count: 1 } });
    const remembered = zoneCall(zone('Set 3 on point 7'), click(), empty).setupMemory;
    expect(remembered).not.toBeNull();
    expect(zoneCall(zone('Clear point 7'), click(), { ...empty, setupMemory: remembered }).setupMemory).toBeNull();
  });

  test('dice cycle up on a click or Enter and down on a right click; the cube toward a side', () => {
    const die: Zone = { kind: 'cycleDie', index: 2, rect, label: 'Cycle die 2' };
    expect([click(), click(2), key()].map((input) => call(die, input))).toEqual([
      { call: 'diceCycle', index: 2, direction: 'up' },
      { call: 'diceCycle', index: 2, direction: 'down' },
      { call: 'diceCycle', index: 2, direction: 'up' },
    ]);
    const cube = zone('Cycle the cube toward a player');
    expect([click(), click(2), key()].map((input) => call(cube, input, { ...context, activePlacement: Side.Top }))).toEqual([
      { call: 'cubeCycle', side: Side.Top },
      { call: 'cubeCycle', side: Side.Bottom },
      { call: 'cubeCycle', side: Side.Top },
    ]);
    expect(call(zone('Top player borne-off tray'), click())).toBeNull();
  });
});
