// What the home screen shows of the stored matches: the user's own games split into those in
// progress and those finished, the graded ones as PR trend points, and the texts of each row.

import { formatFixed2, formatSavedDate, formatScore } from '../host/format';
import { isPlayInProgress } from '../library';

/** The fields of a match list row that the home screen reads. */
export interface HomeMatchRow {
  id: string;
  savedAt: string;
  player1?: string | null;
  player2?: string | null;
  matchLength: number;
  prBottom?: number | null;
  prTop?: number | null;
  scoreBottom?: number | null;
  scoreTop?: number | null;
  finished: boolean;
  source?: string | null;
}

export interface TrendPoint {
  pr: number;
  savedAt: string;
}

export interface HomeLists<R extends HomeMatchRow> {
  inProgress: R[];
  finished: R[];
  trend: TrendPoint[];
}

/** The rows keep the list's order (newest first); the trend runs oldest first. */
export function homeLists<R extends HomeMatchRow>(rows: readonly R[]): HomeLists<R> {
  const own = rows.filter((row) => row.source === 'played' || row.source === null || row.source === undefined);
  const graded = own.filter((row) => row.player1 === 'You' && row.prBottom !== null && row.prBottom !== undefined);
  return {
    inProgress: own.filter(isPlayInProgress),
    finished: own.filter((row) => row.finished),
    trend: graded.map((row) => ({ pr: row.prBottom as number, savedAt: row.savedAt })).reverse(),
  };
}

export function matchNames(row: HomeMatchRow): string {
  return `${row.player1 ?? ''} vs ${row.player2 ?? ''}`;
}

export function matchMeta(row: HomeMatchRow): string {
  const length = row.matchLength > 0 ? `to ${row.matchLength}` : 'money';
  const score = formatScore(row, '');
  return `${formatSavedDate(row.savedAt)} · ${length}${score === '' ? '' : ` · ${score}`}`;
}

/** The PR of a finished row, and, while an earlier version's figures are still to be worked out again, a mark of it. */
export function ratingsText(row: HomeMatchRow, figuresPending: boolean): string {
  return `PR ${formatFixed2(row.prBottom)} / ${formatFixed2(row.prTop)}${figuresPending ? ' · not yet worked out' : ''}`;
}

export function trendText(points: number): string {
  if (points === 0) return 'Play games against a bot to build your PR trend.';
  return `${points} graded ${points === 1 ? 'game' : 'games'} · lower PR is better.`;
}
