// The match document: the JSON form in which a match, its turns and its grading cross to the
// store (row lists keyed by the store's column names), built from a review with its grades and
// read back into one. Codes and roundings are the store's; reading trusts nothing it is given.

import {
  type BoardSlots,
  type PlayerIndex,
  CubeOwner,
  decodePositionBoard,
  flipBoard,
  type DecisionKind,
  type MatchReview,
  type ParsedGame,
  type ParsedMatch,
  type ParsedTurn,
  type ReplayRefusal,
  Side,
  type TurnRecord,
  TurnAction,
  decisionKindCode,
  decisionKindFromCode,
  parsePlayNotation,
  positionToIds,
  replayMatchText,
} from '../game';
import {
  type CubeAnalysis,
  type MoveRow,
  type SideSummary,
  type TurnGrade,
  evaluationEngineName,
  evaluationEnginePlies,
  gameTotals,
  matchTotalsOf,
} from '../analysis';
import { booleanOf, listOf, numberOf, objectOf, textOf, type JsonObject } from '../analysis/engine/shape';
import { uiLogger } from '../host/logger';

export const MatchSource = { Played: 'played', Transcribed: 'transcribed', Imported: 'imported' } as const;
export type MatchSource = (typeof MatchSource)[keyof typeof MatchSource];

/** A stored source when it is one of the three; none otherwise. */
export function readMatchSource(value: unknown): MatchSource | null {
  return value === MatchSource.Played || value === MatchSource.Transcribed || value === MatchSource.Imported ? value : null;
}

export interface Seat {
  name: string;
  /** The evaluation engine a bot seat is, or null. */
  engine_id: number | null;
  /** 0 bottom, 1 top. */
  sort_order: number;
}

export type TurnGrades = (TurnGrade | null)[];

// ---- the rows ----

export interface MatchRow {
  id: string;
  length: number | null;
  player_bottom: string | null;
  player_top: string | null;
  crawford: boolean;
  jacoby: boolean;
  created_utc: string;
  started_at: string;
  source: MatchSource;
  position_count: number;
  ended_utc: string | null;
}

export interface GameRow {
  match_id: string;
  game_id: number;
  score_bottom_before: number;
  score_top_before: number;
  is_crawford: boolean;
  winner: boolean | null;
  points_won: number | null;
  was_resign: boolean;
}

export interface TurnRow {
  match_id: string;
  game_id: number;
  turn_no: number;
  player: boolean;
  cube_value_before: number;
  cube_owner_before: number;
  cube_action_id: number;
  cube_value_after: number | null;
  die1: number | null;
  die2: number | null;
  notation: string | null;
  gnubg_position_id: string;
  gnubg_match_id: string;
  gnubg_position_id_after: string;
  is_illegal: boolean;
  first_attempt_decision_id: number | null;
  first_attempt_notation: string | null;
  first_attempt_error_millipoints: number | null;
}

export interface TurnMoveRow {
  match_id: string;
  game_id: number;
  turn_no: number;
  move_no: number;
  from_point: number;
  to_point: number;
  is_hit: boolean;
  is_bear_off: boolean;
}

export interface TurnEvalRow {
  match_id: string;
  game_id: number;
  turn_no: number;
  engine_id: number;
  chequer_error_millipoints: number | null;
  cube_error_millipoints: number | null;
  luck_equity: null;
}

export interface SideSummaryColumns {
  pr_chequer: number | null;
  pr_cube: number | null;
  pr_overall: number | null;
  er_chequer: number | null;
  er_cube: number | null;
  luck_total: null;
  unforced_error_count: number;
  blunder_count: number;
  very_bad_count: null;
  evaluated_utc: string;
}

export interface GameEvalRow extends SideSummaryColumns {
  match_id: string;
  game_id: number;
  engine_id: number;
  is_top_player: boolean;
}

export interface MatchEvalRow extends SideSummaryColumns {
  match_id: string;
  engine_id: number;
  is_top_player: boolean;
}

