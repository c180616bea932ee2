// The geometry of the three grading charts: a view box 320 units wide, the top bound of the PR
// scales, the coordinates of each point, the line through them and the point under the
// pointer. A value that is missing or not a finite number is left out of a line rather than
// written into an SVG attribute.

import { Side } from '../../game/board';
import type { TurnRecord } from '../../game/turns';
import { isFigure } from './figures';
import { gradeErrors, worstError, type TurnGrade } from './turnGrade';
import { atLeast } from './ratings';

export const CHART_WIDTH = 320;
export const PR_CHART_HEIGHT = 76;
export const WIN_CHART_HEIGHT = 72;

export interface ChartPoint {
  x: number;
  y: number;
}

/** The larger of 10 and 1.15 times the largest value; values below 0 count as 0. */
export function prTopBound(values: readonly (number | null | undefined)[]): number {
  const largest = Math.max(0, ...values.filter(isFigure));
  return Math.max(10, 1.15 * largest);
}

/** Point i of n spread over the width; a single point stands in the middle. */
export function chartX(index: number, count: number): number {
  return count <= 1 ? CHART_WIDTH / 2 : (index / (count - 1)) * CHART_WIDTH;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function prY(value: number, top: number, height = PR_CHART_HEIGHT): number {
  return clamp(height - (value / top) * height, 0, height);
}

export function winY(chance: number): number {
  return clamp(WIN_CHART_HEIGHT - chance * WIN_CHART_HEIGHT, 0, WIN_CHART_HEIGHT);
}

/** The points of the values that are present, each at its own index of the series. */
export function seriesPoints(values: readonly (number | null | undefined)[], yOf: (value: number) => number): ChartPoint[] {
  return values.flatMap((value, index) => (isFigure(value) ? [{ x: chartX(index, values.length), y: yOf(value) }] : []));
}

/** An SVG points list: one decimal, a comma inside a point, a blank between points. */
export function pointsAttribute(points: readonly ChartPoint[]): string {
  return points.map(({ x, y }) => `${x.toFixed(1)},${y.toFixed(1)}`).join(' ');
}

/** The index under the pointer, or null when the plot has no width or no points. */
export function hoverIndex(pointerX: number, plotLeft: number, plotWidth: number, count: number): number | null {
  if (!(plotWidth > 0) || count === 0 || !Number.isFinite(pointerX)) return null;
  const index = Math.round(((pointerX - plotLeft) / plotWidth) * (count - 1));
  return clamp(index, 0, count - 1);
}

/** Where the readout box stands, in percent of the width. */
export function readoutPercent(index: number, count: number): number {
  return count <= 1 ? 50 : (index / (count - 1)) * 100;
}

/** The latest value present, or null. */
export function latestValue(values: readonly (number | null | undefined)[]): number | null {
  for (let index = values.length - 1; index >= 0; index--) {
    const value = values[index];
    if (isFigure(value)) return value;
  }
  return null;
}

export function meanOf(values: readonly (number | null | undefined)[]): number | null {
  const present = values.filter(isFigure);
  return present.length === 0 ? null : present.reduce((sum, value) => sum + value, 0) / present.length;
}

/** Bottom's winning chance after the turn, from the best play's figures; null without them. */
export function bottomWinChance(turn: TurnRecord, grade: TurnGrade | null | undefined): number | null {
  const chance = grade?.moveRows[0]?.winProb;
  if (!isFigure(chance)) return null;
  return turn.player === Side.Bottom ? chance : 1 - chance;
}

export type Severity = 'blunder' | 'bad' | 'doubtful' | 'clean';

/** How bad the turn's larger error was; null when it has none. */
export function severityOf(grade: TurnGrade | null | undefined): Severity | null {
  const worst = worstError(gradeErrors(grade));
  if (worst === null || !Number.isFinite(worst)) return null;
  const millipoints = worst * 1000;
  if (atLeast(millipoints, 80)) return 'blunder';
  if (atLeast(millipoints, 40)) return 'bad';
  if (atLeast(millipoints, 15)) return 'doubtful';
  return 'clean';
}
