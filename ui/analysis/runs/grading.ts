// Grading turns through the engines: one turn's plays and cube action, and whole lists of turns
// graded with as many turns in progress as the grading engines have processes.

import {
  type PositionRecord,
  type TurnRecord,
  Turn,
  TurnAction,
  Side,
  checkersOnBoard,
  mayDouble,
  movePreview,
  positionToIds,
} from '../../game';
import { doublerPosition, isCubeAnswer, isOpeningTurn } from '../figures/cubeTurns';
import { uiLogger } from '../../host/logger';
import { cubeActionError } from '../figures/cube';
import { keptGrade } from '../figures/keptGrade';
import { claimOrder } from './claimOrder';
import { mayBeShallowerThanBest, mayBeShallowerThanLevel, moveRowsOf, rankedAlternatives, rankedByDepth, withPlayedPlayEvaluated } from '../figures/rankedPlays';
import type { MoveRow, TurnGrade } from '../figures/turnGrade';
import { type CubeAnalysis, EngineMethod, cachedDescription, requestCubeAnalysis, requestMoveAnalysis, requestPositionEvaluation } from '../engine/engines';
import { levelSupports } from '../engine/levels';
import type { EngineInfo } from '../../host/commands';
import { defaultGraders, type Grader, type Graders } from '../engine/graders';

/**
 * A run's report after each turn: turns done, turns in all and the results so far. `results` is
 * the run's own list, filled in as turns finish: read it then, or copy it to keep it.
 */
export type GradeProgress = (done: number, total: number, results: readonly (TurnGrade | null)[]) => void;
/** A report of a run over several games: as `GradeProgress`, for the game of that index. */
export type GamesProgress = (game: number, done: number, total: number, results: readonly (TurnGrade | null)[]) => void;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const isDie = (die: number) => Number.isInteger(die) && die >= 1 && die <= 6;

interface CheckerPart {
  moveRows: MoveRow[];
  moveError: number | null;
  failure: string | null;
}

/**
 * Requests a grading run keeps out per engine process while turns remain to be claimed: the one
 * it answers and the next, already in its input when it finishes, so that it never waits for the
 * answer to reach the page and the page's next request to come back. More would let a quick
 * request wait longer behind a slow one while another process is free (the pool hands each
 * request to the process with fewest waiting, so none holds more than this while another holds
 * fewer). Once the last turn is claimed, one per process: nothing new is coming to fill an idle
 * process, so a request kept here goes to whichever process answers first instead of waiting in
 * the input of one that is still busy with a slow request.
 */
const REQUESTS_PER_PROCESS = 2;

/**
 * At most `perProcess()` requests out per process of each engine; the others wait here, in the
 * order they were made, until an answer frees a place.
 */
class EngineSlots {
  readonly #out = new Map<string, number>();
  readonly #waiting = new Map<string, (() => void)[]>();

  constructor(
    private readonly engines: readonly EngineInfo[] | undefined,
    private readonly perProcess: () => number,
  ) {}

  async run<T>(engineId: string, request: () => Promise<T>): Promise<T> {
    await this.#take(engineId);
    try {
      return await request();
    } finally {
      this.#give(engineId);
    }
  }

  #places(engineId: string): number {
    return this.perProcess() * processCount(this.engines, engineId);
  }

  #take(engineId: string): Promise<void> {
    const out = this.#out.get(engineId) ?? 0;
    if (out < this.#places(engineId)) {
      this.#out.set(engineId, out + 1);
      return Promise.resolve();
    }
    return new Promise((resolve) => {
      const queue = this.#waiting.get(engineId) ?? [];
      queue.push(resolve);
      this.#waiting.set(engineId, queue);
    });
  }

  #give(engineId: string): void {
    const out = (this.#out.get(engineId) ?? 1) - 1;
    const queue = this.#waiting.get(engineId) ?? [];
    const next = out < this.#places(engineId) ? queue.shift() : undefined;
    this.#out.set(engineId, next ? out + 1 : out);
    next?.();
  }
}

/** A request to an engine, given the process key it is to name, if any (`processKey`). */
type Request<T> = (sameProcessAs: string | undefined) => Promise<T>;

/**
 * What the turns of one run share: the places at the engines, and the cube evaluations asked so
 * far. A take or a drop is judged by the doubler's position, the one the double itself asked
 * about, so the answer to the double serves both and the engine is not asked twice.
 */