export interface MoveHintRow {
  gnubg_position_id: string;
  gnubg_match_id: string;
  die1: number;
  die2: number;
  evaluation_engine_id: number;
  plies: number;
  rank: number;
  move_notation: string;
  equity: number;
  error_vs_best: number;
  win_prob: number;
  win_gammon: number;
  win_backgammon: number;
  lose_gammon: number;
  lose_backgammon: number;
  evaluated_utc: string;
}

export interface CubeDecisionRow {
  gnubg_position_id: string;
  gnubg_match_id: string;
  evaluation_engine_id: number;
  plies: number;
  recommended_action_id: number;
  no_double_equity: number | null;
  take_equity: number;
  drop_equity: number;
  double_take_gain: number | null;
  double_drop_gain: number | null;
  too_good_to_double: boolean;
  cube_efficiency: null;
  our_win_prob: number | null;
  our_gammon_prob: number | null;
  our_backgammon_prob: number | null;
  opp_win_prob: number | null;
  opp_gammon_prob: number | null;
  opp_backgammon_prob: number | null;
  evaluated_utc: string;
}

/** A match's dice record in the store's rows (the peer dice record converts to and from it). */
export interface DocumentDiceRecord {
  transcript: { scheme: string; commitment_hash: string; roll_hmac: string; dice_per_roll: number };
  rolls: {
    nonce: number;
    seat_one_commitment: string | null;
    seat_two_commitment: string | null;
    seat_one_entropy: string | null;
    seat_two_entropy: string | null;
    dice: number[] | null;
  }[];
}

export interface MatchDocument {
  match: MatchRow;
  seats: Seat[];
  games: GameRow[];
  turns: TurnRow[];
  turnMoves: TurnMoveRow[];
  turnEvals: TurnEvalRow[];
  gameEvals: GameEvalRow[];
  matchEvals: MatchEvalRow[];
  moveHints: MoveHintRow[];
  cubeDecisions: CubeDecisionRow[];
  positionEvaluations: never[];
  diceTranscript?: DocumentDiceRecord['transcript'];
  diceRolls?: DocumentDiceRecord['rolls'];
}

// ---- codes ----

export function cubeOwnerCode(owner: CubeOwner): number {
  return owner === CubeOwner.Bottom ? 1 : owner === CubeOwner.Top ? 2 : 0;
}

const CUBE_ACTION_CODES: Readonly<Partial<Record<TurnAction, number>>> = { double: 1, take: 2, drop: 3 };

/** Double, take and drop; every other action (a play, a resignation) is 0. */
export function cubeActionCode(action: TurnAction): number {
  return CUBE_ACTION_CODES[action] ?? 0;
}

export function cubeActionFromCode(code: unknown): TurnAction {
  if (code === 1) return TurnAction.Double;
  if (code === 2) return TurnAction.Take;
  if (code === 3) return TurnAction.Drop;
  return TurnAction.Normal;
}

/** An equity error as the store keeps it: its absolute value in thousandths, rounded. */
export function toMillipoints(error: number | null | undefined): number | null {
  return typeof error === 'number' && Number.isFinite(error) ? Math.round(Math.abs(error) * 1000) : null;
}

export function fromMillipoints(value: unknown): number | null {
  const millipoints = numberOf(value);
  return millipoints === null ? null : millipoints / 1000;
}

// ---- building ----

export interface MatchDocumentInput {
  id: string;
  review: MatchReview;
  /** The grades of each game, by turn. */
  evals: readonly (readonly (TurnGrade | null | undefined)[] | undefined)[];
  seats?: readonly Seat[];
  endedUtc?: string | null;
  source: MatchSource;
  /** The match's dice record in stored form, when it has one. */
  diceRecord?: DocumentDiceRecord;
}

/** The seats of a match without stored seats: both players by name, neither a bot. */
export function defaultSeats(player1: string | undefined, player2: string | undefined): Seat[] {
  return [
    { name: player1 ?? '', engine_id: null, sort_order: 0 },
    { name: player2 ?? '', engine_id: null, sort_order: 1 },
  ].filter((seat) => seat.name !== '');
}

