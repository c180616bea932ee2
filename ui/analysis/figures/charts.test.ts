import { describe, expect, it } from 'vitest';
import { Side } from '../../game';
import { turnOf } from '../testing/turns';
import { bottomWinChance, chartX, hoverIndex, pointsAttribute, prTopBound, prY, seriesPoints, severityOf, winY } from './charts';
import type { MoveRow, TurnGrade } from './turnGrade';

function grade(moveError: number | null, winProb: number | null = 0.6, rows = 1): TurnGrade {
  const row: MoveRow = { rank: 1, notation: '8/5 6/5', equity: 0.2, errorVsBest: 0, winProb, winGammon: 0, winBackgammon: 0, loseGammon: 0, loseBackgammon: 0, isPlayed: true, isSelected: false };
  return { moveRows: Array.from({ length: rows }, () => row), moveError, moveEngine: 'E', moveEngineId: null, cube: null, cubeError: null, cubeEngine: '', cubeEngineId: null, cubeAction: 'normal', failure: null };
}

describe('the chart scales', () => {
  it.each([
    [[1, 8.6, null], 10],
    [[20, 3], 23],
    [[-4], 10],
    [[], 10],
  ])('top bound of %j is %s', (values, bound) => {
    expect(prTopBound(values)).toBeCloseTo(bound, 9);
  });

  it('places one point in the middle and spreads more over the width', () => {
    expect(chartX(0, 1)).toBe(160);
    expect([chartX(0, 3), chartX(1, 3), chartX(2, 3)]).toEqual([0, 160, 320]);
  });

  it('clamps PR values to the plot', () => {
    expect([prY(0, 10), prY(10, 10), prY(15, 10), prY(-1, 10)]).toEqual([76, 0, 0, 76]);
    expect([winY(1), winY(0.5), winY(0)]).toEqual([0, 36, 72]);
  });
});

describe('chart paths', () => {
  it.each([
    ['an empty series', [], ''],
    ['one point', [5], '160.0,38.0'],
    ['a gap and values that are not numbers', [0, null, Number.NaN, Infinity, 10], '0.0,76.0 320.0,0.0'],
  ])('%s', (_what, values, path) => {
    expect(pointsAttribute(seriesPoints(values, (value) => prY(value, 10)))).toBe(path);
  });

  it('writes a long series without a NaN', () => {
    const values = Array.from({ length: 500 }, (_, index) => (index % 7 === 0 ? null : (index * 37) % 23));
    const path = pointsAttribute(seriesPoints(values, (value) => prY(value, prTopBound(values))));
    expect(path.split(' ')).toHaveLength(500 - 72);
    expect(path).not.toMatch(/NaN|Infinity/);
  });
});

describe('the hover readout', () => {
  it.each([
    ['the right edge of two turns', 300, 0, 300, 2, 1],
    ['the left edge', 0, 0, 300, 2, 0],
    ['beyond the right edge', 400, 0, 300, 5, 4],
    ['a plot without width', 10, 0, 0, 5, null],
    ['no points', 10, 0, 300, 0, null],
  ])('%s', (_what, x, left, width, count, index) => {
    expect(hoverIndex(x, left, width, count)).toBe(index);
  });
});

describe('the win chance of a game', () => {
  it('is taken for Bottom, and missing without rows', () => {
    expect(bottomWinChance(turnOf({ player: Side.Bottom }), grade(0, 0.6))).toBeCloseTo(0.6, 9);
    expect(bottomWinChance(turnOf({ player: Side.Top }), grade(0, 0.6))).toBeCloseTo(0.4, 9);
    expect(bottomWinChance(turnOf(), grade(0, 0.6, 0))).toBeNull();
    expect(bottomWinChance(turnOf(), null)).toBeNull();
  });

  it.each([
    [0.05, 'bad'],
    [0.08, 'blunder'],
    [0.015, 'doubtful'],
    [0.01, 'clean'],
    [null, null],
  ])('an error of %s is %s', (error, severity) => {
    expect(severityOf(grade(error))).toBe(severity);
  });
});
