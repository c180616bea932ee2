// The invisible zones that take pointer and key input on the board, the landing highlights
// shown while a move is entered, and the memory of repeated set-up clicks. All pure: the
// view draws the zones and hands what happens on them to the owner's callbacks. The landings
// are the legal steps the owner hands in; the board judges no step itself.

import {
  type BoardLocation,
  type EntryStep,
  type PositionRecord,
  LocationKind,
  Side,
  Turn,
  barSlot,
  borneOffCounts,
  checkersOf,
  offSlot,
  otherSide,
} from '../game';
import {
  type BoardLayout,
  type Rect,
  type Spot,
  barHalf,
  barHalfIsUpper,
  bearOffSpot,
  pointArea,
  pointCheckerSpot,
  sideAtTop,
  trayBoxes,
} from './geometry';
import { type CubeDrawing, type DieDrawing, pointLabel, sideName } from './scene';

export const InteractionPhase = { None: 'none', Roll: 'roll', Move: 'move', Pickup: 'pickup' } as const;
export type InteractionPhase = (typeof InteractionPhase)[keyof typeof InteractionPhase];

export const BoardMode = { Display: 'display', Gameplay: 'gameplay', Setup: 'setup' } as const;
export type BoardMode = (typeof BoardMode)[keyof typeof BoardMode];

/** The given phase, else roll while the dice are to be rolled, pickup once the moves are done. */
export function resolvePhase(position: PositionRecord, given?: InteractionPhase): InteractionPhase {
  if (given) return given;
  if (position.dice.needsToRoll) return InteractionPhase.Roll;
  return position.dice.movesCompleted ? InteractionPhase.Pickup : InteractionPhase.Move;
}

interface ZoneBase {
  rect: Rect;
  label: string;
}

export type Zone = ZoneBase &
  (
    | { kind: 'side' }
    | { kind: 'point'; slot: number }
    | { kind: 'bar'; slot: number }
    | { kind: 'tray'; slot: number }
    | { kind: 'dice'; index: 1 | 2 }
    | { kind: 'cube' }
    | { kind: 'setPoint'; slot: number; count: number }
    | { kind: 'clearPoint'; slot: number }
    | { kind: 'barHalf'; upper: boolean; side: Side }
    | { kind: 'setupTray'; side: Side }
    | { kind: 'cycleDie'; index: 1 | 2 }
    | { kind: 'cycleCube' }
  );

export type ZoneKind = Zone['kind'];

function dieRect(layout: BoardLayout, die: DieDrawing): Rect {
  const size = layout.g.dieSize;
  return { x: die.x - size / 2, y: die.y - size / 2, width: size, height: size };
}

function cubeRect(layout: BoardLayout, cube: CubeDrawing): Rect {
  const size = 1.34 * layout.g.cubeSize;
  return { x: cube.x - size / 2, y: cube.y - size / 2, width: size, height: size };
}

function sideToRight(position: PositionRecord, layout: BoardLayout): boolean {
  const homeRight = layout.home !== 'left';
  return (position.turn === Turn.Bottom && homeRight) || (position.turn === Turn.Top && !homeRight);
}

export interface GameplayZoneInput {
  position: PositionRecord;
  phase: InteractionPhase;
  dice: readonly DieDrawing[];
  cube: CubeDrawing;
  cubeInteractive: boolean;
}

