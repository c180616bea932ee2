// The match document: the JSON form in which a match, its turns and its grading cross to the
// store (row lists keyed by the store's column names), and how it is built from a review with its
// grades. Codes and roundings are the store's; matchDocumentReader.ts reads a document back.

import {
  CubeOwner,
  type MatchReview,
  type NotationMove,
  type ReviewGame,
  Side,
  type Steps,
  type StoredDiceRecord,
  type TurnRecord,
  TurnAction,
  decisionKindCode,
  encodePositionId,
  playNotationReader,
  positionToIds,
  runSteps,
  scoresBefore,
} from '../game';
import { evaluationEnginePlies } from '../analysis/engine/evaluationEngines';
import { doublerPosition, isCubeAnswer } from '../analysis/figures/cubeTurns';
import { keptGrade, toMillipoints } from '../analysis/figures/keptGrade';
import type { SideSummary } from '../analysis/figures/metrics';
import { gameTotals, gradingEngineId, matchTotalsOf } from '../analysis/figures/perspective';
import type { MoveRow, TurnGrade } from '../analysis/figures/turnGrade';
import { uiLogger } from '../host/logger';
import { jsonTextSteps, writtenText } from '../host/slices';
import type { MatchSource } from './matchSource';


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
  /** Left out, the store keeps what it holds: whether the grading is an earlier version's. */
  graded_by_earlier_version?: boolean;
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

// Turns and their moves are most of a long match's document, so their rows leave out every
// key whose value is the one the store takes for a missing key: a missing key reads as null,
// and for null the store writes its default (false, 0, a cube of 1) or null. The rows stored
// are the same; the document of a long session is far smaller at every step after this one.
// Nor do they name the match: the store files every row under the document's `match.id`.

export interface TurnRow {
  game_id: number;
  turn_no: number;
  /** Present for the top player only. */
  player?: true;
  /** Present when the cube is above 1. */
  cube_value_before?: number;
  /** Present when the cube is owned. */
  cube_owner_before?: number;
  /** Present for a cube action. */
  cube_action_id?: number;
  cube_value_after?: number;
  die1?: number;
  die2?: number;
  notation?: string;
  gnubg_position_id: string;
  gnubg_match_id: string;
  gnubg_position_id_after: string;
  /** Present for a free-edit turn. */
  is_illegal?: true;
  /** The three are present together, for a turn with a tutor's first attempt. */
  first_attempt_decision_id?: number | null;
  first_attempt_notation?: string;
  first_attempt_error_millipoints?: number | null;
}

export interface TurnMoveRow {
  game_id: number;
  turn_no: number;
  move_no: number;
  from_point: number;
  to_point: number;
  /** Present for a hit. */
  is_hit?: true;
  /** Present for a checker borne off. */
  is_bear_off?: true;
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
  diceTranscript?: StoredDiceRecord['transcript'];
  diceRolls?: StoredDiceRecord['rolls'];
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
  diceRecord?: StoredDiceRecord;
  /** Games not yet in the review, replayed as the document is written. */
  gamesToCome?: GamesToCome;
  /**
   * Whether the grades are those an earlier version of the program made (true) or this one's
   * (false); left out, the store keeps what it holds.
   */
  gradedByEarlierVersion?: boolean;
}

/**
 * The games of a review still being replayed: each of `steps` adds the next game to the
 * review's games (a game left out ends them with an error), and `turns` is the number of turns
 * the review will hold once they are all in; the document's match, written first, carries it.
 */
export interface GamesToCome {
  steps: Steps<void>;
  turns: number;
}

