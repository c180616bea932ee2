// A stored match read back into the Play screen's state: the finished games with their results,
// the current game's log and live position with its cube state replayed (a pending offer, a
// taken cube, a dropped or finished game), and the bot found again by its seat or its name.

import { type BotOption } from '../analysis/engine/bots';
import type { EngineInfo } from '../host/commands';
import { evaluationEngineName } from '../analysis/engine/evaluationEngines';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import { formatLevelId } from '../analysis/engine/levels';
import {
  type GameResult,
  type MatchReview,
  type PositionRecord,
  Side,
  TurnAction,
  type TurnRecord,
  WinType,
  dropResult,
  gameResult,
  otherSide,
  scoreAfterGame,
  setDoubleOffered,
  takeDouble,
} from '../game';
import type { StoredDiceRecord } from '../game/diceRecord';
import type { Seat } from '../library/matchDocument';
import { freshGamePosition } from './matchFlow';

/** A game of the match that is over. */
export interface FinishedGame {
  turns: TurnRecord[];
  grades: (TurnGrade | null)[];
  result: GameResult | null;
  bottomScore: number;
  topScore: number;
  crawford: boolean;
}

export interface DoubleOffer {
  offerer: Side;
  position: PositionRecord;
}

export interface ResumedMatch {
  finished: FinishedGame[];
  crawfordPlayed: boolean;
  turns: TurnRecord[];
  grades: (TurnGrade | null)[];
  /** The live position; with no side on roll while the opening is pending. */
  position: PositionRecord;
  openingPending: boolean;
  offer: DoubleOffer | null;
  /** The current game's result when it had ended when it was saved. */
  result: GameResult | null;
  matchWinner: Side | null;
  firstName: string | null;
  secondName: string | null;
  bot: BotOption | null;
  /** The stored engine of the second seat, kept when its bot is not found. */
  secondEngineId: number | null;
  errorLine: string | null;
}

/** What a resume reads. */
export interface StoredMatch {
  review: MatchReview;
  evals: readonly (readonly (TurnGrade | null)[] | undefined)[];
  seats: readonly Seat[];
  /** A peer match's dice record, as stored. */
  diceTranscript?: StoredDiceRecord | null;
}

const WIN_TYPE_BY_MULTIPLE: readonly WinType[] = [WinType.Single, WinType.Single, WinType.Gammon, WinType.Backgammon];

/** The win type of a game worth `points` with the cube at `cube`: 3 or more backgammon, 2 gammon. */
export function winTypeOfPoints(points: number, cube: number): WinType {
  const multiple = Math.round(points / Math.max(1, cube));
  return WIN_TYPE_BY_MULTIPLE[Math.min(3, Math.max(1, multiple))]!;
}

const lastCube = (turns: readonly TurnRecord[]) => Math.max(1, turns[turns.length - 1]?.cubeValue ?? 1);

function storedResult(game: MatchReview['games'][number]): GameResult | null {
  if (game.winner === undefined || !(game.pointsWon > 0)) return null;
  return { winner: game.winner, points: game.pointsWon, winType: winTypeOfPoints(game.pointsWon, lastCube(game.turns)) };
}

/** The result of a game from the scores at its start and at the next game's start. */
export function inferredResult(game: MatchReview['games'][number], next: MatchReview['games'][number] | undefined): GameResult | null {
  const first = game.turns[0]?.positionBefore;
  const nextFirst = next?.turns[0]?.positionBefore;
  if (first === undefined || nextFirst === undefined) return null;
  const bottomRise = nextFirst.bottomScore - first.bottomScore;
  const topRise = nextFirst.topScore - first.topScore;
  if (bottomRise <= 0 && topRise <= 0) return null;
  const winner = bottomRise > topRise ? Side.Bottom : Side.Top;
  const points = Math.max(bottomRise, topRise);
  return { winner, points, winType: winTypeOfPoints(points, lastCube(game.turns)) };
}

/** The position at the start of a turn: the side on roll, dice to be rolled, no offer. */
function toRoll(position: PositionRecord, side: Side): PositionRecord {
  return { ...position, turn: side, dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false, isDoubleOffered: false } };
}

/** The match's scores after a game, or as they were when it has no result. */
function scoresAfter(position: PositionRecord, result: GameResult | null): { bottomScore: number; topScore: number } {
  if (result === null) return { bottomScore: position.bottomScore, topScore: position.topScore };
  const { bottomScore, topScore } = scoreAfterGame(position, result);
  return { bottomScore, topScore };
}

interface CurrentGame {
  position: PositionRecord;
  offer: DoubleOffer | null;
  result: GameResult | null;
}

