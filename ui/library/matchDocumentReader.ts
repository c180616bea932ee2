// Reading a stored match document back into a review with its grades, its stored totals and
// its dice record. The document comes from the store, so reading trusts nothing in it: a row or
// field that does not hold up is left out, never guessed.

import {
  type BoardSlots,
  type PlayerIndex,
  decodePositionBoard,
  flipBoard,
  type DecisionKind,
  type MatchReview,
  type ParsedGame,
  type ParsedMatch,
  type ParsedTurn,
  type ReplayRefusal,
  Side,
  type Steps,
  type StoredDiceRecord,
  decisionKindFromCode,
  positionToIds,
  replayMatchSteps,
  runSteps,
  type TurnRecord,
} from '../game';
import type { CubeAnalysis } from '../analysis/engine/engines';
import { evaluationEngineName } from '../analysis/engine/evaluationEngines';
import { doublerPosition, isCubeAnswer, isOpeningTurn } from '../analysis/figures/cubeTurns';
import { fromMillipoints, keptGrade } from '../analysis/figures/keptGrade';
import { playedPlayTest } from '../analysis/figures/rankedPlays';
import type { MoveRow, TurnGrade } from '../analysis/figures/turnGrade';
import {
  booleanOf,
  listOf,
  numberOf,
  objectOf,
  textOf,
  type JsonObject,
} from '../analysis/engine/shape';
import { uiLogger } from '../host/logger';
import { type MatchDocumentInput, type Seat, type TurnGrades, cubeActionFromCode, defaultSeats } from './matchDocument';
import { type MatchSource, readMatchSource } from './matchSource';

export interface StoredSideTotals {
  side: Side;
  pr: number | null;
  errorRate: number | null;
  prChequer: number | null;
  prCube: number | null;
  blunders: number;
  errors: number;
  chequerError: number;
  chequerDecisions: number;
  cubeError: number;
  cubeDecisions: number;
  totalError: number;
  totalDecisions: number;
}

/** Turns a stored dice record into what the caller works with; throws when it is unreadable. */
export type DiceRecordReader<T> = (record: StoredDiceRecord, matchId: string) => T;

export interface ReadMatch<T> {
  id: string;
  review: MatchReview;
  evals: TurnGrades[];
  stats: { bottom: StoredSideTotals; top: StoredSideTotals };
  /** The label of the engine whose grading is shown; empty when none. */
  engineLabel: string;
  seats: Seat[];
  source: MatchSource | null;
  /** When the match ended, as the store wrote it; null while it is unfinished. */
  endedUtc: string | null;
  /** Its grades were made by an earlier version of the program, and not since by this one. */
  gradedByEarlierVersion: boolean;
  diceTranscript: T | null;
  diceTranscriptError: string | null;
  /** Games whose stored moves could not be replayed, and so are not in the review. */
  refused: ReplayRefusal[];
}

export const DICE_RECORD_UNREADABLE = 'the stored dice record for this match could not be read';

/**
 * Why a match read with games left out is not written back: a save stores the games it holds
 * and removes the others, so `action` (what would save it) would lose the games the page could
 * not read. Null when every game was read.
 */
export function unreadGamesRefusal(read: { refused: readonly ReplayRefusal[] }, action: string): string | null {
  const numbers = read.refused.map((refusal) => refusal.gameNumber);
  if (numbers.length === 0) return null;
  const named = numbers.length === 1 ? `Game ${numbers[0]}` : `Games ${numbers.slice(0, -1).join(', ')} and ${numbers.at(-1)}`;
  return `${named} could not be read, and ${action} would remove ${numbers.length === 1 ? 'it' : 'them'} from your archive.`;
}

/** Rows looked at between pauses: a long match has a few hundred thousand. */
const ROWS_PER_STEP = 5_000;

/** The objects of one of the document's lists, in steps: a long match has a few hundred thousand. */
function* rowsInSteps(doc: JsonObject, key: string): Steps<JsonObject[]> {
  const list = listOf(doc[key]);
  const found: JsonObject[] = [];
  for (let index = 0; index < list.length; index++) {
    const row = objectOf(list[index]);
    if (row !== null) found.push(row);
    if (index % ROWS_PER_STEP === ROWS_PER_STEP - 1) yield;
  }
  return found;
}

