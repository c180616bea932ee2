// What the board draws for one position, as plain data: the view turns this into SVG and
// adds nothing of its own. Every function here is pure and never throws on a strange
// position: missing slots draw nothing, counts above what fits are shown as numbers.

import {
  type Arrow,
  type BoardLocation,
  type PositionRecord,
  CubeOwner,
  LocationKind,
  Side,
  Turn,
  borneOffCounts,
  locationSlot,
  otherSide,
  pipCounts,
} from '../game';
import {
  type BoardLayout,
  type Rect,
  type Spot,
  arrowCurve,
  arrowEndSpots,
  barCheckerSpot,
  borneOffBar,
  isDrawnAtTop,
  pointCheckerSpot,
  sideAtTop,
  trayBoxes,
} from './geometry';
import { rowAnchors, rowPipsX, textWidth } from './text';
import { type BoardTheme, DiceStyle } from './theme';

/** At most this many circles stand on a point or a bar; the last of them carries the count. */
export const STACK_LIMIT = 5;
export const TRAY_LIMIT = 15;

export const ARROW_COLOR = '#38e1ff';
export const ARROW_SHADOW = '#0b1620';
export const WEAK_LANDING_COLOR = '#7fd3e6';

export interface CheckerDrawing {
  x: number;
  y: number;
  side: Side;
  /** The count written on the last circle of a stack taller than it can show. */
  label?: string;
}

/** Draws the checkers of a stack of `count`, k-th circle at `spot(k)`. */
export function stackCheckers(count: number, side: Side, spot: (k: number) => Spot | null): CheckerDrawing[] {
  const shown = Math.min(Math.max(0, count), STACK_LIMIT);
  const checkers: CheckerDrawing[] = [];
  for (let k = 0; k < shown; k++) {
    const at = spot(k);
    if (!at) continue;
    const checker: CheckerDrawing = { x: at.x, y: at.y, side };
    if (k === STACK_LIMIT - 1 && count > STACK_LIMIT) checker.label = String(count);
    checkers.push(checker);
  }
  return checkers;
}

/** A slot's owner and count, with one checker fewer while it is lifted out by a drag. */
function shownSlot(position: PositionRecord, slot: number, lifted: BoardLocation | null) {
  const held = position.points[slot];
  if (!held || held.owner === null || !(held.count > 0)) return null;
  let count = held.count;
  if (lifted && locationSlot(lifted) === slot) count -= 1;
  return { owner: held.owner, count };
}

export function pointCheckers(layout: BoardLayout, position: PositionRecord, lifted: BoardLocation | null): CheckerDrawing[] {
  const checkers: CheckerDrawing[] = [];
  for (let slot = 1; slot <= 24; slot++) {
    const held = shownSlot(position, slot, lifted);
    if (held) checkers.push(...stackCheckers(held.count, held.owner, (k) => pointCheckerSpot(layout, slot, k)));
  }
  return checkers;
}

export function barCheckers(layout: BoardLayout, position: PositionRecord, lifted: BoardLocation | null): CheckerDrawing[] {
  const checkers: CheckerDrawing[] = [];
  for (const [slot, side] of [[25, Side.Bottom], [0, Side.Top]] as const) {
    const held = shownSlot(position, slot, lifted);
    // A bar holds its own side's checkers; anything else there is drawn as that side's anyway.
    if (held) checkers.push(...stackCheckers(held.count, held.owner, (k) => barCheckerSpot(layout, side, k)));
  }
  return checkers;
}

export interface TrayChecker extends Rect {
  side: Side;
}

export function borneOffCheckers(layout: BoardLayout, position: PositionRecord, lifted: BoardLocation | null): TrayChecker[] {
  const [bottom, top] = borneOffCounts(position.points);
  const bars: TrayChecker[] = [];
  for (const [side, total] of [[Side.Top, top], [Side.Bottom, bottom]] as const) {
    const liftedHere = lifted?.kind === LocationKind.Off && lifted.side === side ? 1 : 0;
    const shown = Math.min(TRAY_LIMIT, total - liftedHere);
    for (let k = 0; k < shown; k++) bars.push({ ...borneOffBar(layout, side, k), side });
  }
  return bars;
}

export interface DieDrawing {
  x: number;
  y: number;
  value: number;
  /** The die's place in the position record: 1 or 2. */
  index: 1 | 2;
  drawnAtTop: boolean;
  opacity: number;
}

export interface DiceOptions {
  showDice: boolean;
  setup: boolean;
  diceSwapped: boolean;
  playableDice?: readonly number[] | undefined;
}

interface DieValue {
  value: number;
  index: 1 | 2;
}

function dieOrder(position: PositionRecord, options: DiceOptions): DieValue[] {
  const { die1, die2 } = position.dice;
  const first: DieValue = { value: die1, index: 1 };
  const second: DieValue = { value: die2, index: 2 };
  if (options.setup || die1 === die2) return [first, second];
  const [high, low] = die1 > die2 ? [first, second] : [second, first];
  return options.diceSwapped ? [low, high] : [high, low];
}

