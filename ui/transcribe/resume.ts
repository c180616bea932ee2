// Reopening a stored transcription: its finished games, and the current game continued from
// its last turn. A game that had already ended keeps its result, so nothing more can be
// entered in it until the next game starts; a double left unanswered is still awaiting its
// answer; a taken cube stays with the taker.

import type { TurnGrade } from '../analysis/figures/turnGrade';
import {
  type GameResult,
  type MatchReview,
  type PositionRecord,
  type ReviewGame,
  Turn,
  TurnAction,
  WinType,
  gameResult,
  isCrawfordGame,
  newLiveBoard,
  otherSide,
  setDoubleOffered,
  winTypeFromPoints,
} from '../game';
import { type EntryMachine, type FinishedGame, endGame, gameStartPosition, startedMachine } from './transcriptionMachine';

export const NO_TURNS_TEXT = 'That transcription has no turns recorded yet.';

/**
 * The stored result of a game: its winner and points, the cube after its last turn for the kind
 * of win. A dropped double is a single game whatever the replayed cube says: the replay moves the
 * cube at the offer, so after a drop it shows the value that was refused.
 */
export function storedResult(game: ReviewGame): GameResult | null {
  if (game.winner === undefined || !(game.pointsWon > 0)) return null;
  const last = game.turns[game.turns.length - 1];
  const winType = last?.action === TurnAction.Drop ? WinType.Single : winTypeFromPoints(game.pointsWon, last?.cubeValue ?? 1);
  return { winner: game.winner, winType, points: game.pointsWon };
}

function capped(score: number, matchLength: number): number {
  return matchLength > 0 ? Math.min(score, matchLength) : score;
}

/** The scores after the finished games, each capped at the length in a match. */
function scoresAfter(games: readonly FinishedGame[], matchLength: number): { bottom: number; top: number } {
  let bottom = 0;
  let top = 0;
  for (const game of games) {
    if (game.result === null) continue;
    if (game.result.winner === 'bottom') bottom = capped(bottom + game.result.points, matchLength);
    else top = capped(top + game.result.points, matchLength);
  }
  return { bottom, top };
}

function toRoll(position: PositionRecord, turn: Turn): PositionRecord {
  return { ...position, turn, dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false, isDoubleOffered: false } };
}

const otherTurn = (player: 'bottom' | 'top') => (otherSide(player) === 'bottom' ? Turn.Bottom : Turn.Top);

/** The live state of a reopened transcription, or the landing's message when it holds no game. */
export function resumedMachine(review: MatchReview, evals: readonly (readonly (TurnGrade | null)[] | undefined)[]): EntryMachine | string {
  const games = review.games;
  const current = games[games.length - 1];
  if (current === undefined) return NO_TURNS_TEXT;
  const finishedGames: FinishedGame[] = games.slice(0, -1).map((game, index) => ({
    turns: game.turns,
    grades: gradesFor(game, evals[index]),
    result: storedResult(game),
  }));
  const turns = current.turns;
  const grades = gradesFor(current, evals[games.length - 1]);
  const last = turns[turns.length - 1];
  const base = { finishedGames, turns, grades };

  if (last === undefined) {
    const scores = scoresAfter(finishedGames, review.matchLength);
    const crawfordPlayed = finishedGames.some((game) => game.turns[0]?.positionBefore.crawford === true);
    const crawford = isCrawfordGame(review.matchLength, scores.bottom, scores.top, crawfordPlayed);
    return { ...startedMachine(gameStartPosition(review.matchLength, scores.bottom, scores.top, crawford)), ...base };
  }

  if (last.action === TurnAction.Double) {
    const before = last.positionBefore;
    return { ...startedMachine(before), ...base, board: newLiveBoard(setDoubleOffered(before, true)), doubler: last.player, doublePosition: before };
  }

  // A take leaves the cube with the taker at its new value, whatever the stored position says.
  const after = last.action === TurnAction.Take ? { ...last.positionAfter, cubeValue: last.cubeValue, cubeOwner: last.cubeOwner } : last.positionAfter;
  const next = toRoll(after, otherTurn(last.player));
  const machine: EntryMachine = { ...startedMachine(next), ...base };
  const result = storedResult(current) ?? (last.action === TurnAction.Normal ? gameResult(last.positionAfter) : null);
  // A finished game keeps its result: its final position, the score after it, nothing more to enter.
  return result === null ? machine : { ...endGame({ ...machine, board: newLiveBoard(after) }, result), endedUtc: null };
}

function gradesFor(game: ReviewGame, stored: readonly (TurnGrade | null)[] | undefined): (TurnGrade | null)[] {
  return game.turns.map((_, index) => stored?.[index] ?? null);
}
