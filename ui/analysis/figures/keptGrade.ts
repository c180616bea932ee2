// A grade in the form the match store keeps it: errors in whole millipoints, equities and
// chances in five decimals, only the ranked plays and cube answer the store can hold. Grades take this form as
// soon as they are made and again when a stored match is read back, so the figures a player
// sees right after grading are those of the saved match's list row and of the match reopened:
// an error of 19.97 millipoints is 20 in all three, never an error in one and not in another.
// The store knows a grader by its evaluation engine alone, so a grader in the engine table is
// named as the table names it.

import { type TurnRecord } from '../../game';
import type { CubeAnalysis } from '../engine/engines';
import { evaluationEngineName } from '../engine/evaluationEngines';
import { numberOf } from '../engine/shape';
import { cubeActionError } from './cube';
import { isCubeAnswer, isOpeningTurn } from './cubeTurns';
import type { MoveRow, TurnGrade } from './turnGrade';

/** An equity error as the store keeps it: its absolute value in thousandths, rounded. */
export function toMillipoints(error: number | null | undefined): number | null {
  return typeof error === 'number' && Number.isFinite(error) ? Math.round(Math.abs(error) * 1000) : null;
}

export function fromMillipoints(value: unknown): number | null {
  const millipoints = numberOf(value);
  return millipoints === null ? null : millipoints / 1000;
}

/** An error as reading it back from the store gives it. */
export const keptError = (error: number | null | undefined): number | null => fromMillipoints(toMillipoints(error));

/** An equity or a chance as the store's five-decimal columns keep it. */
export const keptEquity = (value: number): number => Math.round(value * 100_000) / 100_000;

/** Whether a ranked play has what the store needs to keep it. */
const isStorable = (row: MoveRow) => row.rank !== null && row.equity !== null && row.errorVsBest !== null;

const keptEquityOrNull = (value: number | null) => (value === null ? null : keptEquity(value));

/**
 * The ranked plays as reading them back gives them. The store keeps a grade under its engine's
 * row of the engine table: a grader outside it has nothing stored, and its plays are only
 * rounded. A stored play's missing chance is kept as 0.
 */
function keptRows(turn: TurnRecord, grade: TurnGrade): MoveRow[] {
  const stored = grade.moveEngineId !== null;
  if (stored && !(turn.die1 > 0 && turn.die2 > 0)) return [];
  const chance = (value: number | null) => (stored ? keptEquity(value ?? 0) : keptEquityOrNull(value));
  return grade.moveRows
    .filter((row) => !stored || isStorable(row))
    .map((row) => ({
      ...row,
      equity: keptEquityOrNull(row.equity),
      errorVsBest: keptEquityOrNull(row.errorVsBest),
      winProb: chance(row.winProb),
      winGammon: chance(row.winGammon),
      winBackgammon: chance(row.winBackgammon),
      loseGammon: chance(row.loseGammon),
      loseBackgammon: chance(row.loseBackgammon),
    }));
}

/**
 * The cube analysis as reading it back gives it; likewise only rounded when nothing is stored.
 * Stored, a missing no-double equity or advice reads as 0 and a missing gain as the difference
 * of the equities kept, as the store keeps it.
 */
function keptCube(grade: TurnGrade): CubeAnalysis | null {
  const cube = grade.cube;
  if (cube === null) return null;
  const stored = grade.moveEngineId !== null || grade.cubeEngineId !== null;
  const kept = {
    ...cube,
    NoDoubleEquity: keptEquityOrNull(cube.NoDoubleEquity),
    TakeEquity: keptEquityOrNull(cube.TakeEquity),
    DropEquity: keptEquityOrNull(cube.DropEquity),
    DoubleTakeGain: keptEquityOrNull(cube.DoubleTakeGain),
    DoubleDropGain: keptEquityOrNull(cube.DoubleDropGain),
    OurWinProb: keptEquityOrNull(cube.OurWinProb),
    OurGammonProb: keptEquityOrNull(cube.OurGammonProb),
    OurBackgammonProb: keptEquityOrNull(cube.OurBackgammonProb),
    OppWinProb: keptEquityOrNull(cube.OppWinProb),
    OppGammonProb: keptEquityOrNull(cube.OppGammonProb),
    OppBackgammonProb: keptEquityOrNull(cube.OppBackgammonProb),
  };
  if (!stored) return kept;
  if (grade.cubeEngineId === null || kept.TakeEquity === null || kept.DropEquity === null) return null;
  const noDouble = kept.NoDoubleEquity ?? 0;
  return {
    ...kept,
    NoDoubleEquity: noDouble,
    DoubleTakeGain: kept.DoubleTakeGain ?? keptEquity(kept.TakeEquity - noDouble),
    DoubleDropGain: kept.DoubleDropGain ?? keptEquity(kept.DropEquity - noDouble),
    RecommendedAction: kept.RecommendedAction ?? 0,
    TooGoodToDouble: kept.TooGoodToDouble === true,
  };
}

/**
 * The cube error of a turn whose cube analysis is `cube`. The turn played with the opening roll
 * made no cube decision. An answer to a double is worth what the doubler's analysis, which the
 * grade carries, says of it, worked out from the analysis as kept: so an answer stored by an
 * earlier grading against another position reads back graded as it is graded now.
 */
function keptCubeError(turn: TurnRecord, grade: TurnGrade, cube: CubeAnalysis | null): number | null {
  if (isOpeningTurn(turn)) return null;
  if (isCubeAnswer(turn)) return cube === null ? null : keptError(cubeActionError(cube, turn.action));
  return keptError(grade.cubeError);
}

/** The name the store gives an engine: the engine table's, else the grader's own. */
const keptName = (name: string, engineId: number | null) => evaluationEngineName(engineId) || name;

/** The grade of `turn` as the store keeps it; a grade already in that form is returned as it is. */
export function keptGrade(turn: TurnRecord, grade: TurnGrade): TurnGrade {
  const cube = isOpeningTurn(turn) ? null : keptCube(grade);
  return {
    ...grade,
    moveEngine: keptName(grade.moveEngine, grade.moveEngineId),
    cubeEngine: grade.cubeEngine === '' ? '' : keptName(grade.cubeEngine, grade.cubeEngineId),
    moveRows: keptRows(turn, grade),
    moveError: keptError(grade.moveError),
    cube,
    cubeError: keptCubeError(turn, grade, cube),
  };
}