function rows(doc: JsonObject, key: string): JsonObject[] {
  return runSteps(rowsInSteps(doc, key));
}

function whole(value: unknown): number | null {
  const number = numberOf(value);
  return number !== null && Number.isInteger(number) ? number : null;
}

/** The engine whose stored grading is newest: the greatest evaluation time, then the larger id. */
function chosenEngine(evaluations: readonly JsonObject[]): number | null {
  let best: { engine: number; stamp: string } | null = null;
  for (const row of evaluations) {
    const engine = whole(row.engine_id);
    if (engine === null) continue;
    const stamp = textOf(row.evaluated_utc) ?? '';
    if (best === null || stamp > best.stamp || (stamp === best.stamp && engine > best.engine)) best = { engine, stamp };
  }
  return best?.engine ?? null;
}

/** A stored time as milliseconds, so that two texts of one instant compare equal; null when there is none. */
function timeOf(value: unknown): number | null {
  const time = Date.parse(textOf(value) ?? '');
  return Number.isNaN(time) ? null : time;
}

/** When the match's grading was written: the newest time of its engine's match evaluations. */
function gradingTime(sides: readonly JsonObject[]): number | null {
  let newest: number | null = null;
  for (const row of sides) {
    const time = timeOf(row.evaluated_utc);
    if (time !== null && (newest === null || time > newest)) newest = time;
  }
  return newest;
}

const keyOf = (positionId: unknown, matchId: unknown) => `${textOf(positionId) ?? ''}:${textOf(matchId) ?? ''}`;

/** Rows grouped by a key, each group in document order; rows without a key are left out. */
function* groupInSteps<K>(list: readonly JsonObject[], key: (row: JsonObject) => K | null): Steps<Map<K, JsonObject[]>> {
  const groups = new Map<K, JsonObject[]>();
  for (let index = 0; index < list.length; index++) {
    const row = list[index]!;
    const k = key(row);
    if (k !== null) {
      const group = groups.get(k);
      if (group) group.push(row);
      else groups.set(k, [row]);
    }
    if (index % ROWS_PER_STEP === ROWS_PER_STEP - 1) yield;
  }
  return groups;
}

/**
 * Rows grouped by game, then by turn. Numbers as keys: a text key per row made a few hundred
 * thousand short-lived texts for the collector to reclaim while the page waited.
 */
function* groupByTurnInSteps(list: readonly JsonObject[]): Steps<Map<number, Map<number, JsonObject[]>>> {
  const games = new Map<number, Map<number, JsonObject[]>>();
  for (let index = 0; index < list.length; index++) {
    const row = list[index]!;
    const gameId = whole(row.game_id);
    const turnNo = whole(row.turn_no);
    if (gameId !== null && turnNo !== null) {
      let turns = games.get(gameId);
      if (!turns) games.set(gameId, (turns = new Map()));
      const group = turns.get(turnNo);
      if (group) group.push(row);
      else turns.set(turnNo, [row]);
    }
    if (index % ROWS_PER_STEP === ROWS_PER_STEP - 1) yield;
  }
  return games;
}

/** Sorts a group of our own by a whole-number column, sparing the sort when it is in order, as stored. */
function inOrderOf(list: JsonObject[], column: string): JsonObject[] {
  const at = (row: JsonObject) => whole(row[column]) ?? 0;
  for (let index = 1; index < list.length; index++) {
    if (at(list[index - 1]!) > at(list[index]!)) return list.sort((a, b) => at(a) - at(b));
  }
  return list;
}

function storedMoveRow(row: JsonObject): MoveRow {
  return {
    rank: numberOf(row.rank),
    notation: textOf(row.move_notation) ?? '',
    equity: numberOf(row.equity),
    errorVsBest: numberOf(row.error_vs_best),
    winProb: numberOf(row.win_prob) ?? 0,
    winGammon: numberOf(row.win_gammon) ?? 0,
    winBackgammon: numberOf(row.win_backgammon) ?? 0,
    loseGammon: numberOf(row.lose_gammon) ?? 0,
    loseBackgammon: numberOf(row.lose_backgammon) ?? 0,
    isPlayed: false,
    isSelected: false,
  };
}