/** The current game's state from its last records: trailing cube records are replayed on the offer. */
function currentGame(turns: readonly TurnRecord[], stored: GameResult | null): CurrentGame {
  const last = turns[turns.length - 1]!;
  const double = [...turns].reverse().find((turn) => turn.action === TurnAction.Double);
  const offerOf = (record: TurnRecord) => toRoll(record.positionBefore, record.player);
  if (last.action === TurnAction.Double) {
    const offer = offerOf(last);
    return { position: setDoubleOffered(offer, true), offer: { offerer: last.player, position: offer }, result: stored };
  }
  if (last.action === TurnAction.Take && double !== undefined) {
    return { position: takeDouble(offerOf(double), last.player), offer: null, result: stored };
  }
  if (last.action === TurnAction.Drop && double !== undefined) {
    const offer = offerOf(double);
    return { position: offer, offer: null, result: stored ?? dropResult(offer, double.player) };
  }
  const position = toRoll(last.positionAfter, otherSide(last.player));
  return { position, offer: null, result: stored ?? gameResult(last.positionAfter) };
}

/** The bot option a stored second seat names: by its evaluation engine, else by one of its labels. */
export function findBot(
  seats: readonly Seat[],
  secondName: string | null,
  bots: readonly BotOption[],
  engines: readonly EngineInfo[],
): BotOption | null {
  const engineId = seats.find((seat) => seat.sort_order === 1)?.engine_id ?? null;
  if (engineId !== null) {
    const byEngine = bots.find((bot) => bot.evaluationEngineId === engineId);
    if (byEngine) return byEngine;
  }
  if (!secondName) return null;
  return (
    bots.find((bot) => {
      const engineName = engines.find((engine) => engine.id === bot.engineId)?.name ?? '';
      const labels = [
        bot.name,
        bot.evaluationEngineId === null ? '' : evaluationEngineName(bot.evaluationEngineId),
        engineName === '' ? '' : `${engineName} · ${bot.levelId}`,
        engineName === '' ? '' : `${engineName} · ${formatLevelId(bot.levelId)}`,
      ];
      // A match stored while a bot was named by its level's display name alone.
      const levelAlone = engineName !== '' && bot.name === `${engineName} ${secondName}`;
      return levelAlone || labels.some((label) => label !== '' && label === secondName);
    }) ?? null
  );
}

export function notAmongBotsText(secondName: string | null): string {
  return `${secondName || 'the opponent'} is not among the running bots — resumed with both seats yours. Start it and reopen the match to play on against it.`;
}

/** The Play screen's state for a stored match; null for a match without games. */
export function resumeMatch(stored: StoredMatch, bots: readonly BotOption[], engines: readonly EngineInfo[]): ResumedMatch | null {
  const { review } = stored;
  const games = review.games;
  if (games.length === 0) return null;
  let crawfordPlayed = false;
  const finished = games.slice(0, -1).map((game, index): FinishedGame => {
    const crawford = game.turns[0]?.positionBefore.crawford === true;
    if (crawford) crawfordPlayed = true;
    const result = storedResult(game) ?? inferredResult(game, games[index + 1]);
    const lastAfter = game.turns[game.turns.length - 1]?.positionAfter;
    const scores = lastAfter ? scoresAfter(lastAfter, result) : { bottomScore: 0, topScore: 0 };
    return { turns: game.turns, grades: [...(stored.evals[index] ?? [])], result, ...scores, crawford };
  });
  const game = games[games.length - 1]!;
  const grades = game.turns.map((_, index) => stored.evals[games.length - 1]?.[index] ?? null);
  const firstName = review.player1 ?? null;
  const secondName = review.player2 ?? null;
  const bot = findBot(stored.seats, secondName, bots, engines);
  const resumed: ResumedMatch = {
    finished,
    crawfordPlayed,
    turns: game.turns,
    grades,
    position: emptyGamePosition(review.matchLength, finished, crawfordPlayed),
    openingPending: game.turns.length === 0,
    offer: null,
    result: null,
    matchWinner: null,
    firstName,
    secondName,
    bot,
    secondEngineId: stored.seats.find((seat) => seat.sort_order === 1)?.engine_id ?? null,
    errorLine: bot === null ? notAmongBotsText(secondName) : null,
  };
  if (game.turns.length === 0) return resumed;
  const current = currentGame(game.turns, storedResult(game));
  resumed.position = current.position;
  resumed.offer = current.offer;
  resumed.result = current.result;
  if (current.result !== null) {
    const score = scoreAfterGame(current.position, current.result);
    resumed.position = setDoubleOffered({ ...current.position, bottomScore: score.bottomScore, topScore: score.topScore }, false);
    resumed.matchWinner = score.matchWinner;
  }
  return resumed;
}

/** The start of a game without turns: the match length and the last finished game's end scores. */
function emptyGamePosition(matchLength: number, finished: readonly FinishedGame[], crawfordPlayed: boolean): PositionRecord {
  const previous = finished[finished.length - 1];
  const played = crawfordPlayed || previous?.crawford === true;
  return freshGamePosition(matchLength, previous?.bottomScore ?? 0, previous?.topScore ?? 0, played);
}