export function diceDrawings(layout: BoardLayout, position: PositionRecord, options: DiceOptions): DieDrawing[] {
  const { g, swapTopBottom } = layout;
  const { dice } = position;
  if (!options.showDice || !(dice.die1 > 0) || dice.needsToRoll) return [];
  const opacity = (value: number) => {
    if (options.playableDice) return options.playableDice.includes(value) ? 1 : 0.3;
    return dice.movesCompleted ? 0.3 : 1;
  };
  const bandOf = (atTop: boolean) => ({ x: atTop ? g.leftFreeCenterX : g.rightFreeCenterX, y: g.freeCenterY });
  const at = (die: DieValue, atTop: boolean, x: number): DieDrawing => ({
    x,
    y: g.freeCenterY,
    value: die.value,
    index: die.index,
    drawnAtTop: atTop,
    opacity: opacity(die.value),
  });

  const sides = position.turn === Turn.None ? [] : [position.turn];
  if (!(dice.die2 > 0)) {
    const single: DieValue = { value: dice.die1, index: 1 };
    const rows = sides.length ? [isDrawnAtTop(sides[0]!, swapTopBottom)] : [true, false];
    return rows.map((atTop) => at(single, atTop, bandOf(atTop).x));
  }
  if (!sides.length) return [];
  const atTop = isDrawnAtTop(sides[0]!, swapTopBottom);
  const centre = bandOf(atTop).x;
  const half = g.dieSize / 2 + 0.075 * g.n;
  const [left, right] = dieOrder(position, options);
  return [at(left!, atTop, centre - half), at(right!, atTop, centre + half)];
}

/** The pips of a die face as offsets from its centre, in units of the die's size. */
export function pipOffsets(value: number): Spot[] {
  const a = 0.25;
  const c = { x: 0, y: 0 };
  const tl = { x: -a, y: -a };
  const tr = { x: a, y: -a };
  const bl = { x: -a, y: a };
  const br = { x: a, y: a };
  switch (value) {
    case 1:
      return [c];
    case 2:
      return [tl, br];
    case 3:
      return [tl, c, br];
    case 4:
      return [tl, tr, bl, br];
    case 5:
      return [tl, tr, c, bl, br];
    case 6:
      return [tl, { x: -a, y: 0 }, bl, tr, { x: a, y: 0 }, br];
    default:
      return [];
  }
}

export function dieFace(style: DiceStyle, value: number): { pips: Spot[] } | { text: string } {
  return style === DiceStyle.Pips ? { pips: pipOffsets(value) } : { text: String(value) };
}

export interface CubeDrawing {
  x: number;
  y: number;
  face: string;
  offered: boolean;
  /** 0.72 for faces of more than two characters. */
  fontScale: number;
}

export function isDoubleOffered(position: PositionRecord): boolean {
  const { dice } = position;
  return !!(dice.isDoubleOffered || dice.isBeaverOffered || dice.isRaccoonOffered);
}

export function cubeDrawing(layout: BoardLayout, position: PositionRecord): CubeDrawing {
  const { g, swapTopBottom } = layout;
  const trayCentre = layout.cubeTrayX + g.pointW / 2;
  const make = (x: number, y: number, face: string, offered = false): CubeDrawing => ({
    x,
    y,
    face,
    offered,
    fontScale: face.length > 2 ? 0.72 : 1,
  });
  const { matchLength, topScore, bottomScore, cubeValue, cubeOwner } = position;
  if (isDoubleOffered(position)) {
    const atTop = position.turn !== Turn.None && isDrawnAtTop(position.turn, swapTopBottom);
    return make(atTop ? g.leftFreeCenterX : g.rightFreeCenterX, g.freeCenterY, String(Math.max(2, 2 * cubeValue)), true);
  }
  if (matchLength > 0 && topScore === matchLength - 1 && bottomScore === matchLength - 1) {
    return make(trayCentre, g.freeCenterY, 'DMP');
  }
  if (position.crawford) return make(trayCentre, g.freeCenterY, 'Cr');
  if (cubeOwner !== CubeOwner.Top && cubeOwner !== CubeOwner.Bottom) return make(trayCentre, g.freeCenterY, '64');
  const inset = g.cubeSize / 2 + g.checkerGap;
  const y = isDrawnAtTop(cubeOwner, swapTopBottom) ? g.playTop + inset : g.playBottom - inset;
  return make(trayCentre, y, String(cubeValue));
}

export interface ArrowDrawing {
  d: string;
  badge: { x: number; y: number; count: number } | null;
}

export function arrowDrawings(layout: BoardLayout, arrows: readonly Arrow[], side: Side): ArrowDrawing[] {
  return arrows.map((arrow) => {
    const { start, end } = arrowEndSpots(layout, arrow, side);
    const curve = arrowCurve(start, end);
    return { d: curve.d, badge: arrow.count > 1 ? { ...curve.middle, count: arrow.count } : null };
  });
}

/** Where a row's text stands: its anchor point and which end of the text lies there. */
export interface RowSpot {
  x: number;
  y: number;
  anchor: 'start' | 'middle' | 'end';
}