export function gameplayZones(layout: BoardLayout, input: GameplayZoneInput): Zone[] {
  const { g } = layout;
  const { position, phase } = input;
  const zones: Zone[] = [];
  const side = position.turn === Turn.None ? null : position.turn;
  if (phase === InteractionPhase.Move && side) {
    for (let slot = 1; slot <= 24; slot++) {
      const rect = pointArea(layout, slot);
      if (rect) zones.push({ kind: 'point', slot, rect, label: `Point ${pointLabel(slot, position.turn)}` });
    }
    zones.push({
      kind: 'bar',
      slot: barSlot(side),
      rect: { x: g.barX, y: g.playTop, width: g.barW, height: g.playH },
      label: `${sideName(side)} bar`,
    });
    zones.push({
      kind: 'tray',
      slot: offSlot(side),
      rect: { x: layout.homeTrayX, y: g.playTop, width: g.pointW, height: g.playH },
      label: 'Bear off',
    });
  }
  if (phase === InteractionPhase.Roll || phase === InteractionPhase.Pickup) {
    const middle = g.barX + g.barW / 2;
    const right = sideToRight(position, layout);
    zones.push({
      kind: 'side',
      rect: { x: right ? middle : 0, y: g.playerRowH, width: right ? g.svgWidth - middle : middle, height: g.boardOuterH },
      label: phase === InteractionPhase.Roll ? 'Roll dice' : 'Pick up dice',
    });
  }
  if (phase === InteractionPhase.Move || phase === InteractionPhase.Pickup) {
    for (const die of input.dice) {
      zones.push({ kind: 'dice', index: die.index, rect: dieRect(layout, die), label: `Die ${die.value}` });
    }
  }
  if (input.cubeInteractive) zones.push({ kind: 'cube', rect: cubeRect(layout, input.cube), label: 'Offer double' });
  return zones;
}

export interface SetupZoneInput {
  dice: readonly DieDrawing[];
  cube: CubeDrawing;
  cubeCycles: boolean;
  /** The side on roll, whose numbering the points are drawn and named in. */
  turn?: Turn;
}

export function setupZones(layout: BoardLayout, input: SetupZoneInput): Zone[] {
  const { g, swapTopBottom } = layout;
  const zones: Zone[] = [];
  for (const place of layout.places) {
    const { slot } = place;
    const named = pointLabel(slot, input.turn ?? Turn.Bottom);
    for (let count = 1; count <= 5; count++) {
      const y = place.atTop ? g.playTop + (count - 1) * g.n : g.playBottom - count * g.n;
      zones.push({
        kind: 'setPoint',
        slot,
        count,
        rect: { x: place.x, y, width: g.pointW, height: g.n },
        label: `Set ${count} on point ${named}`,
      });
    }
    zones.push({
      kind: 'clearPoint',
      slot,
      rect: { x: place.x, y: place.atTop ? g.playTop - g.railH : g.playBottom, width: g.pointW, height: g.railH },
      label: `Clear point ${named}`,
    });
  }
  for (const upper of [true, false]) {
    const side = barHalfIsUpper(Side.Bottom, swapTopBottom) === upper ? Side.Bottom : Side.Top;
    zones.push({ kind: 'barHalf', upper, side, rect: barHalf(g, upper), label: upper ? 'Bar (upper half)' : 'Bar (lower half)' });
  }
  const boxes = trayBoxes(g, layout.homeTrayX);
  const top = sideAtTop(swapTopBottom);
  for (const [side, rect] of [[top, boxes.upper], [otherSide(top), boxes.lower]] as const) {
    zones.push({ kind: 'setupTray', side, rect, label: `${sideName(side)} player borne-off tray` });
  }
  for (const die of input.dice) {
    zones.push({ kind: 'cycleDie', index: die.index, rect: dieRect(layout, die), label: `Cycle die ${die.index}` });
  }
  if (input.cubeCycles) zones.push({ kind: 'cycleCube', rect: cubeRect(layout, input.cube), label: 'Cycle the cube toward a player' });
  return zones;
}