function storedCube(row: JsonObject): CubeAnalysis {
  const noDouble = numberOf(row.no_double_equity) ?? 0;
  const take = numberOf(row.take_equity) ?? 0;
  const drop = numberOf(row.drop_equity) ?? 0;
  return {
    NoDoubleEquity: noDouble,
    TakeEquity: take,
    DropEquity: drop,
    DoubleTakeGain: numberOf(row.double_take_gain) ?? take - noDouble,
    DoubleDropGain: numberOf(row.double_drop_gain) ?? drop - noDouble,
    RecommendedAction: numberOf(row.recommended_action_id) ?? 0,
    TooGoodToDouble: booleanOf(row.too_good_to_double),
    OurWinProb: numberOf(row.our_win_prob),
    OurGammonProb: numberOf(row.our_gammon_prob),
    OurBackgammonProb: numberOf(row.our_backgammon_prob),
    OppWinProb: numberOf(row.opp_win_prob),
    OppGammonProb: numberOf(row.opp_gammon_prob),
    OppBackgammonProb: numberOf(row.opp_backgammon_prob),
  };
}

/**
 * The engine whose cube answers belong to this match. Cube answers are kept by position and
 * may come from another engine than the match's grading, and other matches leave answers of
 * their engines at the positions they share; the engine that answered most of this match's
 * turns is the one that graded it (ties: the match's own engine, then the newest, the larger id).
 */
function cubeEngine(cubeRows: readonly JsonObject[], turnKeys: ReadonlySet<string>, chosen: number | null): number | null {
  const counts = new Map<number, { keys: Set<string>; stamp: string }>();
  for (const row of cubeRows) {
    const engine = whole(row.evaluation_engine_id);
    const key = keyOf(row.gnubg_position_id, row.gnubg_match_id);
    if (engine === null || !turnKeys.has(key)) continue;
    const entry = counts.get(engine) ?? { keys: new Set<string>(), stamp: '' };
    entry.keys.add(key);
    const stamp = textOf(row.evaluated_utc) ?? '';
    if (stamp > entry.stamp) entry.stamp = stamp;
    counts.set(engine, entry);
  }
  let best: number | null = null;
  for (const [engine, entry] of counts) {
    if (best === null) {
      best = engine;
      continue;
    }
    const current = counts.get(best)!;
    const better =
      entry.keys.size - current.keys.size ||
      Number(engine === chosen) - Number(best === chosen) ||
      (entry.stamp > current.stamp ? 1 : entry.stamp < current.stamp ? -1 : 0) ||
      engine - best;
    if (better > 0) best = engine;
  }
  return best ?? chosen;
}

/**
 * The cube answer stored for a turn's decision: an answer to a double is judged by the doubler's
 * position, which is where the double's own turn stands; the opening roll has none.
 */
function storedCubeOf(turn: TurnRecord, key: string, cubes: ReadonlyMap<string, JsonObject>): JsonObject | undefined {
  if (isOpeningTurn(turn)) return undefined;
  if (!isCubeAnswer(turn)) return cubes.get(key);
  const { positionId, matchId } = positionToIds(doublerPosition(turn));
  return cubes.get(keyOf(positionId, matchId));
}

function storedTotals(row: JsonObject | undefined, side: Side): StoredSideTotals {
  const pr = row ? numberOf(row.pr_overall) : null;
  const blunders = (row ? whole(row.blunder_count) : null) ?? 0;
  const unforced = (row ? whole(row.unforced_error_count) : null) ?? 0;
  return {
    side,
    pr,
    errorRate: pr === null ? null : pr * 2,
    prChequer: row ? numberOf(row.pr_chequer) : null,
    prCube: row ? numberOf(row.pr_cube) : null,
    blunders,
    errors: Math.max(0, unforced - blunders),
    chequerError: 0,
    chequerDecisions: 0,
    cubeError: 0,
    cubeDecisions: 0,
    totalError: 0,
    totalDecisions: 0,
  };
}

