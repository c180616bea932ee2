// A graded turn as plain data: the ranked plays with the played one marked, the cube's
// verdict and what each part cost, and the sizes read from it.

import { type BoardSlots, type Side, type TurnAction, chainedNotation, parsePlayNotation, playResultKey } from '../../game';
import type { CubeAnalysis, MoveAlternative } from '../engine/engines';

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

/** The board a notation leads to, or null when it names no play. */
export function notationResultKey(points: BoardSlots, side: Side, notation: string): string | null {
  const pairs = parsePlayNotation(notation).map((move) => [move.from, move.to] as const);
  return pairs.length === 0 ? null : playResultKey(points, side, pairs);
}

/**
 * Tells the plays that are the played one: those that leave the same board, however the moves
 * are ordered, split or spelled ("24/23 13/11" is "13/11 24/23"; "24/16" is "24/20 20/16").
 * Nothing is the play when the played notation names none.
 */
export function playedPlayTest(points: BoardSlots, side: Side, playedNotation: string | null): (notation: string) => boolean {
  const playedKey = playedNotation === null ? null : notationResultKey(points, side, playedNotation);
  return (notation) => playedKey !== null && notationResultKey(points, side, notation) === playedKey;
}

/** The play one checker at a time; the engine's own text, tidied, when that cannot be made. */
export function shownNotation(points: BoardSlots, side: Side, notation: string): string {
  const chained = chainedNotation(points, side, notation);
  return chained !== '' ? chained : notation.replace(/\s+/g, ' ').trim();
}

/** The rows of an engine's ranked plays on the board of the side on roll, in rank order. */
export function moveRowsOf(
  points: BoardSlots,
  side: Side,
  alternatives: readonly MoveAlternative[],
  playedNotation: string | null,
  selectedIndex = -1,
): MoveRow[] {
  const isPlayed = playedPlayTest(points, side, playedNotation);
  const ranked = alternatives
    .map((alternative, index) => ({ alternative, index }))
    .sort((a, b) => (a.alternative.Rank ?? Infinity) - (b.alternative.Rank ?? Infinity) || a.index - b.index)
    .map(({ alternative }) => alternative);
  return ranked.map((alternative, index) => ({
    rank: alternative.Rank,
    notation: shownNotation(points, side, alternative.MoveNotation),
    equity: alternative.Equity,
    errorVsBest: alternative.ErrorVsBest,
    winProb: alternative.WinProb,
    winGammon: alternative.WinGammon,
    winBackgammon: alternative.WinBackgammon,
    loseGammon: alternative.LoseGammon,
    loseBackgammon: alternative.LoseBackgammon,
    isPlayed: isPlayed(alternative.MoveNotation),
    isSelected: index === selectedIndex,
  }));
}

export function gradeErrors(grade: TurnGrade | null | undefined): { move: number | null; cube: number | null } {
  return { move: grade?.moveError ?? null, cube: grade?.cubeError ?? null };
}

/** The larger size of the two errors that are present, or null. */
export function worstError(errors: { move: number | null; cube: number | null } | null | undefined): number | null {
  const present = [errors?.move, errors?.cube].filter((error): error is number => typeof error === 'number');
  return present.length === 0 ? null : Math.max(...present.map(Math.abs));
}