/** A drag that starts on this zone: the place one checker is lifted from, with its owner. */
export function dragSource(zone: Zone, position: PositionRecord): { from: BoardLocation; owner: Side } | null {
  const held = (slot: number) => {
    const slotHeld = position.points[slot];
    return slotHeld && slotHeld.owner !== null && slotHeld.count > 0 ? slotHeld.owner : null;
  };
  switch (zone.kind) {
    case 'point':
    case 'setPoint': {
      const owner = held(zone.slot);
      return owner ? { from: { kind: LocationKind.Point, slot: zone.slot }, owner } : null;
    }
    case 'bar': {
      const side = zone.slot === 0 ? Side.Top : Side.Bottom;
      return checkersOf(position.points, zone.slot, side) > 0 ? { from: { kind: LocationKind.Bar, side }, owner: side } : null;
    }
    case 'barHalf':
      return checkersOf(position.points, barSlot(zone.side), zone.side) > 0
        ? { from: { kind: LocationKind.Bar, side: zone.side }, owner: zone.side }
        : null;
    case 'setupTray': {
      const [bottom, top] = borneOffCounts(position.points);
      const borne = zone.side === Side.Top ? top : bottom;
      return borne > 0 ? { from: { kind: LocationKind.Off, side: zone.side }, owner: zone.side } : null;
    }
    default:
      return null;
  }
}

export interface LandingMarker extends Spot {
  strong: boolean;
}

export interface Landings {
  markers: LandingMarker[];
  /** The landing points' tone for their numbers. */
  tones: Map<number, 'strong' | 'weak'>;
}

export const NO_LANDINGS: Landings = { markers: [], tones: new Map() };

/**
 * Where a checker from the source may land: the given legal steps that leave from it, taken
 * die by die in the order the dice are offered, strong for the first die and weak for the
 * others, one marker per distinct landing.
 */
export function landings(
  layout: BoardLayout,
  position: PositionRecord,
  sourceSlot: number | null,
  moveDice: readonly number[],
  steps: readonly EntryStep[],
): Landings {
  const side = position.turn;
  if (sourceSlot === null || side === Turn.None || !moveDice.length) return NO_LANDINGS;
  const markers: LandingMarker[] = [];
  const tones = new Map<number, 'strong' | 'weak'>();
  const seen = new Set<number>();
  moveDice.forEach((die, i) => {
    const step = steps.find((s) => s.from === sourceSlot && s.die === die);
    if (!step) return;
    const landing = step.isBearOff ? offSlot(side) : step.to;
    if (seen.has(landing)) return;
    seen.add(landing);
    const strong = i === 0;
    const spot = step.isBearOff ? bearOffSpot(layout, side) : pointCheckerSpot(layout, landing, 0);
    if (!spot) return;
    markers.push({ ...spot, strong });
    if (!step.isBearOff) tones.set(landing, strong ? 'strong' : 'weak');
  });
  return { markers, tones };
}

/** The slot a hover or a drag from this place shows landings for (trays show none). */
export function highlightSource(location: BoardLocation | null): number | null {
  if (!location || location.kind === LocationKind.Off) return null;
  return location.kind === LocationKind.Point ? location.slot : barSlot(location.side);
}

/** The last set-up click: a repeat on the same zone while the point is unchanged adds one. */
export interface SetupClickMemory {
  slot: number;
  zoneCount: number;
  player: Side;
  placed: number;
}

export const MOST_ON_A_SLOT = 15;

export function setupPointClick(
  memory: SetupClickMemory | null,
  position: PositionRecord,
  slot: number,
  zoneCount: number,
  player: Side,
): { change: { slot: number; player: Side; count: number }; memory: SetupClickMemory } {
  const held = position.points[slot];
  const repeat =
    memory !== null &&
    memory.slot === slot &&
    memory.zoneCount === zoneCount &&
    memory.player === player &&
    held?.owner === player &&
    held.count === memory.placed;
  const count = repeat ? Math.min(MOST_ON_A_SLOT, memory.placed + 1) : zoneCount;
  return { change: { slot, player, count }, memory: { slot, zoneCount, player, placed: count } };
}

/** A set-up click on a bar half: one more checker (one fewer with Shift), 0 to 15. */
export function setupBarClick(position: PositionRecord, player: Side, takeAway: boolean): { slot: number; player: Side; count: number } {
  const slot = barSlot(player);
  const now = checkersOf(position.points, slot, player);
  return { slot, player, count: takeAway ? Math.max(0, now - 1) : Math.min(MOST_ON_A_SLOT, now + 1) };
}
