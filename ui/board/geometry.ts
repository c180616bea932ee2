// Where everything on the board lies, as pure functions of the checker size, the home
// direction and the swap of sides: the named measures, the arrangement of the 24 points, the
// places of checkers on points, bars and trays, and which drop target lies under a spot.

import { type Arrow, type BoardLocation, HomeDirection, LocationKind, Side, otherSide } from '../game';
import { type LabelRoom, labelRoom } from './text';

export interface BoardGeometry {
  n: number;
  pointW: number;
  pointH: number;
  triangleH: number;
  wallW: number;
  railH: number;
  barW: number;
  freeH: number;
  playerRowH: number;
  checkerD: number;
  checkerR: number;
  checkerGap: number;
  fieldW: number;
  leftTrayX: number;
  leftFieldX: number;
  barX: number;
  rightFieldX: number;
  rightTrayX: number;
  playH: number;
  boardOuterH: number;
  svgWidth: number;
  svgHeight: number;
  numFontSize: number;
  infoFontSize: number;
  dieFontSize: number;
  cubeFontSize: number;
  dieSize: number;
  cubeSize: number;
  /** The top and bottom of the play area (the rims the points stand on). */
  playTop: number;
  playBottom: number;
  /** The middle of the free band between the two rows of points. */
  freeCenterY: number;
  leftFreeCenterX: number;
  rightFreeCenterX: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Spot {
  x: number;
  y: number;
}

/**
 * The measures of a board of `checkerSize`; the rails and the player rows as tall as `labels`
 * needs them (by default the labels' drawn sizes: rails of n/2, rows of 0.7 n).
 */
export function boardGeometry(checkerSize = 48, showPlayerInfo = true, labels: LabelRoom = labelRoom(checkerSize, showPlayerInfo, 0, 0)): BoardGeometry {
  const n = checkerSize;
  const pointW = n;
  const pointH = 5 * n;
  const wallW = n / 2;
  const { railH, playerRowH } = labels;
  const barW = n;
  const freeH = n;
  const checkerD = n - 0.17 * n;
  const fieldW = 6 * n;
  const leftFieldX = wallW + pointW + wallW;
  const barX = leftFieldX + fieldW;
  const rightFieldX = barX + barW;
  const playH = 2 * pointH + freeH;
  const boardOuterH = playH + 2 * railH;
  const playTop = playerRowH + railH;
  return {
    n,
    pointW,
    pointH,
    triangleH: pointH,
    wallW,
    railH,
    barW,
    freeH,
    playerRowH,
    checkerD,
    checkerR: checkerD / 2,
    checkerGap: 0.04 * n,
    fieldW,
    leftTrayX: wallW,
    leftFieldX,
    barX,
    rightFieldX,
    rightTrayX: rightFieldX + fieldW + wallW,
    playH,
    boardOuterH,
    svgWidth: 17 * n,
    svgHeight: boardOuterH + 2 * playerRowH,
    numFontSize: labels.numberFont,
    infoFontSize: labels.infoFont,
    dieFontSize: 0.42 * n,
    cubeFontSize: 0.4 * n,
    dieSize: 0.75 * n,
    cubeSize: checkerD,
    playTop,
    playBottom: playTop + playH,
    freeCenterY: playTop + pointH + freeH / 2,
    leftFreeCenterX: leftFieldX + fieldW / 2,
    rightFreeCenterX: rightFieldX + fieldW / 2,
  };
}

/** How a board is shown: its checker size, its player rows, its labels' least screen size. */
export interface BoardShown {
  checkerSize: number;
  showPlayerInfo: boolean;
  leastPx: number;
}

/** The board's geometry for a picture drawn at `pxPerUnit` screen pixels a unit (0: not yet measured). */
export function shownGeometry(shown: BoardShown, pxPerUnit: number): BoardGeometry {
  const { checkerSize, showPlayerInfo, leastPx } = shown;
  return boardGeometry(checkerSize, showPlayerInfo, labelRoom(checkerSize, showPlayerInfo, pxPerUnit, leastPx));
}

/** The picture's height on screen when it is drawn `width` pixels wide, its labels' room included. */
export function shownHeight(shown: BoardShown, width: number): number {
  const pxPerUnit = width / (17 * shown.checkerSize);
  return pxPerUnit * shownGeometry(shown, pxPerUnit).svgHeight;
}

/**
 * The widest the picture is drawn within `width` × `height` screen pixels, its labels' room
 * included (which takes a larger share of a smaller picture).
 */
export function shownWidthWithin(shown: BoardShown, width: number, height: number): number {
  if (!(width > 0) || !(height > 0)) return 0;
  if (shownHeight(shown, width) <= height) return width;
  let [low, high] = [0, width];
  for (let step = 0; step < 30; step++) {
    const middle = (low + high) / 2;
    if (shownHeight(shown, middle) <= height) low = middle;
    else high = middle;
  }
  return low;
}

/** The four rows of six points, each read left to right. */
export interface PointRows {
  topLeft: number[];
  topRight: number[];
  bottomLeft: number[];
  bottomRight: number[];
}

const run = (from: number, to: number): number[] => {
  const step = from <= to ? 1 : -1;
  const slots: number[] = [];
  for (let slot = from; slot !== to + step; slot += step) slots.push(slot);
  return slots;
};

export function pointRows(home: HomeDirection, swapTopBottom: boolean): PointRows {
  const rows =
    home === HomeDirection.Left
      ? { topLeft: run(24, 19), topRight: run(18, 13), bottomLeft: run(1, 6), bottomRight: run(7, 12) }
      : { topLeft: run(13, 18), topRight: run(19, 24), bottomLeft: run(12, 7), bottomRight: run(6, 1) };
  if (!swapTopBottom) return rows;
  return { topLeft: rows.bottomLeft, topRight: rows.bottomRight, bottomLeft: rows.topLeft, bottomRight: rows.topRight };
}

/** One point as drawn: its left edge, whether it stands on the top rim, its place in its row. */
export interface PointPlace {
  slot: number;
  x: number;
  atTop: boolean;
  /** 0 to 5 in the left field, 6 to 11 in the right field. */
  index: number;
}

export interface BoardLayout {
  g: BoardGeometry;
  home: HomeDirection;
  swapTopBottom: boolean;
  /** Indexed by slot; entries 1 to 24 are set. */
  points: PointPlace[];
  /** The 24 points in drawing order. */
  places: PointPlace[];
  homeTrayX: number;
  cubeTrayX: number;
}

export function boardLayout(g: BoardGeometry, home: HomeDirection, swapTopBottom: boolean): BoardLayout {
  const rows = pointRows(home, swapTopBottom);
  const points: PointPlace[] = [];
  const places: PointPlace[] = [];
  const place = (slots: number[], atTop: boolean, first: number, fieldX: number) =>
    slots.forEach((slot, i) => {
      const placed = { slot, x: fieldX + i * g.pointW, atTop, index: first + i };
      points[slot] = placed;
      places.push(placed);
    });
  place(rows.topLeft, true, 0, g.leftFieldX);
  place(rows.topRight, true, 6, g.rightFieldX);
  place(rows.bottomLeft, false, 0, g.leftFieldX);
  place(rows.bottomRight, false, 6, g.rightFieldX);
  const homeLeft = home === HomeDirection.Left;
  return {
    g,
    home,
    swapTopBottom,
    points,
    places,
    homeTrayX: homeLeft ? g.leftTrayX : g.rightTrayX,
    cubeTrayX: homeLeft ? g.rightTrayX : g.leftTrayX,
  };
}

/** The side drawn in the upper half of the picture. */
export function sideAtTop(swapTopBottom: boolean): Side {
  return swapTopBottom ? Side.Bottom : Side.Top;
}

export function isDrawnAtTop(side: Side, swapTopBottom: boolean): boolean {
  return side === sideAtTop(swapTopBottom);
}

/** A top-row point is dark at odd places, a bottom-row point at even places. */
export function isDarkPoint(place: PointPlace): boolean {
  return place.atTop ? (place.index + 1) % 2 === 0 : place.index % 2 === 0;
}

export function pointArea(layout: BoardLayout, slot: number): Rect | null {
  const place = layout.points[slot];
  if (!place) return null;
  const { g } = layout;
  return { x: place.x, y: place.atTop ? g.playTop : g.playBottom - g.pointH, width: g.pointW, height: g.pointH };
}

/** The triangle of a point as SVG polygon points, from the rim towards the middle. */
export function trianglePoints(layout: BoardLayout, place: PointPlace): string {
  const { g } = layout;
  const rim = place.atTop ? g.playTop : g.playBottom;
  const tip = place.atTop ? rim + g.triangleH : rim - g.triangleH;
  return `${place.x},${rim} ${place.x + g.pointW},${rim} ${place.x + g.pointW / 2},${tip}`;
}

/** The distance from the rim to the centre of the k-th checker (from 0) of a stack. */
function stackOffset(g: BoardGeometry, k: number): number {
  return g.checkerR + g.checkerGap + k * (g.checkerD + g.checkerGap);
}

export function pointCheckerSpot(layout: BoardLayout, slot: number, k: number): Spot | null {
  const place = layout.points[slot];
  if (!place) return null;
  const { g } = layout;
  const offset = stackOffset(g, k);
  return { x: place.x + g.pointW / 2, y: place.atTop ? g.playTop + offset : g.playBottom - offset };
}

export function barCenterX(g: BoardGeometry): number {
  return g.barX + g.barW / 2;
}

/** Bottom's bar checkers sit in the upper half, Top's in the lower; the other way when swapped. */
export function barHalfIsUpper(side: Side, swapTopBottom: boolean): boolean {
  return (side === Side.Bottom) !== swapTopBottom;
}

export function barHalf(g: BoardGeometry, upper: boolean): Rect {
  const x = g.barX;
  return upper
    ? { x, y: g.playTop, width: g.barW, height: g.freeCenterY - g.playTop }
    : { x, y: g.freeCenterY, width: g.barW, height: g.playBottom - g.freeCenterY };
}

/** The k-th checker of a side's bar, stacked away from the centre line. */
export function barCheckerSpot(layout: BoardLayout, side: Side, k: number): Spot {
  const { g } = layout;
  const offset = g.checkerR + g.checkerGap + k * (2 * g.checkerR + g.checkerGap);
  const upper = barHalfIsUpper(side, layout.swapTopBottom);
  return { x: barCenterX(g), y: upper ? g.freeCenterY - offset : g.freeCenterY + offset };
}

/** The three boxes of a tray column: point height, free band, point height. */
export function trayBoxes(g: BoardGeometry, trayX: number): { upper: Rect; free: Rect; lower: Rect } {
  const width = g.pointW;
  return {
    upper: { x: trayX, y: g.playTop, width, height: g.pointH },
    free: { x: trayX, y: g.playTop + g.pointH, width, height: g.freeH },
    lower: { x: trayX, y: g.playBottom - g.pointH, width, height: g.pointH },
  };
}

/** The k-th borne-off checker of a side: a bar across the home tray, from that side's rim. */
export function borneOffBar(layout: BoardLayout, side: Side, k: number): Rect {
  const { g } = layout;
  const height = g.n / 3;
  const offset = 1 + k * (height + 1);
  const top = isDrawnAtTop(side, layout.swapTopBottom);
  return {
    x: layout.homeTrayX + 4,
    y: top ? g.playTop + offset : g.playBottom - offset - height,
    width: g.pointW - 8,
    height,
  };
}

/** The place a checker arrives when it is borne off: the home tray at its side's rim. */
export function bearOffSpot(layout: BoardLayout, side: Side): Spot {
  const { g } = layout;
  const top = isDrawnAtTop(side, layout.swapTopBottom);
  return { x: layout.homeTrayX + g.pointW / 2, y: top ? g.playTop + g.checkerR : g.playBottom - g.checkerR };
}

/** The start and end of a move arrow for the side that moved. */
export function arrowEndSpots(layout: BoardLayout, arrow: Pick<Arrow, 'from' | 'to' | 'fromBar' | 'toOff'>, side: Side): { start: Spot; end: Spot } {
  const { g } = layout;
  const top = isDrawnAtTop(side, layout.swapTopBottom);
  const fallback = { x: g.svgWidth / 2, y: g.freeCenterY };
  const pointCentre = (slot: number): Spot => {
    const area = pointArea(layout, slot);
    return area ? { x: area.x + area.width / 2, y: area.y + area.height / 2 } : fallback;
  };
  const inset = g.checkerR + g.checkerGap;
  const start = arrow.fromBar
    ? { x: barCenterX(g), y: top ? g.playTop + inset : g.playBottom - inset }
    : pointCentre(arrow.from);
  const end = arrow.toOff ? bearOffSpot(layout, side) : pointCentre(arrow.to);
  return { start, end };
}

export interface ArrowCurve {
  /** SVG path data of the quadratic curve. */
  d: string;
  control: Spot;
  /** The curve's middle, where a count badge sits. */
  middle: Spot;
}

/** A quadratic curve whose control point is the chord's middle moved sideways by 0.14 chords. */
export function arrowCurve(start: Spot, end: Spot): ArrowCurve {
  const dx = end.x - start.x;
  const dy = end.y - start.y;
  const control = { x: (start.x + end.x) / 2 - 0.14 * dy, y: (start.y + end.y) / 2 + 0.14 * dx };
  const middle = {
    x: 0.25 * start.x + 0.5 * control.x + 0.25 * end.x,
    y: 0.25 * start.y + 0.5 * control.y + 0.25 * end.y,
  };
  return { d: `M ${start.x} ${start.y} Q ${control.x} ${control.y} ${end.x} ${end.y}`, control, middle };
}

export function contains(rect: Rect, x: number, y: number): boolean {
  return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

/**
 * The drop target under a spot of the picture: one of the 24 points, a half of the bar (the
 * bar of the side whose checkers sit there) or a box of the home tray (of the side drawn on
 * that half). The tray's middle box, inside the zone that names the whole column "Bear off",
 * takes the checker of `mover` off when one is given.
 */
export function dropTargetAt(layout: BoardLayout, x: number, y: number, mover?: Side): BoardLocation | null {
  const { g, swapTopBottom } = layout;
  for (let slot = 1; slot <= 24; slot++) {
    const area = pointArea(layout, slot);
    if (area && contains(area, x, y)) return { kind: LocationKind.Point, slot };
  }
  for (const upper of [true, false]) {
    if (!contains(barHalf(g, upper), x, y)) continue;
    const side = barHalfIsUpper(Side.Bottom, swapTopBottom) === upper ? Side.Bottom : Side.Top;
    return { kind: LocationKind.Bar, side };
  }
  const boxes = trayBoxes(g, layout.homeTrayX);
  const top = sideAtTop(swapTopBottom);
  if (contains(boxes.upper, x, y)) return { kind: LocationKind.Off, side: top };
  if (contains(boxes.lower, x, y)) return { kind: LocationKind.Off, side: otherSide(top) };
  if (mover !== undefined && contains(boxes.free, x, y)) return { kind: LocationKind.Off, side: mover };
  return null;
}

export function sameLocation(a: BoardLocation, b: BoardLocation): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind === LocationKind.Point) return b.kind === LocationKind.Point && a.slot === b.slot;
  return b.kind !== LocationKind.Point && a.side === b.side;
}
