// An engine's ranked plays read on the board they were asked for: the played one told by the
// board it leaves, and each written one checker at a time. Apart from the grade's plain data,
// which the charts read, since this needs the game's rules.

import type { BoardSlots, Side } from '../../game/board';
import { parsePlayNotation } from '../../game/notation';
import { playResultKey } from '../../game/plays';
import { chainedNotation } from '../../game/replay';
import type { MoveAlternative, PositionEvaluation } from '../engine/engines';
import type { MoveRow } from './turnGrade';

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

/** An engine's plays in rank order, those without a rank last, in the engine's order. */
export function rankedAlternatives(alternatives: readonly MoveAlternative[]): MoveAlternative[] {
  return alternatives
    .map((alternative, index) => ({ alternative, index }))
    .sort((a, b) => (a.alternative.Rank ?? Infinity) - (b.alternative.Rank ?? Infinity) || a.index - b.index)
    .map(({ alternative }) => alternative);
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
  return rankedAlternatives(alternatives).map((alternative, index) => ({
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

/**
 * Whether a play's figures may come from a shallower look than the best play's: an engine may
 * rank every play cheaply and look deeper only at the first few, so that the error of a play
 * ranked low would set a shallow figure against a deep one. Only the engine's word that both
 * were looked at equally deeply settles it; the best play itself is the measure.
 */
export function mayBeShallowerThanBest(best: MoveAlternative, play: MoveAlternative): boolean {
  return play !== best && (best.PlyDepth === null || play.PlyDepth !== best.PlyDepth);
}

/**
 * Whether a play's figures may come from a shallower look than the level asks: the engine says
 * nothing of its depth, or says it looked less deeply (where its filter keeps no play for the
 * deeper look, every play, the best among them, comes shallow). A play that states a depth is
 * taken at its word when the level states none to compare it with.
 */
export function mayBeShallowerThanLevel(play: MoveAlternative, levelDepth: number | null): boolean {
  return play.PlyDepth === null || (levelDepth !== null && play.PlyDepth < levelDepth);
}

/**
 * The plays in the order to show them: those looked at most deeply first, each depth's in the
 * order the engine ranked them, since figures of different depths do not compare. `depths` are
 * the plies each row was looked at with, in the engine's counting (null where it does not say,
 * taken as the level's, or as the deepest when the level states none); a row whose depth is known and is not the level's carries it, so that
 * it can be told apart.
 */
export function rankedByDepth(rows: readonly MoveRow[], depths: readonly (number | null)[], levelDepth: number | null): MoveRow[] {
  const depthAt = (index: number) => depths[index] ?? levelDepth ?? Infinity;
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => depthAt(b.index) - depthAt(a.index) || a.index - b.index)
    .map(({ row, index }) => {
      const depth = depths[index] ?? null;
      return depth !== null && levelDepth !== null && depth !== levelDepth ? { ...row, plyDepth: depth } : row;
    });
}

/** A row's figures as those of the position it leads to, evaluated for the opponent on roll. */
function rowAfter(row: MoveRow, after: PositionEvaluation, equity: number): MoveRow {
  const flipped = (chance: number | null) => (chance === null ? null : 1 - chance);
  return {
    ...row,
    equity,
    winProb: flipped(after.WinProb),
    winGammon: after.LoseGammon,
    winBackgammon: after.LoseBackgammon,
    loseGammon: after.WinGammon,
    loseBackgammon: after.WinBackgammon,
  };
}

/** The mover's equity of a position evaluated for the opponent: cubeful, else cubeless. */
function moverEquity(after: PositionEvaluation): number | null {
  const opponent = after.CubefulEquity ?? after.Equity;
  return opponent === null ? null : -opponent;
}

/**
 * The rows with the played one's figures replaced by those of the position it leads to, as the
 * engine evaluated it for the opponent, now on roll: its equity and chances turned to the
 * mover's side, and its error against the best row's equity; with `bestAfter`, the best row's
 * figures are replaced the same way first, so that both sides of the error come from one depth.
 * The cubeful equity is the one a ranked play's equity is set against (the opponent's cube turn
 * follows the play); the cubeless one stands in when an engine gives no other. Unchanged when a
 * figure needed is missing.
 */
export function withPlayedPlayEvaluated(rows: readonly MoveRow[], after: PositionEvaluation, bestAfter: PositionEvaluation | null = null): MoveRow[] {
  const bestEquity = bestAfter === null ? (rows[0]?.equity ?? null) : moverEquity(bestAfter);
  const playedEquity = moverEquity(after);
  if (bestEquity === null || playedEquity === null || rows.length === 0) return [...rows];
  return rows.map((row, index) => {
    if (row.isPlayed) return { ...rowAfter(row, after, playedEquity), errorVsBest: Math.max(0, bestEquity - playedEquity) };
    if (index === 0 && bestAfter !== null) return { ...rowAfter(row, bestAfter, bestEquity), errorVsBest: 0 };
    return row;
  });
}