/** The seats of a match without stored seats: both players by name, neither a bot. */
export function defaultSeats(player1: string | undefined, player2: string | undefined): Seat[] {
  return [
    { name: player1 ?? '', engine_id: null, sort_order: 0 },
    { name: player2 ?? '', engine_id: null, sort_order: 1 },
  ].filter((seat) => seat.name !== '');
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

function turnRow(gameId: number, turnNo: number, turn: TurnRecord, ids: { positionId: string; matchId: string }): TurnRow {
  const before = turn.positionBefore;
  const row: TurnRow = {
    game_id: gameId,
    turn_no: turnNo,
    gnubg_position_id: ids.positionId,
    gnubg_match_id: ids.matchId,
    gnubg_position_id_after: encodePositionId(turn.positionAfter),
  };
  if (turn.player === Side.Top) row.player = true;
  const cubeBefore = before.cubeValue ?? 1;
  if (cubeBefore !== 1) row.cube_value_before = cubeBefore;
  const ownerCode = cubeOwnerCode(before.cubeOwner);
  if (ownerCode !== 0) row.cube_owner_before = ownerCode;
  const actionCode = cubeActionCode(turn.action);
  if (actionCode !== 0) row.cube_action_id = actionCode;
  if (typeof turn.cubeValue === 'number') row.cube_value_after = turn.cubeValue;
  if (turn.die1 > 0) row.die1 = turn.die1;
  if (turn.die2 > 0) row.die2 = turn.die2;
  if (turn.notation !== '') row.notation = turn.notation;
  if (turn.illegalEdit === true) row.is_illegal = true;
  const first = turn.firstAttempt;
  if (first) {
    row.first_attempt_decision_id = decisionKindCode(first.decision);
    row.first_attempt_notation = first.notation;
    row.first_attempt_error_millipoints = toMillipoints(first.equityLost);
  }
  return row;
}

/** The moves of a notation, read once per distinct notation of a document. */
function notationReader(): (notation: string) => readonly NotationMove[] {
  const read = playNotationReader();
  return (notation) => {
    const { moves } = read(notation);
    if (moves.length === 0 && notation.trim() !== '' && notation.includes('/')) {
      uiLogger.error('could not read the moves of', notation);
    }
    return moves;
  };
}

function addMoveRows(rows: RowListText<TurnMoveRow>, gameId: number, turnNo: number, moves: readonly NotationMove[]): void {
  moves.forEach((move, moveNo) => {
    const row: TurnMoveRow = { game_id: gameId, turn_no: turnNo, move_no: moveNo, from_point: move.from, to_point: move.to };
    if (move.isHit) row.is_hit = true;
    if (move.to === 0) row.is_bear_off = true;
    rows.add(row);
  });
}

/** Rows written into the text of their list a run at a time. */
const ROWS_PER_RUN = 500;

/**
 * A list of rows as JSON text, each run of a few hundred rows written as soon as it is full.
 * A long session has hundreds of thousands of turn and move rows: held as objects until the
 * whole document is written, every one of them outlives the page's young collections and is
 * copied by them; written at once, they are gone before the next.
 */
class RowListText<Row> {
  private run: Row[] = [];
  private runs = 0;

  /** The list's text goes into `written` as it is made, its opening bracket at once. */
  constructor(private readonly written: string[]) {
    written.push('[');
  }

  add(row: Row): void {
    this.run.push(row);
    if (this.run.length === ROWS_PER_RUN) this.endRun();
  }

  private endRun(): void {
    if (this.run.length === 0) return;
    if (this.runs++ > 0) this.written.push(',');
    // One call per run, its brackets dropped: one string per piece, not one per row.
    this.written.push(JSON.stringify(this.run).slice(1, -1));
    this.run = [];
  }

  /** The list is complete: its last rows and its closing bracket are written. */
  end(): void {
    this.endRun();
    this.written.push(']');
  }
}

/** The review's games, each when it is wanted: a game still to come is replayed then. */
function* gamesAsWanted(review: MatchReview, toCome: Steps<void> | undefined): Generator<ReviewGame, void, void> {
  for (let index = 0; ; index++) {
    while (index >= review.games.length) {
      if (toCome === undefined || toCome.next().done === true) return;
    }
    yield review.games[index]!;
  }
}

/** The document as the store takes it (its JSON text read back), for callers that read its rows. */
export function buildMatchDocument(input: MatchDocumentInput, now: Date = new Date()): MatchDocument {
  return JSON.parse(writtenText((out) => matchDocumentTextSteps(input, out, now))) as MatchDocument;
}

/**
 * The document's JSON text, written into `out` as the pieces it is made of (never one string: a
 * long match's text is tens of megabytes), in steps, one game a step. The match comes first,
 * then the moves and the turns, each written as it is made, so that the store, reading the text
 * as it comes, begins on the largest parts while the rest is written.
 */
export function* matchDocumentTextSteps(input: MatchDocumentInput, out: string[], now: Date = new Date()): Steps<void> {
  const stamp = now.toISOString();
  const { id, review } = input;
  // The engine a match's own rows are written under.
  const engine = gradingEngineId(input.evals);
  const movesOf = notationReader();
  const games: GameRow[] = [];
  const turnEvals: TurnEvalRow[] = [];
  const gameEvals: GameEvalRow[] = [];
  const matchEvals: MatchEvalRow[] = [];
  const moveHints: MoveHintRow[] = [];
  const cubeDecisions: CubeDecisionRow[] = [];

  const match: MatchRow = {
    id,
    length: review.matchLength === 0 ? null : review.matchLength,
    player_bottom: review.player1 ?? null,
    player_top: review.player2 ?? null,
    crawford: true,
    jacoby: false,
    created_utc: stamp,
    started_at: stamp,
    source: input.source,
    position_count: input.gamesToCome?.turns ?? review.games.reduce((count, game) => count + game.turns.length, 0),
    ended_utc: input.endedUtc ?? null,
  };
  if (input.gradedByEarlierVersion !== undefined) match.graded_by_earlier_version = input.gradedByEarlierVersion;

  // The members, each written once; the store reads them by name.
  let members = 0;
  function* member(key: keyof MatchDocument, value: unknown): Steps<void> {
    // As JSON.stringify leaves out a member without a value.
    if (value === undefined) return;
    out.push(`${members++ === 0 ? '{' : ','}"${key}":`);
    for (const piece of yield* jsonTextSteps(value)) out.push(piece);
  }
  yield* member('match', match);
  yield* member('seats', input.seats ?? defaultSeats(review.player1, review.player2));
  // The moves first, in a pass of their own: they cost the page little to write and the store
  // much to take, which it then does while the page writes the turns. Games still to come are
  // replayed here, each as its moves are wanted, so that the store takes the first while the
  // page replays the rest.
  out.push(',"turnMoves":');
  const turnMoves = new RowListText<TurnMoveRow>(out);
  for (const game of gamesAsWanted(review, input.gamesToCome?.steps)) {
    game.turns.forEach((turn, turnNo) => {
      if (turn.notation !== '') addMoveRows(turnMoves, game.gameNumber, turnNo, movesOf(turn.notation));
    });
    yield;
  }
  turnMoves.end();
  out.push(',"turns":');
  const turns = new RowListText<TurnRow>(out);

  // Only a graded match has grades to write, each as reading it back gives it, and totals
  // computed from them: the match's list row and the match reopened show the same ratings.
  const storedGrades =
    engine === null
      ? []
      : review.games.map((game, gameIndex) =>
          game.turns.map((turn, turnNo) => {
            const grade = input.evals[gameIndex]?.[turnNo];
            return grade ? keptGrade(turn, grade) : null;
          }),
        );
  for (const [gameIndex, game] of review.games.entries()) {
    const grades = storedGrades[gameIndex] ?? [];
    const gameId = game.gameNumber;
    for (let turnNo = 0; turnNo < game.turns.length; turnNo++) {
      const turn = game.turns[turnNo]!;
      const ids = positionToIds(turn.positionBefore);
      turns.add(turnRow(gameId, turnNo, turn, ids));
      const grade = grades[turnNo];
      if (engine === null || !grade) continue;
      if (grade.moveError !== null || grade.cubeError !== null) {
        turnEvals.push({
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
      // so each goes under the engine that made it. An answer to a double was judged by the
      // doubler's position, which is the double's own turn: its answer goes there.
      moveHints.push(...hintRows(ids, turn, grade, stamp));
      const cube = cubeRow(isCubeAnswer(turn) ? positionToIds(doublerPosition(turn)) : ids, grade, stamp);
      if (cube !== null) cubeDecisions.push(cube);
    }

    if (engine !== null) {
      const totals = gameTotals(game.turns, storedGrades[gameIndex] ?? [], review.matchLength);
      for (const side of [totals.bottom, totals.top]) {
        gameEvals.push({ match_id: id, game_id: gameId, engine_id: engine, is_top_player: side === totals.top, ...sideColumns(side, stamp) });
      }
    }

    const first = game.turns[0]?.positionBefore;
    const scores = scoresBefore(game);
    games.push({
      match_id: id,
      game_id: gameId,
      score_bottom_before: scores.bottom,
      score_top_before: scores.top,
      is_crawford: first?.crawford === true,
      winner: game.winner === undefined ? null : game.winner === Side.Top,
      points_won: game.winner === undefined ? null : game.pointsWon,
      was_resign: false,
    });
    yield;
  }

  if (engine !== null) {
    const totals = matchTotalsOf(review.games, storedGrades, review.matchLength);
    for (const side of [totals.bottom, totals.top]) {
      matchEvals.push({ match_id: id, engine_id: engine, is_top_player: side === totals.top, ...sideColumns(side, stamp) });
    }
  }

  turns.end();
  yield* member('games', games);
  yield* member('turnEvals', turnEvals);
  yield* member('gameEvals', gameEvals);
  yield* member('matchEvals', matchEvals);
  yield* member('moveHints', moveHints);
  yield* member('cubeDecisions', cubeDecisions);
  yield* member('positionEvaluations', []);
  if (input.diceRecord) {
    yield* member('diceTranscript', input.diceRecord.transcript);
    yield* member('diceRolls', input.diceRecord.rolls);
  }
  out.push('}');
}