class RunRequests {
  readonly #slots: EngineSlots;
  readonly #cubes = new Map<string, Promise<CubeAnalysis>>();

  /** `claiming` tells whether turns remain to be claimed. */
  constructor(
    engines: readonly EngineInfo[] | undefined,
    private readonly claiming: () => boolean,
  ) {
    this.#slots = new EngineSlots(engines, () => (claiming() ? REQUESTS_PER_PROCESS : 1));
  }

  /**
   * Sends a request when its engine has a place. Once the last turn is claimed it names no
   * process: held to the one that has its position cached, it could wait there behind a long
   * request while another process stands idle to the run's end.
   */
  send<T>(engineId: string, sameProcessAs: string | undefined, request: Request<T>): Promise<T> {
    return this.#slots.run(engineId, () => request(this.claiming() ? sameProcessAs : undefined));
  }

  cube(grader: Grader, positionId: string, matchId: string): Promise<CubeAnalysis> {
    const key = [grader.engineId, grader.level, positionId, matchId].join('\n');
    const asked = this.#cubes.get(key);
    if (asked !== undefined) return asked;
    const answer = this.send(grader.engineId, processKey(positionId, matchId), (sameProcessAs) =>
      requestCubeAnalysis(grader.engineId, grader.level, positionId, matchId, sameProcessAs),
    );
    this.#cubes.set(key, answer);
    return answer;
  }
}

/** Sends a request at once, or through the run's places when it is part of one. */
function sender(run: RunRequests | undefined) {
  return <T>(engineId: string, sameProcessAs: string | undefined, request: Request<T>): Promise<T> =>
    run ? run.send(engineId, sameProcessAs, request) : request(sameProcessAs);
}

/**
 * The key that keeps a position's requests in one engine process: a checker play evaluates the
 * position it leads to on the way, so the next turn's cube request about that position finds it
 * in that process's cache. Named by the position's ids before the roll, as the cube request
 * asks about it.
 */
function processKey(positionId: string, matchId: string): string {
  return `${positionId}:${matchId}`;
}

/** The position a play leads to, with the next turn to roll, in the form the cube asks about. */
function keyOfPositionAfter(leadsTo: PositionRecord | undefined): string | undefined {
  if (leadsTo === undefined) return undefined;
  const { positionId, matchId } = positionToIds(beforeTheRoll(leadsTo));
  return processKey(positionId, matchId);
}

/**
 * The position a play of the turn's roll leads to, the opponent to roll, as a position
 * evaluation asks about it; null when the notation cannot be made, or when the play ends the
 * game, whose figures are then its result, however deeply the engine looked.
 */
function positionAfterPlay(turn: TurnRecord, notation: string): PositionRecord | null {
  const preview = movePreview(turn.positionBefore.points, turn.player, notation);
  if (!preview.ok || checkersOnBoard(preview.points, turn.player) === 0) return null;
  return beforeTheRoll({ ...turn.positionBefore, points: preview.points, turn: turn.player === Side.Top ? Turn.Bottom : Turn.Top });
}

/** Whether the grader's level evaluates positions; when its engine cannot say, it is asked. */
async function evaluatesPositions(grader: Grader): Promise<boolean> {
  try {
    const level = (await cachedDescription(grader.engineId)).levels.find((entry) => entry.id === grader.level);
    return level === undefined || levelSupports(level, EngineMethod.EvaluatePosition);
  } catch {
    return true;
  }
}