export interface PlayerRow {
  side: Side;
  band: Rect;
  /** The y of the wall-colour line against the board. */
  lineY: number;
  name: string;
  status: string;
  pips: string;
  score: string;
  spots: Record<'name' | 'status' | 'pips' | 'score', RowSpot>;
  /** The name is cut where it would reach the status: the width it may take from its start. */
  nameWidth: number;
}

export function sideName(side: Side): string {
  return side === Side.Top ? 'Top' : 'Bottom';
}

export function playerRows(
  layout: BoardLayout,
  position: PositionRecord,
  names: { top?: string | undefined; bottom?: string | undefined },
): PlayerRow[] {
  const { g, swapTopBottom } = layout;
  if (g.playerRowH <= 0) return [];
  const [bottomPips, topPips] = pipCounts(position.points);
  const length = position.matchLength > 0 ? String(position.matchLength) : '-';
  const row = (side: Side, upper: boolean): PlayerRow => {
    const mine = side === Side.Top ? topPips : bottomPips;
    const difference = mine - (side === Side.Top ? bottomPips : topPips);
    const given = (side === Side.Top ? names.top : names.bottom)?.trim();
    let status = '';
    if (position.turn === side) status = turnStatus(position.dice);
    const y = upper ? 0 : g.svgHeight - g.playerRowH;
    return {
      side,
      band: { x: 0, y, width: g.svgWidth, height: g.playerRowH },
      lineY: upper ? g.playerRowH : g.svgHeight - g.playerRowH,
      ...rowSpots(g, y, status),
      name: given ? given : sideName(side),
      status,
      pips: `Pips: ${mine} (${difference > 0 ? '+' : ''}${difference})`,
      score: `Score: ${side === Side.Top ? position.topScore : position.bottomScore} / ${length}`,
    };
  };
  const top = sideAtTop(swapTopBottom);
  return [row(top, true), row(otherSide(top), false)];
}

/**
 * The name at the left, the status centred over the left field, the pips from the right field's
 * second point (or left of it as far as the score needs), the score at the right. The name ends
 * 0.9 n before the status's middle, or before the status where that is wider.
 */
function rowSpots(g: BoardLayout['g'], top: number, status: string): Pick<PlayerRow, 'spots' | 'nameWidth'> {
  const y = top + 0.65 * g.playerRowH;
  const at = rowAnchors(g.n);
  const font = g.infoFontSize;
  return {
    spots: {
      name: { x: at.name, y, anchor: 'start' },
      status: { x: at.status, y, anchor: 'middle' },
      pips: { x: rowPipsX(g.n, font), y, anchor: 'start' },
      score: { x: at.scoreEnd, y, anchor: 'end' },
    },
    nameWidth: Math.min(at.status - 0.9 * g.n, at.status - textWidth(status, font) / 2 - font / 2) - at.name,
  };
}

const isPowerOfTwo = (value: number) => Number.isInteger(value) && value >= 1 && (value & (value - 1)) === 0;

/** What is impossible about the cube, one entry per problem (none for a sound cube). */
export function impossibleCube(position: PositionRecord): string[] {
  const entries: string[] = [];
  const { cubeValue, cubeOwner } = position;
  if ((cubeOwner === CubeOwner.Top || cubeOwner === CubeOwner.Bottom) && cubeValue < 2) {
    entries.push(
      `Cube is owned by ${sideName(cubeOwner)} but reads ${cubeValue}. A doubling cube has no 1 face — 1 means centred, so an owned cube is at least 2.`,
    );
  }
  if (!(cubeValue >= 1) || !isPowerOfTwo(cubeValue)) entries.push(`Cube value ${cubeValue} is not a power of two.`);
  return entries;
}

/** What the side on roll is doing: its cube offer while one waits for an answer, else its roll. */
function turnStatus(dice: PositionRecord['dice']): string {
  if (dice.isRaccoonOffered) return 'Raccoons';
  if (dice.isBeaverOffered) return 'Beavers';
  if (dice.isDoubleOffered) return 'Doubles';
  return dice.needsToRoll ? 'On roll' : dice.movesCompleted ? 'Done' : 'Moving';
}

/** The number written at a point: its slot, or 25 minus the slot while Top is on roll. */
export function pointLabel(slot: number, turn: Turn): string {
  return String(turn === Turn.Top ? 25 - slot : slot);
}

export function trayBoxRects(layout: BoardLayout): Rect[] {
  const { g } = layout;
  const rects: Rect[] = [];
  for (const x of [g.leftTrayX, g.rightTrayX]) {
    const boxes = trayBoxes(g, x);
    rects.push(boxes.upper, boxes.free, boxes.lower);
  }
  return rects;
}

/** The theme colours of a side's checkers. */
export function checkerColors(theme: BoardTheme, side: Side): { primary: string; secondary: string } {
  return side === Side.Top
    ? { primary: theme.topCheckerPrimary, secondary: theme.topCheckerSecondary }
    : { primary: theme.bottomCheckerPrimary, secondary: theme.bottomCheckerSecondary };
}
