// A graded turn as plain data: the ranked plays with the played one marked, the cube's
// verdict and what each part cost, and the sizes read from it.

import type { TurnAction } from '../../game/turns';
import type { CubeAnalysis } from '../engine/engines';

export interface MoveRow {
  rank: number | null;
  notation: string;
  equity: number | null;
  errorVsBest: number | null;
  winProb: number | null;
  winGammon: number | null;
  winBackgammon: number | null;
  loseGammon: number | null;
  loseBackgammon: number | null;
  /** The played notation and this alternative reach the same board. */
  isPlayed: boolean;
  isSelected: boolean;
  /** The plies the engine looked at this play with, where that is not the grading level's. */
  plyDepth?: number;
}

export interface TurnGrade {
  moveRows: MoveRow[];
  /** Equity given up by the played alternative; null when not found or not graded. */
  moveError: number | null;
  moveEngine: string;
  moveEngineId: number | null;
  cube: CubeAnalysis | null;
  cubeError: number | null;
  /** Empty when there is no cube grader. */
  cubeEngine: string;
  cubeEngineId: number | null;
  cubeAction: TurnAction;
  /** Why a part could not be graded. */
  failure: string | null;
}

export function gradeErrors(grade: TurnGrade | null | undefined): { move: number | null; cube: number | null } {
  return { move: grade?.moveError ?? null, cube: grade?.cubeError ?? null };
}

/** The larger size of the two errors that are present, or null. */
export function worstError(errors: { move: number | null; cube: number | null } | null | undefined): number | null {
  const present = [errors?.move, errors?.cube].filter((error): error is number => typeof error === 'number');
  return present.length === 0 ? null : Math.max(...present.map(Math.abs));
}
