// What the Play screen's analysis panes show in each play mode: the scorecards with the running
// PR, the evaluation section (the panel, the hint before the opening roll, or the notice that the
// mode hides it), whether equities are absolute; and what the analysis controller is fed.

import { scorecardFigure, type ScorecardFigure } from '../analysis/figures/figures';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import type { AnalysisInput as ControllerInput } from '../analysis/runs/controller.svelte';
import { decidedPosition } from '../analysis/runs/comparison';
import type { PrPoint } from '../analysis/figures/metrics';
import { gameTotals, prProgressionWithCurrentGame, totalsWithCurrentGame } from '../analysis/figures/perspective';
import { type PlayMode, type PositionRecord, type TurnRecord, modeRules } from '../game';
import { MODE_LABELS } from './tutorCard';

export const EvaluationView = { Panel: 'panel', Blocked: 'blocked', Hidden: 'hidden' } as const;
export type EvaluationView = (typeof EvaluationView)[keyof typeof EvaluationView];

export const BLOCKED_HINT = "Roll to start — the opening isn't a cube decision yet.";
export const TUTOR_HELP_HINT = 'Includes tutor help — the unaided figure is on the match scorecard.';

export function hiddenText(mode: PlayMode): string {
  return `Hidden in ${MODE_LABELS[mode]}. Every move is still analysed and stored — you see it all when the game ends.`;
}

export interface PanelsInput {
  mode: PlayMode;
  /** The current game has a result. */
  hasResult: boolean;
  browsing: boolean;
  /** Both dice of the live position are rolled. */
  diceRolled: boolean;
  /** Turns logged in the current game. */
  turnsLogged: number;
  /** The grades of the shown log are shown (the mode shows errors, or the game is over). */
  gradesShown: boolean;
}

export interface PlayPanels {
  scorecards: boolean;
  evaluation: EvaluationView;
  /** The ranked moves under the move log: a mode without help lists them once the grades show. */
  ranking: boolean;
  /** The notice shown where the mode withholds the evaluation, else null. */
  hidden: string | null;
  showAbsoluteEquity: boolean;
  /** The win-chance chart: it tells the position's value, so a mode that hides it shows the chart once the game has a result. */
  winChances: boolean;
}

export function playPanels({ mode, hasResult, browsing, diceRolled, turnsLogged, gradesShown }: PanelsInput): PlayPanels {
  const rules = modeRules(mode);
  const evaluation = !rules.helpAvailable
    ? EvaluationView.Hidden
    : browsing || diceRolled || turnsLogged > 0
      ? EvaluationView.Panel
      : EvaluationView.Blocked;
  return {
    scorecards: rules.showsErrorsDuringGame || hasResult,
    evaluation,
    ranking: rules.helpAvailable || gradesShown,
    hidden: rules.helpAvailable ? null : hiddenText(mode),
    showAbsoluteEquity: rules.showsAbsoluteEquity,
    winChances: rules.showsAbsoluteEquity || hasResult,
  };
}

export interface GameLog {
  turns: readonly TurnRecord[];
  grades: readonly (TurnGrade | null)[];
}

export interface PlayScorecard {
  main: ScorecardFigure;
  /** The current game alone, once a game of the match is finished. */
  secondary: ScorecardFigure | undefined;
  hint: string | undefined;
  progression: PrPoint[];
}

/** The match so far (finished games and the current one) and the current game. */
export function playScorecard(finished: readonly GameLog[], current: GameLog, matchLength: number): PlayScorecard {
  const games = finished.map((game) => ({ turns: game.turns, evals: game.grades }));
  const tutored = [...finished, current].some((game) => game.turns.some((turn) => turn.firstAttempt !== undefined));
  return {
    main: scorecardFigure('Match', totalsWithCurrentGame(games, current.turns, current.grades, matchLength)),
    secondary: finished.length > 0 ? scorecardFigure('This game', gameTotals(current.turns, current.grades, matchLength)) : undefined,
    hint: tutored ? TUTOR_HELP_HINT : undefined,
    progression: prProgressionWithCurrentGame(games, current.turns, current.grades, matchLength),
  };
}

export interface AnalysisInput extends ControllerInput {
  position: PositionRecord;
}

/**
 * What the evaluation looks at: the browsed turn's position before, its play and its grade as
 * shown; live, the position the turn on the board started from, so that the checkers moved so
 * far neither change the position analysed nor clear its answers.
 */
export function analysisInput(browsed: TurnRecord | null, browsedGrade: TurnGrade | null, turnStart: PositionRecord | null, live: PositionRecord): AnalysisInput {
  if (browsed !== null) return { position: decidedPosition(browsed), notation: browsed.notation, grade: browsedGrade };
  return { position: turnStart ?? live, notation: null, grade: null };
}