/** The engine a match's own rows are written under: the first move grader met, else cube grader. */
function documentEngine(evals: MatchDocumentInput['evals']): number | null {
  for (const grades of evals) {
    for (const grade of grades ?? []) {
      if (!grade) continue;
      if (grade.moveEngineId !== null) return grade.moveEngineId;
      if (grade.cubeEngineId !== null) return grade.cubeEngineId;
    }
  }
  return null;
}

function sideColumns(summary: SideSummary, now: string): SideSummaryColumns {
  return {
    pr_chequer: summary.prChequer,
    pr_cube: summary.prCube,
    pr_overall: summary.pr,
    er_chequer: summary.prChequer === null ? null : summary.prChequer * 2,
    er_cube: summary.prCube === null ? null : summary.prCube * 2,
    luck_total: null,
    unforced_error_count: summary.errors + summary.blunders,
    blunder_count: summary.blunders,
    very_bad_count: null,
    evaluated_utc: now,
  };
}

function hintRows(
  ids: { positionId: string; matchId: string },
  turn: TurnRecord,
  grade: TurnGrade,
  now: string,
): MoveHintRow[] {
  const engine = grade.moveEngineId;
  if (engine === null || grade.moveRows.length === 0 || !(turn.die1 > 0 && turn.die2 > 0)) return [];
  const plies = evaluationEnginePlies(engine);
  return grade.moveRows.flatMap((row: MoveRow) => {
    // The store keys a ranked play by its rank and cannot hold one without its equities.
    if (row.rank === null || row.equity === null || row.errorVsBest === null) return [];
    return [
      {
        gnubg_position_id: ids.positionId,
        gnubg_match_id: ids.matchId,
        die1: Math.min(turn.die1, turn.die2),
        die2: Math.max(turn.die1, turn.die2),
        evaluation_engine_id: engine,
        plies,
        rank: row.rank,
        move_notation: row.notation,
        equity: row.equity,
        error_vs_best: row.errorVsBest,
        win_prob: row.winProb ?? 0,
        win_gammon: row.winGammon ?? 0,
        win_backgammon: row.winBackgammon ?? 0,
        lose_gammon: row.loseGammon ?? 0,
        lose_backgammon: row.loseBackgammon ?? 0,
        evaluated_utc: now,
      },
    ];
  });
}

function cubeRow(ids: { positionId: string; matchId: string }, grade: TurnGrade, now: string): CubeDecisionRow | null {
  const engine = grade.cubeEngineId;
  const cube = grade.cube;
  if (engine === null || cube === null || cube.TakeEquity === null || cube.DropEquity === null) return null;
  return {
    gnubg_position_id: ids.positionId,
    gnubg_match_id: ids.matchId,
    evaluation_engine_id: engine,
    plies: evaluationEnginePlies(engine),
    recommended_action_id: cube.RecommendedAction ?? 0,
    no_double_equity: cube.NoDoubleEquity,
    take_equity: cube.TakeEquity,
    drop_equity: cube.DropEquity,
    double_take_gain: cube.DoubleTakeGain,
    double_drop_gain: cube.DoubleDropGain,
    too_good_to_double: cube.TooGoodToDouble === true,
    cube_efficiency: null,
    our_win_prob: cube.OurWinProb,
    our_gammon_prob: cube.OurGammonProb,
    our_backgammon_prob: cube.OurBackgammonProb,
    opp_win_prob: cube.OppWinProb,
    opp_gammon_prob: cube.OppGammonProb,
    opp_backgammon_prob: cube.OppBackgammonProb,
    evaluated_utc: now,
  };
}

