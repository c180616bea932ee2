import { describe, expect, test } from 'vitest';
import { HomeDirection, LocationKind, Side } from '../game';
import {
  arrowCurve,
  arrowEndSpots,
  barCheckerSpot,
  boardGeometry,
  boardLayout,
  bearOffSpot,
  dropTargetAt,
  isDarkPoint,
  pointArea,
  shownGeometry,
  shownHeight,
  shownWidthWithin,
  pointCheckerSpot,
  pointRows,
} from './geometry';
import { rowAnchors } from './text';

const g = boardGeometry();
const layout = (home: HomeDirection = HomeDirection.Right, swap = false) => boardLayout(g, home, swap);
const centreOf = (slot: number, l = layout()) => {
  const area = pointArea(l, slot)!;
  return { x: area.x + area.width / 2, y: area.y + area.height / 2 };
};

const shownAt = { checkerSize: 48, showPlayerInfo: true, leastPx: 13.6 };

describe('the picture drawn on screen with its labels', () => {
  test.each([
    // box width, height: the width drawn
    [816, 1000, 816], // room to spare: the whole width
    [1200, 800, 800 * (816 / 643.2)], // held by its height, the labels at their drawn sizes
  ])('in %s × %s px', (width, height, drawn) => {
    expect(shownWidthWithin(shownAt, width, height)).toBeCloseTo(drawn, 0);
  });

  test('a short box leaves the labels a larger share, and the picture fills its height', () => {
    const drawn = shownWidthWithin(shownAt, 600, 236);
    expect(drawn).toBeLessThan(236 * (816 / 643.2));
    expect(shownHeight(shownAt, drawn)).toBeCloseTo(236, 0);
    expect(shownGeometry(shownAt, drawn / 816).svgHeight).toBeGreaterThan(643.2);
    expect(shownWidthWithin(shownAt, 600, 0)).toBe(0);
  });
});