async function gradeCheckerPlay(grader: Grader, turn: TurnRecord, run?: RunRequests, leadsTo?: PositionRecord): Promise<CheckerPart> {
  const none: CheckerPart = { moveRows: [], moveError: null, failure: null };
  if (turn.illegalEdit === true || !isDie(turn.die1) || !isDie(turn.die2) || turn.notation.trim() === '') return none;
  try {
    const send = sender(run);
    const { positionId, matchId } = positionToIds(turn.positionBefore);
    const analysis = await send(grader.engineId, keyOfPositionAfter(leadsTo), (sameProcessAs) =>
      requestMoveAnalysis(grader.engineId, grader.level, positionId, matchId, turn.die1, turn.die2, sameProcessAs),
    );
    const ranked = rankedAlternatives(analysis.Alternatives);
    let moveRows = moveRowsOf(turn.positionBefore.points, turn.player, ranked, turn.notation);
    const depths = ranked.map((alternative) => alternative.PlyDepth);
    const playedAt = moveRows.findIndex((row) => row.isPlayed);
    // The play made is graded at the grader's level whatever the engine pruned: where its figures
    // may be shallower than the best's, the engine is asked about the position it leads to, and
    // where the best's own may be shallower than the level (it states no depth, or a shallower
    // one), about the best's too. In the process the cube request about that position goes to,
    // which it answers on the way.
    const best = ranked[0];
    const bestShallow = best !== undefined && mayBeShallowerThanLevel(best, grader.plyDepth);
    const after = playedAt > 0 && (bestShallow || mayBeShallowerThanBest(best!, ranked[playedAt]!)) ? positionAfterPlay(turn, turn.notation) : null;
    if (after !== null && (await evaluatesPositions(grader))) {
      const bestAfter = bestShallow ? positionAfterPlay(turn, best.MoveNotation) : null;
      const evaluate = (position: PositionRecord) => {
        const ids = positionToIds(position);
        return send(grader.engineId, processKey(ids.positionId, ids.matchId), (sameProcessAs) =>
          requestPositionEvaluation(grader.engineId, grader.level, ids.positionId, ids.matchId, sameProcessAs),
        );
      };
      const [evaluation, bestEvaluation] = await Promise.all([evaluate(after), bestAfter === null ? null : evaluate(bestAfter)]);
      moveRows = withPlayedPlayEvaluated(moveRows, evaluation, bestEvaluation);
      depths[playedAt] = grader.plyDepth;
      if (bestEvaluation !== null) depths[0] = grader.plyDepth;
    }
    moveRows = rankedByDepth(moveRows, depths, grader.plyDepth);
    const played = moveRows.find((row) => row.isPlayed);
    return { moveRows, moveError: played?.errorVsBest ?? null, failure: null };
  } catch (error) {
    uiLogger.error(`${grader.name} could not rank the plays for ${turn.notation}`, error);
    return { ...none, failure: `${grader.name} could not answer: ${messageOf(error)}` };
  }
}

/** The position before the turn as the cube sees it: dice to be rolled, no double offered. */
function beforeTheRoll(position: PositionRecord): PositionRecord {
  return { ...position, dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false, isDoubleOffered: false } };
}

interface CubePart {
  cube: CubeAnalysis | null;
  cubeError: number | null;
  failure: string | null;
}

/** The position whose cube decision the turn made, or null when it made none. */
function cubeDecisionPosition(turn: TurnRecord): PositionRecord | null {
  if (turn.illegalEdit === true || isOpeningTurn(turn)) return null;
  if (isCubeAnswer(turn)) return doublerPosition(turn);
  if (turn.action === TurnAction.Double || mayDouble(turn.positionBefore, turn.player)) return turn.positionBefore;
  return null;
}

async function gradeCube(grader: Grader | null, turn: TurnRecord, run?: RunRequests): Promise<CubePart> {
  const none: CubePart = { cube: null, cubeError: null, failure: null };
  const position = grader === null ? null : cubeDecisionPosition(turn);
  if (grader === null || position === null) return none;
  try {
    const { positionId, matchId } = positionToIds(beforeTheRoll(position));
    const cube = await (run
      ? run.cube(grader, positionId, matchId)
      : requestCubeAnalysis(grader.engineId, grader.level, positionId, matchId, processKey(positionId, matchId)));
    return { cube, cubeError: cubeActionError(cube, turn.action), failure: null };
  } catch (error) {
    uiLogger.error(`${grader.name} could not evaluate the cube decision`, error);
    return { ...none, failure: `${grader.name} could not answer: ${messageOf(error)}` };
  }
}

/**
 * Grades one turn; as part of a `run`, its requests wait for a place at their engine. `leadsTo`,
 * the next turn's position before its roll, sends the checker play to the process that the next
 * turn's cube request goes to (or the other way round, whichever is asked first).
 */
