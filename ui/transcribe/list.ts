// The landing's lists of transcriptions: those in progress and those finished, with the texts
// of each row and of the question asked before one is deleted.

import type { MatchListRow } from '../library/matchList';
import { MatchSource } from '../library/matchSource';
import { formatFixed2, formatSavedDate, formatScore } from '../host/format';

export interface TranscriptionLists {
  inProgress: MatchListRow[];
  finished: MatchListRow[];
}

export function transcriptionLists(rows: readonly MatchListRow[]): TranscriptionLists {
  const own = rows.filter((row) => row.source === MatchSource.Transcribed);
  return { inProgress: own.filter((row) => !row.finished), finished: own.filter((row) => row.finished) };
}

const games = (count: number) => `${count} ${count === 1 ? 'game' : 'games'}`;

export function rowNames(row: MatchListRow): string {
  return `${row.player1 ?? ''} vs ${row.player2 ?? ''}`;
}

export function rowDetail(row: MatchListRow): string {
  const score = formatScore(row, '');
  const parts = [formatSavedDate(row.savedAt), row.matchLength > 0 ? `to ${row.matchLength}` : 'to money'];
  if (score !== '') parts.push(score);
  parts.push(row.finished ? `PR ${formatFixed2(row.prBottom)} / ${formatFixed2(row.prTop)}` : games(row.games));
  return parts.join(' · ');
}

export function deleteQuestion(row: MatchListRow): string {
  return `The transcription of ${rowNames(row)} (${games(row.games)}) will be removed from your archive, with every move recorded in it. This cannot be undone.`;
}