function turnRow(matchId: string, gameId: number, turnNo: number, turn: TurnRecord): TurnRow {
  const before = positionToIds(turn.positionBefore);
  const first = turn.firstAttempt;
  return {
    match_id: matchId,
    game_id: gameId,
    turn_no: turnNo,
    player: turn.player === Side.Top,
    cube_value_before: turn.positionBefore.cubeValue ?? 1,
    cube_owner_before: cubeOwnerCode(turn.positionBefore.cubeOwner),
    cube_action_id: cubeActionCode(turn.action),
    cube_value_after: turn.cubeValue ?? null,
    die1: turn.die1 > 0 ? turn.die1 : null,
    die2: turn.die2 > 0 ? turn.die2 : null,
    notation: turn.notation === '' ? null : turn.notation,
    gnubg_position_id: before.positionId,
    gnubg_match_id: before.matchId,
    gnubg_position_id_after: positionToIds(turn.positionAfter).positionId,
    is_illegal: turn.illegalEdit === true,
    first_attempt_decision_id: first ? decisionKindCode(first.decision) : null,
    first_attempt_notation: first ? first.notation : null,
    first_attempt_error_millipoints: first ? toMillipoints(first.equityLost) : null,
  };
}

function moveRows(matchId: string, gameId: number, turnNo: number, notation: string): TurnMoveRow[] {
  const moves = parsePlayNotation(notation);
  if (moves.length === 0 && notation.trim() !== '' && notation.includes('/')) {
    uiLogger.error('could not read the moves of', notation);
  }
  return moves.map((move, moveNo) => ({
    match_id: matchId,
    game_id: gameId,
    turn_no: turnNo,
    move_no: moveNo,
    from_point: move.from,
    to_point: move.to,
    is_hit: move.isHit,
    is_bear_off: move.to === 0,
  }));
}

export function buildMatchDocument(input: MatchDocumentInput, now: Date = new Date()): MatchDocument {
  const stamp = now.toISOString();
  const { id, review } = input;
  const engine = documentEngine(input.evals);
  const doc: MatchDocument = {
    match: {
      id,
      length: review.matchLength === 0 ? null : review.matchLength,
      player_bottom: review.player1 ?? null,
      player_top: review.player2 ?? null,
      crawford: true,
      jacoby: false,
      created_utc: stamp,
      started_at: stamp,
      source: input.source,
      position_count: 0,
      ended_utc: input.endedUtc ?? null,
    },
    seats: [...(input.seats ?? defaultSeats(review.player1, review.player2))],
    games: [],
    turns: [],
    turnMoves: [],
    turnEvals: [],
    gameEvals: [],
    matchEvals: [],
    moveHints: [],
    cubeDecisions: [],
    positionEvaluations: [],
  };

  review.games.forEach((game, gameIndex) => {
    const grades = input.evals[gameIndex] ?? [];
    const gameId = game.gameNumber;
    game.turns.forEach((turn, turnNo) => {
      const row = turnRow(id, gameId, turnNo, turn);
      doc.turns.push(row);
      if (turn.notation !== '') doc.turnMoves.push(...moveRows(id, gameId, turnNo, turn.notation));
      const grade = grades[turnNo];
      if (engine === null || !grade) return;
      if (grade.moveError !== null || grade.cubeError !== null) {
        doc.turnEvals.push({
          match_id: id,
          game_id: gameId,
          turn_no: turnNo,
          engine_id: engine,
          chequer_error_millipoints: toMillipoints(grade.moveError),
          cube_error_millipoints: toMillipoints(grade.cubeError),
          luck_equity: null,
        });
      }
      // Ranked plays and cube answers are kept by position for every match that reaches it,
      // so each goes under the engine that made it.
      const ids = { positionId: row.gnubg_position_id, matchId: row.gnubg_match_id };
      doc.moveHints.push(...hintRows(ids, turn, grade, stamp));
      const cube = cubeRow(ids, grade, stamp);
      if (cube !== null) doc.cubeDecisions.push(cube);
    });

    if (engine !== null) {
      const totals = gameTotals(game.turns, grades, review.matchLength);
      for (const side of [totals.bottom, totals.top]) {
        doc.gameEvals.push({ match_id: id, game_id: gameId, engine_id: engine, is_top_player: side === totals.top, ...sideColumns(side, stamp) });
      }
    }

    const first = game.turns[0]?.positionBefore;
    doc.games.push({
      match_id: id,
      game_id: gameId,
      score_bottom_before: first?.bottomScore ?? 0,
      score_top_before: first?.topScore ?? 0,
      is_crawford: first?.crawford === true,
      winner: game.winner === undefined ? null : game.winner === Side.Top,
      points_won: game.winner === undefined ? null : game.pointsWon,
      was_resign: false,
    });
  });

  if (engine !== null) {
    const totals = matchTotalsOf(review.games, input.evals, review.matchLength);
    for (const side of [totals.bottom, totals.top]) {
      doc.matchEvals.push({ match_id: id, engine_id: engine, is_top_player: side === totals.top, ...sideColumns(side, stamp) });
    }
  }
  doc.match.position_count = doc.turns.length;
  if (input.diceRecord) {
    doc.diceTranscript = input.diceRecord.transcript;
    doc.diceRolls = input.diceRecord.rolls;
  }
  return doc;
}