export async function gradeTurn(
  move: Grader,
  cube: Grader | null,
  turn: TurnRecord,
  run?: RunRequests,
  leadsTo?: PositionRecord,
): Promise<TurnGrade> {
  const [checker, cubePart] = await Promise.all([gradeCheckerPlay(move, turn, run, leadsTo), gradeCube(cube, turn, run)]);
  // In the form the store keeps: the figures shown now are those of the match saved and reopened.
  return keptGrade(turn, {
    moveRows: checker.moveRows,
    moveError: checker.moveError,
    moveEngine: move.name,
    moveEngineId: move.evaluationEngineId,
    cube: cubePart.cube,
    cubeError: cubePart.cubeError,
    cubeEngine: cube?.name ?? '',
    cubeEngineId: cube?.evaluationEngineId ?? null,
    cubeAction: turn.action,
    failure: checker.failure ?? cubePart.failure,
  });
}

/** The processes kept for an engine: its `instances`, at least 1; 1 when it is not listed. */
function processCount(engines: readonly EngineInfo[] | undefined, engineId: string | undefined): number {
  const instances = engines?.find((engine) => engine.id === engineId)?.instances;
  return typeof instances === 'number' && Number.isInteger(instances) && instances > 1 ? instances : 1;
}

/** How many of a run's last turns, per process, are claimed the longest first (`claimOrder`). */
const LAST_TURNS_PER_PROCESS = 8;

/**
 * Grades several games' turns in one run, the games in order: the workers claim turn after turn
 * in match order, so the next game's first turns start the moment a worker is free at the end of
 * the one before, and no engine waits at a game boundary for the slowest turn of a game; the
 * run's last few turns go longest first, so that it ends on short ones (`claimOrder`). It keeps
 * twice as many turns in progress as the larger pool of the two graders has processes, so that
 * there are always requests to send (a turn without a cube decision has only one), and sends
 * them as places come free (`EngineSlots`), each cube position asked about once (`RunRequests`).
 * Once `stopped` says so, no further turn is claimed.
 */
export async function gradeGames(
  games: readonly (readonly TurnRecord[])[],
  engines?: readonly EngineInfo[],
  onProgress?: GamesProgress,
  graders?: Graders,
  stopped?: () => boolean,
): Promise<(TurnGrade | null)[][]> {
  const { move, cube } = graders ?? (await defaultGraders(engines));
  const processes = Math.max(processCount(engines, move.engineId), processCount(engines, cube?.engineId));
  const claims = claimOrder(
    games.flatMap((turns, game) => turns.map((turn, index) => ({ game, index, turn }))),
    LAST_TURNS_PER_PROCESS * processes,
  );
  const workers = Math.min(claims.length, REQUESTS_PER_PROCESS * processes);
  const results = games.map((turns) => new Array<TurnGrade | null>(turns.length).fill(null));
  const done = games.map(() => 0);
  let next = 0;
  const run = new RunRequests(engines, () => next < claims.length);
  // The position a checker play leads to, when the next turn's cube request asks the same engine
  // about it; otherwise the play is sent wherever the pool has room. Only a help to the engines:
  // a next turn it cannot be read from (its own grading fails) leaves this one unaffected.
  const cubeAskedNext = (nextTurn: TurnRecord | undefined): PositionRecord | undefined => {
    if (nextTurn === undefined || cube?.engineId !== move.engineId) return undefined;
    try {
      return cubeDecisionPosition(nextTurn) === nextTurn.positionBefore ? nextTurn.positionBefore : undefined;
    } catch {
      return undefined;
    }
  };
  const work = async () => {
    // A stopped run claims no more turns; those out come back as they will.
    while (next < claims.length && stopped?.() !== true) {
      const { game, index, turn } = claims[next++]!;
      try {
        results[game]![index] = await gradeTurn(move, cube, turn, run, cubeAskedNext(games[game]![index + 1]));
      } catch (error) {
        uiLogger.error(`turn ${index + 1} could not be evaluated`, error);
        results[game]![index] = null;
      }
      done[game]!++;
      onProgress?.(game, done[game]!, games[game]!.length, results[game]!);
    }
  };
  await Promise.all(Array.from({ length: workers }, work));
  return results;
}

/** Grades one list of turns: a run over one game. */
export async function gradeMatch(
  turns: readonly TurnRecord[],
  engines?: readonly EngineInfo[],
  onProgress?: GradeProgress,
  graders?: Graders,
): Promise<(TurnGrade | null)[]> {
  const report: GamesProgress | undefined = onProgress && ((_game, done, total, results) => onProgress(done, total, results));
  const [results] = await gradeGames([turns], engines, report, graders);
  return results!;
}