describe('board geometry', () => {
  test('the measures at the default checker size', () => {
    expect(g).toMatchObject({
      pointW: 48,
      pointH: 240,
      wallW: 24,
      railH: 24,
      barW: 48,
      leftTrayX: 24,
      leftFieldX: 96,
      barX: 384,
      rightFieldX: 432,
      rightTrayX: 744,
      playH: 528,
      boardOuterH: 576,
      svgWidth: 816,
      dieSize: 36,
    });
    expect(g.playerRowH).toBeCloseTo(33.6);
    expect(g.checkerD).toBeCloseTo(39.84);
    expect(g.svgHeight).toBeCloseTo(643.2);
    expect(g.freeCenterY).toBeCloseTo(33.6 + 24 + 240 + 24);
    const bare = boardGeometry(48, false);
    expect([bare.playerRowH, bare.svgHeight, bare.playTop]).toEqual([0, 576, 24]);
  });

  // The labels' room is found from the rows' anchors before the geometry exists: they must stay
  // the geometry's own columns.
  test.each([48, 30])('the player rows stand on the columns of a board of checker size %s', (n) => {
    const at = boardGeometry(n);
    expect(rowAnchors(n)).toEqual({
      name: at.wallW + 6,
      status: at.leftFieldX + at.fieldW / 2,
      pips: at.rightFieldX + at.pointW + 4,
      scoreEnd: at.svgWidth - at.wallW - 6,
    });
  });

  test.each([
    [HomeDirection.Right, false, [13, 18], [19, 24], [12, 7], [6, 1]],
    [HomeDirection.Left, false, [24, 19], [18, 13], [1, 6], [7, 12]],
    [HomeDirection.Right, true, [12, 7], [6, 1], [13, 18], [19, 24]],
    [HomeDirection.Left, true, [1, 6], [7, 12], [24, 19], [18, 13]],
  ])('home %s, swapped %s: points in four rows', (home, swap, tl, tr, bl, br) => {
    const rows = pointRows(home, swap);
    const ends = (row: number[]) => [row[0], row[5]];
    expect([ends(rows.topLeft), ends(rows.topRight), ends(rows.bottomLeft), ends(rows.bottomRight)]).toEqual([tl, tr, bl, br]);
    expect(new Set([...rows.topLeft, ...rows.topRight, ...rows.bottomLeft, ...rows.bottomRight]).size).toBe(24);
  });

  test('home left puts the borne-off tray left and the cube tray right', () => {
    const left = layout(HomeDirection.Left);
    expect([left.homeTrayX, left.cubeTrayX]).toEqual([g.leftTrayX, g.rightTrayX]);
    expect(pointArea(left, 1)).toMatchObject({ x: g.leftFieldX, y: g.playBottom - g.pointH });
    const right = layout();
    expect([right.homeTrayX, right.cubeTrayX]).toEqual([g.rightTrayX, g.leftTrayX]);
    expect(pointArea(right, 1)).toMatchObject({ x: g.rightFieldX + 5 * g.pointW });
  });

  test('facing points have different colours; neighbours alternate', () => {
    const l = layout();
    expect(isDarkPoint(l.points[13]!)).not.toBe(isDarkPoint(l.points[12]!));
    expect(isDarkPoint(l.points[13]!)).not.toBe(isDarkPoint(l.points[14]!));
  });

  test('stacks grow from the rim inwards; bar checkers away from the centre line', () => {
    const l = layout();
    const first = pointCheckerSpot(l, 13, 0)!;
    const fifth = pointCheckerSpot(l, 13, 4)!;
    expect(first.y).toBeCloseTo(g.playTop + g.checkerR + g.checkerGap);
    expect(fifth.y - first.y).toBeCloseTo(4 * (g.checkerD + g.checkerGap));
    expect(pointCheckerSpot(l, 1, 0)!.y).toBeCloseTo(g.playBottom - g.checkerR - g.checkerGap);
    expect(pointCheckerSpot(l, 0, 0)).toBeNull();
    expect(barCheckerSpot(l, Side.Bottom, 0).y).toBeLessThan(g.freeCenterY);
    expect(barCheckerSpot(l, Side.Top, 0).y).toBeGreaterThan(g.freeCenterY);
    expect(barCheckerSpot(layout(HomeDirection.Right, true), Side.Bottom, 0).y).toBeGreaterThan(g.freeCenterY);
  });

  test('the drop target under a spot', () => {
    const l = layout();
    for (let slot = 1; slot <= 24; slot++) {
      const { x, y } = centreOf(slot);
      expect(dropTargetAt(l, x, y)).toEqual({ kind: LocationKind.Point, slot });
    }
    const barX = g.barX + g.barW / 2;
    const upper = g.playTop + 10;
    const lower = g.playBottom - 10;
    const trayX = g.rightTrayX + 10;
    expect(dropTargetAt(l, barX, upper)).toEqual({ kind: LocationKind.Bar, side: Side.Bottom });
    expect(dropTargetAt(l, barX, lower)).toEqual({ kind: LocationKind.Bar, side: Side.Top });
    expect(dropTargetAt(l, trayX, upper)).toEqual({ kind: LocationKind.Off, side: Side.Top });
    expect(dropTargetAt(l, trayX, lower)).toEqual({ kind: LocationKind.Off, side: Side.Bottom });
    const swapped = layout(HomeDirection.Right, true);
    expect(dropTargetAt(swapped, barX, upper)).toEqual({ kind: LocationKind.Bar, side: Side.Top });
    expect(dropTargetAt(swapped, trayX, upper)).toEqual({ kind: LocationKind.Off, side: Side.Bottom });
    // The free band, the cube tray, the walls and the player rows take no drop.
    expect(dropTargetAt(l, g.leftFreeCenterX, g.freeCenterY)).toBeNull();
    expect(dropTargetAt(l, g.rightTrayX + 10, g.freeCenterY)).toBeNull();
    // A mover's checker dropped in the home tray's middle box goes off.
    expect(dropTargetAt(l, g.rightTrayX + 10, g.freeCenterY, Side.Bottom)).toEqual({ kind: LocationKind.Off, side: Side.Bottom });
    expect(dropTargetAt(swapped, trayX, g.freeCenterY, Side.Top)).toEqual({ kind: LocationKind.Off, side: Side.Top });
    expect(dropTargetAt(l, g.leftTrayX + 10, g.freeCenterY, Side.Bottom)).toBeNull();
    expect(dropTargetAt(l, g.leftTrayX + 10, upper)).toBeNull();
    expect(dropTargetAt(l, 5, upper)).toBeNull();
    expect(dropTargetAt(l, 400, 5)).toBeNull();
  });

  test('arrows bend sideways off their chord; the badge sits on the curve middle', () => {
    const curve = arrowCurve({ x: 0, y: 0 }, { x: 100, y: 0 });
    expect(curve.control.x).toBeCloseTo(50);
    expect(curve.control.y).toBeCloseTo(14);
    expect(curve.middle.x).toBeCloseTo(50);
    expect(curve.middle.y).toBeCloseTo(7);
    expect(curve.d).toMatch(/^M 0 0 Q 50 14(\.0+\d*)? 100 0$/);
  });

  test('arrow ends: points, the bar and the tray at the rim of the side that moved', () => {
    const l = layout();
    const inset = g.checkerR + g.checkerGap;
    const bottom = arrowEndSpots(l, { from: 25, to: 0, fromBar: true, toOff: true }, Side.Bottom);
    expect(bottom.start).toEqual({ x: g.barX + g.barW / 2, y: g.playBottom - inset });
    expect(bottom.end).toEqual(bearOffSpot(l, Side.Bottom));
    expect(bottom.end.y).toBeCloseTo(g.playBottom - g.checkerR);
    const top = arrowEndSpots(l, { from: 0, to: 5, fromBar: true, toOff: false }, Side.Top);
    expect(top.start.y).toBeCloseTo(g.playTop + inset);
    expect(top.end).toEqual(centreOf(5));
    const lost = arrowEndSpots(l, { from: 30, to: 13, fromBar: false, toOff: false }, Side.Top);
    expect(lost.start).toEqual({ x: g.svgWidth / 2, y: g.freeCenterY });
  });
});