// ---- reading ----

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
export type DiceRecordReader<T> = (record: DocumentDiceRecord, matchId: string) => T;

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
  diceTranscript: T | null;
  diceTranscriptError: string | null;
  /** Games whose stored moves could not be replayed, and so are not in the review. */
  refused: ReplayRefusal[];
}

export const DICE_RECORD_UNREADABLE = 'the stored dice record for this match could not be read';

function rows(doc: JsonObject, key: string): JsonObject[] {
  return listOf(doc[key])
    .map(objectOf)
    .filter((row): row is JsonObject => row !== null);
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

const keyOf = (positionId: unknown, matchId: unknown) => `${textOf(positionId) ?? ''}:${textOf(matchId) ?? ''}`;

function groupBy<K>(list: readonly JsonObject[], key: (row: JsonObject) => K): Map<K, JsonObject[]> {
  const groups = new Map<K, JsonObject[]>();
  for (const row of list) {
    const k = key(row);
    const group = groups.get(k);
    if (group) group.push(row);
    else groups.set(k, [row]);
  }
  return groups;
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
export function storedDiceRecord(record: DocumentDiceRecord): DocumentDiceRecord {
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
    const record = { transcript, rolls: Array.isArray(doc.diceRolls) ? doc.diceRolls : [] } as DocumentDiceRecord;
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

function parsedTurn(row: JsonObject, moves: readonly JsonObject[]): ParsedTurn {
  const turn: ParsedTurn = {
    player: row.player === true ? 1 : 0,
    die1: whole(row.die1) ?? 0,
    action: cubeActionFromCode(row.cube_action_id),
    moves: [...moves]
      .sort((a, b) => (whole(a.move_no) ?? 0) - (whole(b.move_no) ?? 0))
      .map((move) => ({ from: whole(move.from_point) ?? -1, to: whole(move.to_point) ?? -1, isHit: move.is_hit === true })),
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
export function readUngradedMatch<T = DocumentDiceRecord>(input: Omit<MatchDocumentInput, 'evals' | 'diceRecord'>): ReadMatch<T> {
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
    diceTranscript: null,
    diceTranscriptError: null,
    refused: [],
  };
}

/** Reads a stored match document back into a review with its grades and totals. */
export function readMatchDocument<T = DocumentDiceRecord>(
  stored: unknown,
  readDice: DiceRecordReader<T> = storedDiceRecord as unknown as DiceRecordReader<T>,
): ReadMatch<T> {
  const doc = objectOf(stored) ?? {};
  const match = objectOf(doc.match) ?? {};
  const id = String(match.id ?? '');

  const matchEvals = rows(doc, 'matchEvals');
  const turnEvals = rows(doc, 'turnEvals');
  const chosen = chosenEngine([...matchEvals, ...turnEvals]);
  const ofChosen = (list: readonly JsonObject[], key: string) => (chosen === null ? [] : list.filter((row) => whole(row[key]) === chosen));
  const label = evaluationEngineName(chosen);

  const turnRows = rows(doc, 'turns');
  const turnsByGame = groupBy(turnRows, (row) => whole(row.game_id));
  const movesByTurn = groupBy(rows(doc, 'turnMoves'), (row) => `${whole(row.game_id)}:${whole(row.turn_no)}`);
  const sortedTurns = new Map<number, JsonObject[]>();

  const games: ParsedGame[] = rows(doc, 'games').flatMap((row) => {
    const gameId = whole(row.game_id);
    if (gameId === null) return [];
    const turns = [...(turnsByGame.get(gameId) ?? [])].sort((a, b) => (whole(a.turn_no) ?? 0) - (whole(b.turn_no) ?? 0));
    sortedTurns.set(gameId, turns);
    const game: ParsedGame = {
      gameNumber: gameId,
      score1Before: whole(row.score_bottom_before) ?? 0,
      score2Before: whole(row.score_top_before) ?? 0,
      turns: turns.map((turn) => parsedTurn(turn, movesByTurn.get(`${gameId}:${whole(turn.turn_no)}`) ?? [])),
    };
    if (row.winner === true || row.winner === false) game.winnerPlayer = row.winner ? 1 : 0;
    const points = whole(row.points_won);
    if (points !== null) game.pointsWon = points;
    return [game];
  });
  const parsed: ParsedMatch = { matchLength: whole(match.length) ?? 0, games };
  const bottomName = textOf(match.player_bottom);
  const topName = textOf(match.player_top);
  if (bottomName !== null) parsed.player1 = bottomName;
  if (topName !== null) parsed.player2 = topName;
  const { review, refused } = replayMatchText(parsed);

  const turnKeys = new Set(turnRows.map((row) => keyOf(row.gnubg_position_id, row.gnubg_match_id)));
  const hints = groupBy(ofChosen(rows(doc, 'moveHints'), 'evaluation_engine_id'), (row) => keyOf(row.gnubg_position_id, row.gnubg_match_id));
  const cubeRows = rows(doc, 'cubeDecisions');
  const cubeEngineId = cubeEngine(cubeRows, turnKeys, chosen);
  const cubes = new Map(
    cubeRows.filter((row) => whole(row.evaluation_engine_id) === cubeEngineId).map((row) => [keyOf(row.gnubg_position_id, row.gnubg_match_id), row]),
  );
  const evalsByTurn = new Map(ofChosen(turnEvals, 'engine_id').map((row) => [`${whole(row.game_id)}:${whole(row.turn_no)}`, row]));

  const evals = review.games.map((game) =>
    game.turns.map((turn, index): TurnGrade | null => {
      const row = sortedTurns.get(game.gameNumber)?.[index];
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

      const key = keyOf(row.gnubg_position_id, row.gnubg_match_id);
      const evaluation = evalsByTurn.get(`${game.gameNumber}:${whole(row.turn_no)}`);
      const ranked = hints.get(key);
      const cube = cubes.get(key);
      if (!evaluation && !ranked && !cube) return null;
      return {
        moveRows: (ranked ?? [])
          .map(storedMoveRow)
          .sort((a, b) => (a.rank ?? Infinity) - (b.rank ?? Infinity))
          .map((play) => ({ ...play, isPlayed: turn.notation !== '' && play.notation === turn.notation })),
        moveError: evaluation ? fromMillipoints(evaluation.chequer_error_millipoints) : null,
        cubeError: evaluation ? fromMillipoints(evaluation.cube_error_millipoints) : null,
        moveEngine: label,
        moveEngineId: chosen,
        cube: cube ? storedCube(cube) : null,
        cubeEngine: evaluationEngineName(cubeEngineId),
        cubeEngineId,
        cubeAction: turn.action,
        failure: null,
      };
    }),
  );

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
    ...readDiceRecord(doc, id, readDice),
    refused,
  };
}