/** The stored dice record as the store gives it, after a check of its shape. */
export function storedDiceRecord(record: StoredDiceRecord): StoredDiceRecord {
  const header = objectOf(record.transcript);
  if (header === null || textOf(header.scheme) === null || !Array.isArray(record.rolls)) {
    throw new Error('the dice record has no transcript header or no list of rolls');
  }
  return record;
}

function readDiceRecord<T>(doc: JsonObject, matchId: string, read: DiceRecordReader<T>): Pick<ReadMatch<T>, 'diceTranscript' | 'diceTranscriptError'> {
  const transcript = doc.diceTranscript;
  if (transcript === undefined || transcript === null) return { diceTranscript: null, diceTranscriptError: null };
  try {
    const record = { transcript, rolls: Array.isArray(doc.diceRolls) ? doc.diceRolls : [] } as StoredDiceRecord;
    return { diceTranscript: read(record, matchId), diceTranscriptError: null };
  } catch (error) {
    uiLogger.error(DICE_RECORD_UNREADABLE, error);
    return { diceTranscript: null, diceTranscriptError: error instanceof Error ? error.message : String(error) };
  }
}

/**
 * The board after a free-edit turn. Such a turn stores no moves, only the position it left,
 * written with the mover on roll; an identifier that does not decode leaves the turn to replay
 * as a turn without moves.
 */
function editedBoard(positionId: unknown, player: PlayerIndex): BoardSlots | null {
  const text = textOf(positionId);
  if (text === null) return null;
  try {
    const board = decodePositionBoard(text);
    return player === 1 ? flipBoard(board) : board;
  } catch (error) {
    uiLogger.error('could not read the position after a free-edit turn', text, error);
    return null;
  }
}

function parsedTurn(row: JsonObject, moves: JsonObject[]): ParsedTurn {
  const turn: ParsedTurn = {
    player: row.player === true ? 1 : 0,
    die1: whole(row.die1) ?? 0,
    action: cubeActionFromCode(row.cube_action_id),
    moves: inOrderOf(moves, 'move_no').map((move) => ({ from: whole(move.from_point) ?? -1, to: whole(move.to_point) ?? -1, isHit: move.is_hit === true })),
  };
  const die2 = whole(row.die2);
  if (die2 !== null) turn.die2 = die2;
  const notation = textOf(row.notation);
  if (notation !== null) turn.notation = notation;
  const cube = whole(row.cube_value_after) ?? whole(row.cube_value_before);
  if (cube !== null) turn.cubeValue = cube;
  if (row.is_illegal === true) {
    const board = editedBoard(row.gnubg_position_id_after, turn.player);
    if (board !== null) turn.boardAfter = board;
  }
  return turn;
}

/**
 * What reading back a match just saved without grades gives, from what was saved: the review as
 * it stands, no grade on any turn, no stored totals, the seats and end time the document got.
 * It spares reading the whole match back, and replaying it, right after writing it.
 */
export function readUngradedMatch<T = StoredDiceRecord>(input: Omit<MatchDocumentInput, 'evals' | 'diceRecord'>): ReadMatch<T> {
  const { review } = input;
  return {
    id: input.id,
    review,
    evals: review.games.map((game) => game.turns.map(() => null)),
    stats: { bottom: storedTotals(undefined, Side.Bottom), top: storedTotals(undefined, Side.Top) },
    engineLabel: '',
    seats: [...(input.seats ?? defaultSeats(review.player1, review.player2))],
    source: input.source,
    endedUtc: input.endedUtc ?? null,
    gradedByEarlierVersion: false,
    diceTranscript: null,
    diceTranscriptError: null,
    refused: [],
  };
}

