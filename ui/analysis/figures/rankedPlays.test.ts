import { describe, expect, it } from 'vitest';
import { rankedByDepth } from './rankedPlays';
import type { MoveRow } from './turnGrade';
import { rowOf } from '../testing/turns';

const row = (rank: number): MoveRow => ({ ...rowOf(0.5 - rank / 10), rank, notation: `play ${rank}`, errorVsBest: (rank - 1) / 10 });

describe('rankedByDepth', () => {
  // Rows in rank order with the depth each was looked at; the level looks 2 plies deep.
  it.each([
    ['all at the level: as ranked, none marked', [2, 2, 2], 2, [[1], [2], [3]]],
    ['a shallow play ranked above a deep one follows it, marked', [2, 0, 2, 0], 2, [[1], [3], [2, 0], [4, 0]]],
    ['every play shallow, the level deeper: as ranked, each marked', [0, 0], 2, [[1, 0], [2, 0]]],
    ['depths not stated are taken as the level, unmarked', [null, 2, 0, null], 2, [[1], [2], [4], [3, 0]]],
    ['a level of no stated depth: those of no depth first, then the deepest, none marked', [0, 2, null], null, [[3], [2], [1]]],
  ])('%s', (_what, depths, level, expected) => {
    const rows = depths.map((_, index) => row(index + 1));
    const ordered = rankedByDepth(rows, depths, level);
    expect(ordered.map((shown) => (shown.plyDepth === undefined ? [shown.rank] : [shown.rank, shown.plyDepth]))).toEqual(expected);
  });
});
