// Turn records with their grades made into grading turns, "as played" or "unaided" (from the
// player's first attempt where a tutor intervened), and the totals of games and matches built
// on them; also what the tutor's interventions saved.

import { DecisionKind, Side, type TurnRecord } from '../../game';
import { cubeEquities } from './cube';
import { isOpeningTurn } from './cubeTurns';
import { keptError } from './keptGrade';
import type { TurnGrade } from './turnGrade';
import { matchTotals, prProgression, type GradingTurn, type PrPoint, type SidesSummary } from './metrics';
import { BLUNDER_LOSS, ERROR_LOSS, atLeast } from './ratings';

export const Perspective = { AsPlayed: 'asPlayed', Unaided: 'unaided' } as const;
export type Perspective = (typeof Perspective)[keyof typeof Perspective];

export type MaybeGrade = TurnGrade | null | undefined;

/** One game's turns with the grades of its turns, by turn. */
export interface GradedGame {
  turns: readonly TurnRecord[];
  evals: readonly MaybeGrade[];
}

export interface ImprovementCounts {
  improved: number;
  blundersAvoided: number;
  errorsAvoided: number;
  equitySaved: number;
  unimproved: number;
}

/** What a tutor's first attempt lost, as the store keeps it: the same before a save and after. */
const firstAttemptLoss = (first: { equityLost: number }) => keptError(first.equityLost) ?? 0;

export function toGradingTurn(
  record: TurnRecord,
  grade: MaybeGrade,
  perspective: Perspective = Perspective.AsPlayed,
): GradingTurn {
  const first = perspective === Perspective.Unaided ? (record.firstAttempt ?? null) : null;
  const turn: GradingTurn = {
    player: record.player,
    action: record.action,
    cubeOwner: record.positionBefore.cubeOwner,
    checkerEquities: (grade?.moveRows ?? [])
      .map((row) => row.equity)
      .filter((equity): equity is number => equity !== null),
    checkerError: first?.decision === DecisionKind.CheckerPlay ? firstAttemptLoss(first) : (grade?.moveError ?? null),
    // A grade made before the opening roll had no cube decision may still carry an analysis.
    cube: grade?.cube && !isOpeningTurn(record) ? cubeEquities(grade.cube) : null,
  };
  if (first !== null && (first.decision === DecisionKind.Double || first.decision === DecisionKind.Take)) {
    turn.cubeErrorOverride = firstAttemptLoss(first);
  }
  return turn;
}

export function gradingTurnsOfGames(games: readonly GradedGame[], perspective: Perspective = Perspective.AsPlayed): GradingTurn[] {
  const turns: GradingTurn[] = [];
  for (const game of games) {
    game.turns.forEach((record, index) => {
      if (record.illegalEdit !== true) turns.push(toGradingTurn(record, game.evals[index], perspective));
    });
  }
  return turns;
}

function zipGames(games: readonly { turns: readonly TurnRecord[] }[], gradesByGame: readonly (readonly MaybeGrade[] | undefined)[]): GradedGame[] {
  return games.map((game, index) => ({ turns: game.turns, evals: gradesByGame[index] ?? [] }));
}

export function matchTotalsOf(
  games: readonly { turns: readonly TurnRecord[] }[],
  gradesByGame: readonly (readonly MaybeGrade[] | undefined)[],
  matchLength: number,
  perspective: Perspective = Perspective.AsPlayed,
): SidesSummary {
  return matchTotals(gradingTurnsOfGames(zipGames(games, gradesByGame), perspective), matchLength);
}

export function gameTotals(
  turns: readonly TurnRecord[],
  grades: readonly MaybeGrade[],
  matchLength: number,
  perspective: Perspective = Perspective.AsPlayed,
): SidesSummary {
  return matchTotals(gradingTurnsOfGames([{ turns, evals: grades }], perspective), matchLength);
}

export function totalsWithCurrentGame(
  finishedGames: readonly GradedGame[],
  currentTurns: readonly TurnRecord[],
  currentGrades: readonly MaybeGrade[],
  matchLength: number,
  perspective: Perspective = Perspective.AsPlayed,
): SidesSummary {
  const games = [...finishedGames, { turns: currentTurns, evals: currentGrades }];
  return matchTotals(gradingTurnsOfGames(games, perspective), matchLength);
}

export function matchPrProgression(
  games: readonly { turns: readonly TurnRecord[] }[],
  gradesByGame: readonly (readonly MaybeGrade[] | undefined)[],
  matchLength: number,
): PrPoint[] {
  return prProgression(gradingTurnsOfGames(zipGames(games, gradesByGame)), matchLength);
}

export function prProgressionWithCurrentGame(
  finishedGames: readonly GradedGame[],
  currentTurns: readonly TurnRecord[],
  currentGrades: readonly MaybeGrade[],
  matchLength: number,
): PrPoint[] {
  const games = [...finishedGames, { turns: currentTurns, evals: currentGrades }];
  return prProgression(gradingTurnsOfGames(games), matchLength);
}

/** The engine the grades were made with: the first checker-play grader named, else cube grader. */
export function gradingEngineLabel(gradesByGame: readonly (readonly MaybeGrade[] | undefined)[]): string {
  for (const grades of gradesByGame) {
    for (const grade of grades ?? []) {
      if (!grade) continue;
      if (grade.moveEngine !== '') return grade.moveEngine;
      if (grade.cubeEngine !== '') return grade.cubeEngine;
    }
  }
  return '';
}

/** The evaluation engine the grades were made with: the first checker-play grader's, else cube grader's; null when none. */
export function gradingEngineId(gradesByGame: readonly (readonly MaybeGrade[] | undefined)[]): number | null {
  for (const grades of gradesByGame) {
    for (const grade of grades ?? []) {
      if (!grade) continue;
      if (grade.moveEngineId !== null) return grade.moveEngineId;
      if (grade.cubeEngineId !== null) return grade.cubeEngineId;
    }
  }
  return null;
}

function noImprovements(): ImprovementCounts {
  return { improved: 0, blundersAvoided: 0, errorsAvoided: 0, equitySaved: 0, unimproved: 0 };
}

export function improvementCounts(
  games: readonly { turns: readonly TurnRecord[] }[],
  gradesByGame: readonly (readonly MaybeGrade[] | undefined)[],
): { bottom: ImprovementCounts; top: ImprovementCounts } {
  const counts = { bottom: noImprovements(), top: noImprovements() };
  zipGames(games, gradesByGame).forEach((game) => {
    game.turns.forEach((record, index) => {
      const first = record.firstAttempt;
      if (first === undefined || record.illegalEdit === true) return;
      const grade = game.evals[index];
      const final = (first.decision === DecisionKind.CheckerPlay ? grade?.moveError : grade?.cubeError) ?? 0;
      const lost = firstAttemptLoss(first);
      const saved = lost - final;
      const side = record.player === Side.Bottom ? counts.bottom : counts.top;
      if (saved <= 0) {
        side.unimproved++;
        return;
      }
      side.improved++;
      side.equitySaved += saved;
      if (atLeast(lost, BLUNDER_LOSS)) side.blundersAvoided++;
      else if (atLeast(lost, ERROR_LOSS)) side.errorsAvoided++;
    });
  });
  return counts;
}

export function hasImprovements(counts: ImprovementCounts): boolean {
  return counts.improved > 0 || counts.unimproved > 0;
}
