// The turns a grading left without the grade they ask for: a play without its ranked plays (an
// engine that failed on it, or a grading that stopped), or a part an engine could not answer.
// Grading the match again fills them.

import type { TurnRecord } from '../../game/turns';
import type { TurnGrade } from './turnGrade';

type MaybeGrade = TurnGrade | null | undefined;

export function isUngraded(turn: TurnRecord, grade: MaybeGrade): boolean {
  if (turn.illegalEdit === true) return false;
  if (grade?.failure) return true;
  const played = turn.die1 > 0 && turn.die2 > 0 && turn.notation.trim() !== '';
  return played && (grade?.moveRows.length ?? 0) === 0;
}

export interface UngradedTurns {
  count: number;
  /** The first failure an engine gave, when the grades still carry it. */
  failure: string | null;
}

export function ungradedTurns(
  games: readonly { turns: readonly TurnRecord[] }[],
  gradesByGame: readonly (readonly MaybeGrade[] | undefined)[],
): UngradedTurns {
  let count = 0;
  let failure: string | null = null;
  games.forEach((game, at) => {
    game.turns.forEach((turn, index) => {
      const grade = gradesByGame[at]?.[index];
      if (!isUngraded(turn, grade)) return;
      count++;
      failure ??= grade?.failure ?? null;
    });
  });
  return { count, failure };
}
