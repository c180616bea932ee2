import { afterEach, describe, expect, it, vi } from 'vitest';
import { homeLists, matchMeta, matchNames, ratingsText, trendText, type HomeMatchRow } from './home';

const row = (id: string, extra: Partial<HomeMatchRow> = {}): HomeMatchRow => ({
  id,
  savedAt: '2026-12-01T10:00:00Z',
  player1: 'You',
  player2: 'Ember',
  matchLength: 7,
  finished: true,
  source: 'played',
  ...extra,
});

afterEach(() => vi.restoreAllMocks());

describe('homeLists', () => {
  it('keeps transcribed and imported matches out of every list', () => {
    const lists = homeLists([row('a', { source: 'transcribed', prBottom: 3 }), row('b', { source: 'imported', finished: false })]);
    expect(lists).toEqual({ inProgress: [], finished: [], trend: [] });
    expect(trendText(lists.trend.length)).toBe('Play games against a bot to build your PR trend.');
  });

  it('splits own games, counts a missing source as own, and trends only the graded bottom seat, oldest first', () => {
    const rows = [
      row('new', { prBottom: 4.5, savedAt: 't3' }),
      row('top', { player1: 'Ember', player2: 'You', prBottom: 9 }),
      row('open', { finished: false, source: null }),
      row('old', { prBottom: 7.25, savedAt: 't1' }),
    ];
    const lists = homeLists(rows);
    expect(lists.inProgress.map((r) => r.id)).toEqual(['open']);
    expect(lists.finished.map((r) => r.id)).toEqual(['new', 'top', 'old']);
    expect(lists.trend).toEqual([
      { pr: 7.25, savedAt: 't1' },
      { pr: 4.5, savedAt: 't3' },
    ]);
  });

  it.each([
    [1, '1 graded game · lower PR is better.'],
    [2, '2 graded games · lower PR is better.'],
  ])('trend text for %d', (n, text) => expect(trendText(n)).toBe(text));
});

describe('row texts', () => {
  it.each([
    ['a money game', { matchLength: 0, scoreBottom: 1, scoreTop: 0 }, ' · money · 1–0'],
    ['a match to 7', { matchLength: 7, scoreBottom: 3, scoreTop: 5 }, ' · to 7 · 3–5'],
    ['a row without scores', { matchLength: 5, scoreTop: 2 }, ' · to 5'],
  ])('%s', (_what, extra, tail) => {
    const date = new Date('2026-12-01T10:00:00Z').toLocaleDateString();
    expect(matchMeta(row('x', extra))).toBe(date + tail);
  });

  it('writes the PR, and the mark of figures still to be worked out after a space', () => {
    const graded = row('x', { prBottom: 169.71, prTop: 78.31 });
    expect([ratingsText(graded, false), ratingsText(graded, true)]).toEqual(['PR 169.71 / 78.31', 'PR 169.71 / 78.31 · not yet worked out']);
  });

  it('writes a missing name as an empty text', () => {
    expect(matchNames(row('x', { player2: null }))).toBe('You vs ');
  });
});