/** Reads a stored match document back into a review with its grades and totals. */
export function readMatchDocument<T = StoredDiceRecord>(
  stored: unknown,
  readDice: DiceRecordReader<T> = storedDiceRecord as unknown as DiceRecordReader<T>,
): ReadMatch<T> {
  return runSteps(readMatchDocumentSteps(stored, readDice));
}

/** `readMatchDocument` in steps: the replay, the longest part, pauses after every game. */
export function* readMatchDocumentSteps<T = StoredDiceRecord>(
  stored: unknown,
  readDice: DiceRecordReader<T> = storedDiceRecord as unknown as DiceRecordReader<T>,
): Steps<ReadMatch<T>> {
  const doc = objectOf(stored) ?? {};
  const match = objectOf(doc.match) ?? {};
  const id = String(match.id ?? '');

  const matchEvals = rows(doc, 'matchEvals');
  const turnEvals = rows(doc, 'turnEvals');
  const chosen = chosenEngine([...matchEvals, ...turnEvals]);
  const ofChosen = (list: readonly JsonObject[], key: string) => (chosen === null ? [] : list.filter((row) => whole(row[key]) === chosen));
  const label = evaluationEngineName(chosen);

  const turnRows = yield* rowsInSteps(doc, 'turns');
  const turnsByGame = yield* groupInSteps(turnRows, (row) => whole(row.game_id));
  const movesByTurn = yield* groupByTurnInSteps(yield* rowsInSteps(doc, 'turnMoves'));
  const sortedTurns = new Map<number, JsonObject[]>();

  const games: ParsedGame[] = [];
  for (const row of rows(doc, 'games')) {
    const gameId = whole(row.game_id);
    if (gameId === null) continue;
    const turns = inOrderOf(turnsByGame.get(gameId) ?? [], 'turn_no');
    sortedTurns.set(gameId, turns);
    const movesOfGame = movesByTurn.get(gameId);
    const game: ParsedGame = {
      gameNumber: gameId,
      score1Before: whole(row.score_bottom_before) ?? 0,
      score2Before: whole(row.score_top_before) ?? 0,
      turns: turns.map((turn) => {
        const turnNo = whole(turn.turn_no);
        return parsedTurn(turn, (turnNo === null ? undefined : movesOfGame?.get(turnNo)) ?? []);
      }),
    };
    if (row.winner === true || row.winner === false) game.winnerPlayer = row.winner ? 1 : 0;
    const points = whole(row.points_won);
    if (points !== null) game.pointsWon = points;
    games.push(game);
    yield;
  }
  const parsed: ParsedMatch = { matchLength: whole(match.length) ?? 0, games };
  const bottomName = textOf(match.player_bottom);
  const topName = textOf(match.player_top);
  if (bottomName !== null) parsed.player1 = bottomName;
  if (topName !== null) parsed.player2 = topName;
  const { review, refused } = yield* replayMatchSteps(parsed);

  // Ranked plays and cube answers are kept by position, shared by every match that reaches it.
  // Those at a position are this match's when its own grading evaluated the game that reaches
  // it, or when they were written with its grading (one save dates every row it writes alike):
  // so a match never graded has none, whatever other matches left at its positions, nor a game
  // it did not grade; and a turn whose grading an earlier version kept without an evaluation
  // keeps its ranked plays.
  const positionKey = (row: JsonObject) => keyOf(row.gnubg_position_id, row.gnubg_match_id);
  const evalsByTurn = yield* groupByTurnInSteps(ofChosen(turnEvals, 'engine_id'));
  const evaluationOf = (row: JsonObject): JsonObject | undefined => {
    const gameId = whole(row.game_id);
    const turnNo = whole(row.turn_no);
    return gameId === null || turnNo === null ? undefined : evalsByTurn.get(gameId)?.get(turnNo)?.at(-1);
  };
  const gradedKeys = new Set(turnRows.filter((row) => evalsByTurn.has(whole(row.game_id) ?? -1)).map(positionKey));
  const gradedAt = gradingTime(ofChosen(matchEvals, 'engine_id'));
  // A long match has a few hundred thousand rows, dated by a handful of saves.
  const times = new Map<unknown, number | null>();
  const writtenAt = (row: JsonObject) => {
    if (!times.has(row.evaluated_utc)) times.set(row.evaluated_utc, timeOf(row.evaluated_utc));
    return times.get(row.evaluated_utc);
  };
  const isOwn = (row: JsonObject) => (gradedAt !== null && writtenAt(row) === gradedAt) || gradedKeys.has(positionKey(row));
  const hintRows = chosen === null ? [] : (yield* rowsInSteps(doc, 'moveHints')).filter((row) => whole(row.evaluation_engine_id) === chosen && isOwn(row));
  const hints = yield* groupInSteps(hintRows, positionKey);
  const cubeRows = chosen === null ? [] : (yield* rowsInSteps(doc, 'cubeDecisions')).filter(isOwn);
  // Most matches carry no cube answers; the keys of all their turns are then never needed.
  const turnKeys = cubeRows.length === 0 ? new Set<string>() : new Set(turnRows.map(positionKey));
  const cubeEngineId = cubeEngine(cubeRows, turnKeys, chosen);
  const cubes = new Map(cubeRows.filter((row) => whole(row.evaluation_engine_id) === cubeEngineId).map((row) => [positionKey(row), row]));
  const byPosition = hints.size > 0 || cubes.size > 0;

  const evals: (TurnGrade | null)[][] = [];
  for (const game of review.games) {
    const stored = sortedTurns.get(game.gameNumber);
    const grades = game.turns.map((turn, index): TurnGrade | null => {
      const row = stored?.[index];
      if (!row) return null;
      const decision: DecisionKind | null = decisionKindFromCode(whole(row.first_attempt_decision_id) ?? -1);
      if (decision !== null) {
        turn.firstAttempt = {
          decision,
          notation: textOf(row.first_attempt_notation) ?? '',
          equityLost: fromMillipoints(row.first_attempt_error_millipoints) ?? 0,
        };
      }
      if (row.is_illegal === true) turn.illegalEdit = true;

      const evaluation = evaluationOf(row);
      const key = byPosition ? positionKey(row) : '';
      const ranked = byPosition ? hints.get(key) : undefined;
      const cube = byPosition ? storedCubeOf(turn, key, cubes) : undefined;
      if (!evaluation && !ranked && !cube) return null;
      const isPlayed = playedPlayTest(turn.positionBefore.points, turn.player, turn.notation);
      // Read in the form grading gives now: a store an earlier version graded may hold an answer
      // to a double graded against the taker's position, or a cube error on the opening roll.
      return keptGrade(turn, {
        moveRows: (ranked ?? [])
          .map(storedMoveRow)
          .sort((a, b) => (a.rank ?? Infinity) - (b.rank ?? Infinity))
          .map((play) => ({ ...play, isPlayed: isPlayed(play.notation) })),
        moveError: evaluation ? fromMillipoints(evaluation.chequer_error_millipoints) : null,
        cubeError: evaluation ? fromMillipoints(evaluation.cube_error_millipoints) : null,
        moveEngine: label,
        moveEngineId: chosen,
        cube: cube ? storedCube(cube) : null,
        cubeEngine: evaluationEngineName(cubeEngineId),
        cubeEngineId,
        cubeAction: turn.action,
        failure: null,
      });
    });
    evals.push(grades);
    yield;
  }

  const sides = ofChosen(matchEvals, 'engine_id');
  const seats = rows(doc, 'seats').map((seat) => ({
    name: textOf(seat.name) ?? '',
    engine_id: whole(seat.engine_id),
    sort_order: whole(seat.sort_order) ?? 0,
  }));
  return {
    id,
    review,
    evals,
    stats: {
      bottom: storedTotals(sides.find((row) => row.is_top_player === false), Side.Bottom),
      top: storedTotals(sides.find((row) => row.is_top_player === true), Side.Top),
    },
    engineLabel: label,
    seats,
    source: readMatchSource(match.source),
    endedUtc: textOf(match.ended_utc),
    gradedByEarlierVersion: match.graded_by_earlier_version === true,
    ...readDiceRecord(doc, id, readDice),
    refused,
  };
}
