// The tutor card's texts: the heading by the decision's class, the cost, the played line and
// the mode labels.

import { classifyMove, type MoveClass } from '../analysis/figures/ratings';
import { formatSignedEquity } from '../analysis/figures/figures';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import { DecisionKind, PlayMode, TurnAction, modeRules } from '../game';
import { formatCubeErrorLabel } from '../host/format';

export const MODE_LABELS: Readonly<Record<PlayMode, string>> = Object.freeze({
  free: 'Free',
  tutor: 'Tutor',
  teaching: 'Teaching',
  coaching: 'Coaching',
  competition: 'Competition',
  ironMan: 'Iron Man',
});

export const MODE_DESCRIPTIONS: Readonly<Record<PlayMode, string>> = Object.freeze({
  free: 'Everything available — hints, live PR, errors as they happen.',
  tutor: 'Warns you after a bad decision and lets you take it back.',
  teaching: 'Shows the analysis before you continue. No taking it back.',
  coaching: "Like Teaching, but only what the choice cost — never the position's value.",
  competition: 'No help, no running PR. Errors wait until the game ends.',
  ironMan: 'Competition, and the match goes on your record whatever happens.',
});

export interface TutorCardText {
  heading: string;
  decisionClass: MoveClass;
  /** "−0.034", or null when nothing was lost. */
  cost: string | null;
  /** "You played 8/5 6/5 · +0.123" for a checker play found in the ranking, else null. */
  played: string | null;
}

export function tutorCardText(mode: PlayMode, decision: DecisionKind, analysis: TurnGrade, loss: number, cubeAction: TurnAction | null): TutorCardText {
  const decisionClass = classifyMove(loss);
  const cube = decision !== DecisionKind.CheckerPlay;
  const serious = decisionClass.label === 'Error' || decisionClass.label === 'Blunder';
  const heading = serious
    ? cube
      ? formatCubeErrorLabel(cubeAction ?? TurnAction.Normal)
      : decisionClass.label
    : cube
      ? 'Your cube decision'
      : 'Your play';
  const row = cube ? undefined : analysis.moveRows.find((candidate) => candidate.isPlayed);
  let played: string | null = null;
  if (row !== undefined) {
    const equity = analysis.moveRows.length > 0 && modeRules(mode).showsAbsoluteEquity ? ` · ${formatSignedEquity(row.equity)}` : '';
    played = `You played ${row.notation}${equity}`;
  }
  return { heading, decisionClass, cost: loss > 0 ? `−${loss.toFixed(3)}` : null, played };
}
