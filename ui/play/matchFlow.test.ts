import { describe, expect, test } from 'vitest';
import { Side, WinType } from '../game';
import { resultHeadline } from './matchFlow';

describe('the result headline', () => {
  const result = (winType: WinType, points: number) => ({ winner: Side.Top, winType, points });
  test.each([
    ['You', result(WinType.Single, 1), null, 'You win 1'],
    ['Greedy', result(WinType.Single, 1), null, 'Greedy wins 1'],
    ['Greedy', result(WinType.Single, 4), null, 'Greedy wins 4'],
    ['You', result(WinType.Gammon, 4), null, 'You win a gammon (4)'],
    ['Ann', result(WinType.Backgammon, 3), null, 'Ann wins a backgammon (3)'],
    ['You', result(WinType.Single, 2), { winnerName: 'You', winnerScore: 3, loserScore: 1 }, 'You win 2 — You win the match 3–1'],
    ['Ann', result(WinType.Single, 2), { winnerName: 'Ann', winnerScore: 3, loserScore: 1 }, 'Ann wins 2 — Ann wins the match 3–1'],
    ['Greedy', result(WinType.Gammon, 2), { winnerName: 'Greedy', winnerScore: 3, loserScore: 0 }, 'Greedy wins a gammon (2) — Greedy wins the match 3–0'],
  ] as const)('%s with %o', (winner, outcome, matchEnd, expected) => {
    expect(resultHeadline(winner, outcome, matchEnd)).toBe(expected);
  });
});
