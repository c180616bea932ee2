// The Review screen's texts that depend on state: the library's heading and rows, the grading
// button and the status line under it.

import type { Graders } from '../analysis/engine/graders';
import type { MatchListRow } from '../library';
import { formatFixed2, formatScore } from '../host/format';

export function libraryHeading(finished: readonly MatchListRow[], unfinished: number): string {
  const analysed = finished.filter((row) => row.prBottom !== null && row.prBottom !== undefined).length;
  let text = `Finished matches ${finished.length} `;
  if (analysed > 0) text += `· ${analysed} analysed `;
  if (unfinished > 0) text += `· ${unfinished} still in progress — finish ${unfinished === 1 ? 'it' : 'them'} under Play to review`;
  return text.trimEnd();
}

export function rowNames(row: MatchListRow): string {
  return `${row.player1 ?? ''} vs ${row.player2 ?? ''}`;
}

export function rowDetails(row: MatchListRow): string {
  const length = row.matchLength > 0 ? `to ${row.matchLength}` : 'money';
  const games = `${row.games} ${row.games === 1 ? 'game' : 'games'}`;
  const graded = row.engineLabel === '' ? 'not analysed' : row.engineLabel + partialGrading(row.ungradedTurns);
  return `${formatScore(row)} · ${length} · ${games} · ${graded}`;
}

/** A grading that left turns out (stopped, or an engine failed on them): its figures are partial. */
function partialGrading(ungraded: number): string {
  if (ungraded === 0) return '';
  return ` · partial: ${ungraded === 1 ? '1 turn' : `${ungraded} turns`} not graded`;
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
