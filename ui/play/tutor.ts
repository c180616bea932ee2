// When the tutor looks at a decision and when it stops the player: coverage by play mode, help
// scope and grader, the warning by warn level, and the four checkpoints' own conditions.

import { cubeEquities } from '../analysis/figures/cube';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import { isCheckerDecision, isTrivialCube } from '../analysis/figures/metrics';
import {
  DecisionKind,
  HelpScope,
  Interruption,
  PlayMode,
  WarnThreshold,
  helpCovers,
  modeRules,
  shouldWarn,
} from '../game';

export interface TutorSettings {
  mode: PlayMode;
  warn: WarnThreshold;
  scope: HelpScope;
}

export const DEFAULT_TUTOR: Readonly<TutorSettings> = Object.freeze({
  mode: PlayMode.Free,
  warn: WarnThreshold.Error,
  scope: HelpScope.All,
});

export function tutorCovers(settings: TutorSettings, decision: DecisionKind, hasMoveGrader: boolean): boolean {
  return modeRules(settings.mode).interruption !== Interruption.None && helpCovers(settings.scope, decision) && hasMoveGrader;
}

export function tutorWarns(settings: TutorSettings, loss: number | null | undefined): boolean {
  if (modeRules(settings.mode).interruption === Interruption.Always) return true;
  return shouldWarn(settings.mode, settings.warn, loss);
}

/** A finalized checker play stops for the card: a real choice among the ranked plays, and a warning. */
export function checkerPlayStops(settings: TutorSettings, grade: TurnGrade | null): boolean {
  if (grade === null) return false;
  const equities = grade.moveRows.map((row) => row.equity).filter((equity): equity is number => typeof equity === 'number');
  if (equities.length !== grade.moveRows.length || !isCheckerDecision(equities)) return false;
  return tutorWarns(settings, grade.moveError ?? 0);
}

/** A roll by a player who could have doubled stops for the card: a cube decision that is not trivial, and a warning. */
export function missedDoubleStops(settings: TutorSettings, grade: TurnGrade | null): boolean {
  const equities = grade?.cube ? cubeEquities(grade.cube) : null;
  if (grade === null || equities === null || isTrivialCube(equities)) return false;
  return tutorWarns(settings, grade.cubeError ?? 0);
}

/** An offered, taken or dropped double stops for the card: a cube analysis, and a warning. */
export function cubeActionStops(settings: TutorSettings, grade: TurnGrade | null): boolean {
  if (grade === null || grade.cube === null) return false;
  return tutorWarns(settings, grade.cubeError ?? 0);
}

/** The equity a decision gave up, as the card and the first attempt record it. */
export function lossOf(grade: TurnGrade, decision: DecisionKind): number {
  const loss = decision === DecisionKind.CheckerPlay ? grade.moveError : grade.cubeError;
  return typeof loss === 'number' && Number.isFinite(loss) ? Math.abs(loss) : 0;
}
