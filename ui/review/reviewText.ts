// The Review screen's texts that depend on state: the library's heading and rows, the grading
// button and the status line under it.

import type { Graders } from '../analysis/engine/graders';
import { type MatchListRow, MatchSource } from '../library';
import { formatFixed2, formatScore } from '../host/format';

/**
 * The library's heading: how many matches it lists (`more` when the store holds further ones
 * it has not read yet), how many of them are graded wholly and in part, and how many played
 * matches still going it leaves to Play.
 */
export function libraryHeading(listed: readonly MatchListRow[], inPlay: number, more = false): string {
  const partly = listed.filter(partiallyGraded).length;
  const analysed = listed.filter((row) => row.prBottom !== null && row.prBottom !== undefined && !partiallyGraded(row)).length;
  let text = `Matches ${listed.length}${more ? '+' : ''} `;
  if (analysed > 0) text += `· ${analysed} analysed `;
  if (partly > 0) text += `· ${partly} partly analysed `;
  if (inPlay > 0) text += `· ${inPlay} still in progress — finish ${inPlay === 1 ? 'it' : 'them'} under Play to review`;
  return text.trimEnd();
}

export function rowNames(row: MatchListRow): string {
  return `${row.player1 ?? ''} vs ${row.player2 ?? ''}`;
}

export function rowDetails(row: MatchListRow): string {
  const length = row.matchLength > 0 ? `to ${row.matchLength}` : 'money';
  const games = `${row.games} ${row.games === 1 ? 'game' : 'games'}`;
  const parts = [formatScore(row), length, games];
  if (!row.finished) parts.push(unfinishedText(row));
  parts.push(gradingText(row));
  return parts.join(' · ');
}

/** A match listed before its end: an import whose file stops part way, a transcription not done. */
function unfinishedText(row: MatchListRow): string {
  if (row.games === 0) return 'unfinished';
  return row.source === MatchSource.Transcribed ? `unfinished: entered up to game ${row.games}` : `unfinished: the file ends in game ${row.games}`;
}

/**
 * This version's grading that left turns out (stopped, or an engine failed on them). An earlier
 * version's grading is not: the turns it left without ranked plays were not stored as such.
 */
function partiallyGraded(row: MatchListRow): boolean {
  return row.engineLabel !== '' && row.ungradedTurns > 0 && !row.earlierGrading;
}

function gradingText(row: MatchListRow): string {
  if (row.engineLabel === '') return 'not analysed';
  if (row.earlierGrading) {
    // Its figures are kept as stored where this version cannot count the decisions anew.
    return `${row.engineLabel} · graded by an earlier version${row.ungradedTurns > 0 ? ' · Re-analyze to count its decisions' : ''}`;
  }
  if (!partiallyGraded(row)) return row.engineLabel;
  const turns = row.ungradedTurns === 1 ? '1 turn' : `${row.ungradedTurns} turns`;
  return `${row.engineLabel} · partial: ${turns} not graded`;
}

export function rowRatings(row: MatchListRow): string {
  return `${formatFixed2(row.prBottom)} / ${formatFixed2(row.prTop)}`;
}

export function gradeButtonText(analyzing: boolean, done: number, total: number, graded: boolean): string {
  if (analyzing) return `Analyzing ${done}/${total}…`;
  return graded ? 'Re-analyze' : 'Analyze match';
}

export function gradeButtonTitle(graders: Graders | null): string {
  const name = graders?.move.name ?? '';
  return `Grade every move and cube decision of the whole match${name === '' ? '' : ` with ${name}`}`;
}

/** The line under the grading button: why it cannot grade, or where cube decisions are graded. */
export function gradingStatus(engineCount: number, graders: Graders | null, graderError: string | null, analyzing: boolean): string | null {
  if (graderError !== null && engineCount > 0) return graderError;
  if (engineCount === 0) return 'No engines configured to analyze with.';
  if (graders === null) return 'Resolving the grading engine…';
  if (analyzing) return null;
  const { move, cube } = graders;
  if (cube === null || (cube.engineId === move.engineId && cube.level === move.level)) return null;
  return cube.engineId === move.engineId ? `Cube decisions at ${cube.levelLabel}` : `Cube decisions by ${cube.name}`;
}

/**
 * What the grades lack: the turns an engine could not grade and those a stopped run did not
 * reach, and that grading again fills them.
 */
export function ungradedText(ungraded: { count: number; stopped: number }): string | null {
  if (ungraded.count === 0) return null;
  const turns = (count: number) => (count === 1 ? '1 turn' : `${count} turns`);
  const failed = ungraded.count - ungraded.stopped;
  const parts = [];
  if (failed > 0) parts.push(`${turns(failed)} could not be graded`);
  if (ungraded.stopped > 0) parts.push(`${failed > 0 ? ungraded.stopped : turns(ungraded.stopped)} not graded (stopped)`);
  const them = ungraded.count === 1 ? 'it' : 'them';
  return `${parts.join(' and ')}: the figures leave ${them} out. Analyze the match again to fill ${them}.`;
}

/** Said of the grades of a run stopped over another grader's grading, which are not shown. */
export function stoppedGradingText(graderName: string): string {
  return `The grades the stopped run made with ${graderName} are a grading of their own, not shown.`;
}

/** What an open match graded by an earlier version says of it: whether its decisions are counted. */
export function earlierGradingText(decisionsCounted: boolean): string {
  return decisionsCounted ? 'Graded by an earlier version' : 'Graded by an earlier version · Re-analyze to count its decisions';
}
