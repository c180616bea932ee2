// The grading of one open match: the grades shown, the run that grades it again, and the figures
// worked out from them. It is a thing of its own, made by the Review session and kept with it
// while the player is away: the figures follow the grades wherever it lives, not the life of
// the screen that first drew them, so a screen that comes back reads what they are now.

import type { SilentEngine } from '../analysis/engine/engines';
import type { EngineInfo } from '../host/commands';
import type { Grader, Graders } from '../analysis/engine/graders';
import type { GamesProgress } from '../analysis/runs/grading';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import { isUngraded } from '../analysis/figures/ungraded';
import type { SidesSummary } from '../analysis/figures/metrics';
import {
  Perspective,
  gameTotals,
  gradingEngineId,
  gradingEngineLabel,
  improvementCounts,
  matchPrProgression,
  matchTotalsOf,
} from '../analysis/figures/perspective';
import type { MatchReview, TurnRecord } from '../game';
import type { TurnGrades } from '../library';
import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';

/** What a run reaches outside itself. */
export interface GradingRunServices {
  gradeGames: (
    games: readonly (readonly TurnRecord[])[],
    engines: readonly EngineInfo[],
    onProgress: GamesProgress,
    graders: Graders,
    stopped: () => boolean,
  ) => Promise<(TurnGrade | null)[][]>;
  now: () => Date;
  listenSilentEngines: (handler: (silent: SilentEngine) => void) => () => void;
}

export const ANALYSIS_STOPPED = 'Analysis stopped: the turns graded so far are kept.';

export function earlierGradingKept(graderName: string): string {
  return `Stopped: the earlier grading by ${graderName} is kept.`;
}

/**
 * How often a grading run's grades and count are shown: each showing has the window paint and
 * composite the changed panes, which without a GPU takes the painting threads about as long as
 * an engine's answer, on the processors the engines grade with; once a second halves that and
 * still moves the count while it is read.
 */
export const GRADES_SHOWN_MS = 1000;

/** The graders a run names when it is stopped: the one of the grades shown before it, and its own. */
export interface GraderNames {
  earlier: string;
  run: string;
}

/** Where a run is: never run, running, or how the last run ended. */
export type RunPhase = 'idle' | 'running' | 'finished' | 'stopped' | 'failed';

/** The turns a grading leaves without a grade: those an engine failed on, and those a stopped run did not reach. */
export interface UngradedCount {
  count: number;
  /** Of them, the turns a stopped run did not reach. */
  stopped: number;
  /** The first failure an engine gave, when the grades still carry it. */
  failure: string | null;
}

/** A stopped run's grades, made by another grader than the grading shown: the player's to take. */
export interface StoppedGrading {
  evals: TurnGrades[];
  notReached: ReadonlySet<string>;
  graderName: string;
}

const turnKey = (game: number, turn: number) => `${game}:${turn}`;

/** One piece of work over a value, done again only when the value is another. */
function following<K, R>(work: (key: K) => R): (key: K) => R {
  let last: { key: K; value: R } | null = null;
  return (key) => {
    if (last === null || last.key !== key) last = { key, value: work(key) };
    return last.value;
  };
}

/** What the grading was before a run, to be given back when the run is stopped over it. */
interface Earlier {
  graderName: string;
  evals: TurnGrades[];
  unsaved: boolean;
  storedTotals: SidesSummary | null;
  notReached: ReadonlySet<string>;
  madeWith: Grader | null;
  byEarlierVersion: boolean;
}

/** The reports of a run, gathered and shown at most once per GRADES_SHOWN_MS. */
class GradesShowing {
  readonly #reported = new Map<number, readonly (TurnGrade | null)[]>();
  readonly #done: number[];
  #turnsDone = 0;
  #shownAt = -Infinity;
  #later: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly grading: MatchGrading,
    private readonly games: readonly (readonly unknown[])[],
    private readonly now: () => Date,
  ) {
    this.#done = games.map(() => 0);
  }

  report(index: number, gameDone: number, total: number, results: readonly (TurnGrade | null)[]): void {
    this.#turnsDone += gameDone - this.#done[index]!;
    this.#done[index] = gameDone;
    this.#reported.set(index, results);
    if (gameDone === total) {
      const unfinished = this.#done.findIndex((count, at) => count < this.games[at]!.length);
      this.grading.runningGame = unfinished < 0 ? null : unfinished;
    }
    const since = this.now().getTime() - this.#shownAt;
    if (since >= GRADES_SHOWN_MS) this.show();
    else this.#later ??= setTimeout(() => this.show(), GRADES_SHOWN_MS - since);
  }

  /** Shows every game reported since the last showing, at once. */
  show(): void {
    this.cancel();
    this.#shownAt = this.now().getTime();
    this.grading.turnsDone = this.#turnsDone;
    this.grading.evals = this.grading.evals.map((old, at) => this.#reported.get(at)?.slice() ?? old);
    this.#reported.clear();
  }

  cancel(): void {
    clearTimeout(this.#later);
    this.#later = undefined;
  }
}

export class MatchGrading {
  /** The grades shown, one list per game. */
  evals = $state.raw<TurnGrades[]>([]);
  /** The totals the store keeps for the grades shown, when they came from it. */
  storedTotals = $state.raw<SidesSummary | null>(null);
  /** The grades shown are not the stored ones: a run changed them since they were read or saved. */
  unsaved = $state(false);
  phase = $state<RunPhase>('idle');
  turnsDone = $state(0);
  turnsTotal = $state(0);
  runningGame = $state<number | null>(null);
  message = $state<string | null>(null);
  /** The turns the last stopped run did not reach that have no grade, as "game:turn". */
  notReached = $state.raw<ReadonlySet<string>>(new Set());
  /** The grades of a run stopped over another grader's grading, offered as a grading of their own. */
  stoppedGrading = $state.raw<StoppedGrading | null>(null);
  /** The grading engine a process of which stopped answering during the run, by its name. */
  silentEngine = $state<string | null>(null);
  /** How long the run has waited on it, when it had no other process to turn to. */
  silentWaitSeconds = $state<number | null>(null);
  /** What the core said of a grading engine whose turns cannot be graded, until the next run. */
  failingEngineText = $state<string | null>(null);
  /** The grader whose run made the grades shown, when a run of this grading made them. */
  madeWith: Grader | null = null;
  /**
   * The grades shown are those an earlier version of the program made, none of this one's run
   * since: they may differ from what this version gives, and counted no decisions.
   */
  byEarlierVersion = $state(false);
  #stopRun: (() => void) | null = null;
  #ended: Promise<void> = Promise.resolve();

  constructor(
    readonly review: MatchReview,
    evals: TurnGrades[],
    storedTotals: SidesSummary | null,
    byEarlierVersion = false,
  ) {
    this.evals = evals;
    this.storedTotals = storedTotals;
    this.byEarlierVersion = byEarlierVersion;
  }

  /** A grading kept unsaved across the program's end: its grades, not the stored ones. */
  static kept(review: MatchReview, evals: TurnGrades[]): MatchGrading {
    const grading = new MatchGrading(review, evals, null);
    grading.unsaved = true;
    return grading;
  }

  get running(): boolean {
    return this.phase === 'running';
  }

  // ---- the run ----

  /**
   * Grades every turn of the match again with `graders`; Stop ends it at once (`stop`).
   * `names` names the grader of the grades shown before and this run's, for what a stop says.
   */
  async run(engines: readonly EngineInfo[], graders: Graders, services: GradingRunServices, names: GraderNames): Promise<void> {
    if (this.running) return;
    const ended = this.#grade(engines, graders, services, names);
    this.#ended = ended;
    await ended;
  }

  async #grade(engines: readonly EngineInfo[], graders: Graders, services: GradingRunServices, names: GraderNames): Promise<void> {
    const earlier = this.#begin(names.earlier);
    const sameGrader = madeBy(earlier.evals, graders.move);
    const games = this.review.games.map((game) => game.turns);
    const showing = new GradesShowing(this, games, services.now);
    const stop = this.#stopSignal();
    const stopListening = this.#listenSilent(graders, services);
    try {
      this.runningGame = games.length > 0 ? 0 : null;
      const run = services.gradeGames(
        games,
        engines,
        (index, done, total, results) => {
          if (stop.stopped()) return;
          // A turn graded: the engine that had not answered answers again.
          if (this.silentWaitSeconds !== null) this.#clearSilent();
          showing.report(index, done, total, results);
        },
        graders,
        stop.stopped,
      );
      const grades = await Promise.race([run, stop.promise]);
      if (grades === null) {
        run.catch((error: unknown) => uiLogger.error('a stopped grading run failed', error));
        showing.show();
        this.#stopped(earlier, sameGrader, graders.move, names.run);
      } else {
        this.#finished(grades, graders.move);
      }
    } catch (error) {
      // A run that fails keeps the player's work as a stopped one does, and says why it ended.
      uiLogger.error('grading the match failed', error);
      showing.show();
      this.#stopped(earlier, sameGrader, graders.move, names.run);
      this.phase = 'failed';
      this.message = failureText(error);
    } finally {
      stopListening();
      showing.cancel();
      this.#stopRun = null;
      this.runningGame = null;
    }
  }

  /** Ends the run now; what it keeps follows the grader (see `#stopped`). Resolves once it has ended. */
  stop(): Promise<void> {
    this.#stopRun?.();
    return this.#ended;
  }

  /** Takes the grades of a run stopped over another grading as the grading shown, to save or not. */
  takeStoppedGrading(): void {
    const offered = this.stoppedGrading;
    if (offered === null || this.running) return;
    this.evals = offered.evals;
    this.notReached = offered.notReached;
    this.storedTotals = null;
    this.unsaved = true;
    this.madeWith = null;
    this.byEarlierVersion = false;
    this.stoppedGrading = null;
    this.message = ANALYSIS_STOPPED;
  }

  /** The grades shown were written to the store. */
  saved(): void {
    // What a run still going adds is not in this save.
    this.unsaved = this.running;
  }

  #begin(graderName: string): Earlier {
    const earlier: Earlier = {
      graderName,
      evals: this.evals,
      unsaved: this.unsaved,
      storedTotals: this.storedTotals,
      notReached: this.notReached,
      madeWith: this.madeWith,
      byEarlierVersion: this.byEarlierVersion,
    };
    this.storedTotals = null;
    this.byEarlierVersion = false;
    this.phase = 'running';
    this.message = null;
    this.stoppedGrading = null;
    this.notReached = new Set();
    this.turnsDone = 0;
    this.turnsTotal = this.review.games.reduce((sum, game) => sum + game.turns.length, 0);
    this.evals = this.review.games.map(() => []);
    this.unsaved = true;
    return earlier;
  }

  // Stopped, the run ends at once, whatever its engines still owe: one that never answers
  // cannot hold it.
  #stopSignal(): { promise: Promise<null>; stopped: () => boolean } {
    let stopped = false;
    const promise = new Promise<null>((resolve) => {
      this.#stopRun = () => {
        stopped = true;
        resolve(null);
      };
    });
    return { promise, stopped: () => stopped };
  }

  // The core takes a silent process's requests to the engine's others, so the run goes on,
  // slower: the user is told which engine it is.
  #listenSilent(graders: Graders, services: GradingRunServices): () => void {
    this.#clearSilent();
    this.failingEngineText = null;
    return services.listenSilentEngines(({ engineId, waitedSeconds, failing }) => {
      const grader = [graders.move, graders.cube].find((candidate) => candidate?.engineId === engineId);
      if (!grader) return;
      // Its turns fail from now on: what it does wrong stays said after the run.
      if (failing !== undefined) {
        this.failingEngineText = failing;
        return;
      }
      this.silentEngine = grader.engineName;
      this.silentWaitSeconds = waitedSeconds;
    });
  }

  #clearSilent(): void {
    this.silentEngine = null;
    this.silentWaitSeconds = null;
  }

  #finished(grades: (TurnGrade | null)[][], grader: Grader): void {
    this.evals = grades;
    this.turnsDone = this.turnsTotal;
    this.madeWith = grader;
    this.phase = 'finished';
  }

  /**
   * A stopped run keeps the player's work whole. Over grades of the same grader (or none), the
   * turns it did not reach keep the earlier grades. Over another grader's grading, mixing the
   * two would make a grading neither engine made: the earlier one stays what is shown and
   * saved, and the run's grades are offered as a grading of their own.
   */
  #stopped(earlier: Earlier, sameGrader: boolean, grader: Grader, graderName: string): void {
    this.phase = 'stopped';
    const games = this.review.games.map((game) => game.turns);
    const reached = this.evals;
    const filled = (fallback: readonly TurnGrades[]) =>
      games.map((turns, at) => turns.map((_, index) => reached[at]?.[index] ?? fallback[at]?.[index] ?? null));
    const notReachedIn = (evals: readonly TurnGrades[]) => {
      const keys = new Set<string>();
      games.forEach((turns, at) =>
        turns.forEach((turn, index) => {
          if ((reached[at]?.[index] ?? null) === null && isUngraded(turn, evals[at]?.[index])) keys.add(turnKey(at, index));
        }),
      );
      return keys;
    };
    if (sameGrader || !hasGrades(earlier.evals)) {
      this.evals = filled(earlier.evals);
      this.notReached = notReachedIn(this.evals);
      this.madeWith = grader;
      this.message = ANALYSIS_STOPPED;
      return;
    }
    const offered = filled([]);
    this.stoppedGrading = { evals: offered, notReached: notReachedIn(offered), graderName };
    this.evals = earlier.evals;
    this.unsaved = earlier.unsaved;
    this.storedTotals = earlier.storedTotals;
    this.notReached = earlier.notReached;
    this.madeWith = earlier.madeWith;
    this.byEarlierVersion = earlier.byEarlierVersion;
    this.message = earlierGradingKept(earlier.graderName);
  }

  // ---- the figures, from the grades ----

  // Each is worked out once per change of the grades, not on every read: each is a walk over
  // every turn of the match, and the views read them many times a drawing. They follow the
  // grades by identity (every change of the grades is a new list), so no drawing owns them.

  readonly #graded = following(hasGrades);
  readonly #hasRankedPlays = following((evals: readonly TurnGrades[]) =>
    evals.some((grades) => grades.some((grade) => (grade?.moveRows.length ?? 0) > 0)),
  );
  readonly #wholeMatch = following((evals: readonly TurnGrades[]) =>
    this.#hasRankedPlays(evals)
      ? {
          match: matchTotalsOf(this.review.games, evals, this.review.matchLength),
          unaided: matchTotalsOf(this.review.games, evals, this.review.matchLength, Perspective.Unaided),
        }
      : null,
  );
  readonly #gameTotals = following((key: { evals: readonly TurnGrades[]; game: number }) => {
    const game = this.review.games[key.game];
    return game === undefined ? null : gameTotals(game.turns, key.evals[key.game] ?? [], this.review.matchLength);
  });
  readonly #progression = following((evals: readonly TurnGrades[]) =>
    this.#hasRankedPlays(evals) ? matchPrProgression(this.review.games, evals, this.review.matchLength) : [],
  );
  readonly #tutorUse = following((evals: readonly TurnGrades[]) => improvementCounts(this.review.games, evals));
  readonly #label = following(gradingEngineLabel);
  readonly #ungraded = following((key: { evals: readonly TurnGrades[]; notReached: ReadonlySet<string> }) =>
    countUngraded(this.review, key.evals, key.notReached),
  );
  #gameKey: { evals: readonly TurnGrades[]; game: number } | null = null;
  #ungradedKey: { evals: readonly TurnGrades[]; notReached: ReadonlySet<string> } | null = null;

  /** Some turn has a grade; a match never graded offers "Analyze match", not a re-run. */
  get graded(): boolean {
    return this.#graded(this.evals);
  }

  get hasRankedPlays(): boolean {
    return this.#hasRankedPlays(this.evals);
  }

  /** The totals to show: worked out from the grades when they rank plays, else the stored ones. */
  totals(selectedGame: number): { match: SidesSummary | null; game: SidesSummary | null; unaided: SidesSummary | null; computed: boolean } {
    const evals = this.evals;
    const whole = this.#wholeMatch(evals);
    if (whole === null) return { match: this.storedTotals, game: null, unaided: null, computed: false };
    if (this.#gameKey?.evals !== evals || this.#gameKey.game !== selectedGame) this.#gameKey = { evals, game: selectedGame };
    return { match: whole.match, game: this.#gameTotals(this.#gameKey), unaided: whole.unaided, computed: true };
  }

  /**
   * The PR graph's points; none while the graph is hidden (no ranked plays): working them out
   * over a long match costs more than a frame, for a graph nobody sees.
   */
  get progression() {
    return this.#progression(this.evals);
  }

  get tutorUse() {
    return this.#tutorUse(this.evals);
  }

  get gradesLabel(): string {
    return this.#label(this.evals);
  }

  /**
   * The turns the grades leave ungraded; none while a run goes on, and none of an earlier
   * version's grading, which stored no ranked plays where it made none.
   */
  get ungraded(): UngradedCount {
    const evals = this.evals;
    const notReached = this.notReached;
    if (this.running || !this.graded || this.byEarlierVersion) return { count: 0, stopped: 0, failure: null };
    if (this.#ungradedKey?.evals !== evals || this.#ungradedKey.notReached !== notReached) this.#ungradedKey = { evals, notReached };
    return this.#ungraded(this.#ungradedKey);
  }

  /**
   * The grades were made by this grader in this version, and leave no turn ungraded: an earlier
   * version's grading by the same bot may differ from this one's.
   */
  isGradedBy(move: Grader | undefined): boolean {
    // Grading again fills the turns an engine failed on: such a match is not graded yet.
    if (!this.graded || move === undefined || this.ungraded.count > 0 || this.byEarlierVersion) return false;
    return madeBy(this.evals, move);
  }
}

function hasGrades(evals: readonly TurnGrades[]): boolean {
  return evals.some((grades) => grades.some((grade) => grade !== null && grade !== undefined));
}

function countUngraded(review: MatchReview, evals: readonly TurnGrades[], notReached: ReadonlySet<string>): UngradedCount {
  let count = 0;
  let stopped = 0;
  let failure: string | null = null;
  review.games.forEach((game, at) => {
    game.turns.forEach((turn, index) => {
      const grade = evals[at]?.[index];
      if (!isUngraded(turn, grade)) return;
      count++;
      if (notReached.has(turnKey(at, index))) stopped++;
      failure ??= grade?.failure ?? null;
    });
  });
  return { count, stopped, failure };
}

/**
 * The grades were made by this grader. A grader is known by its evaluation engine, the one
 * thing a stored match keeps of it (its label there is the engine table's name); by name only
 * when either lacks one.
 */
export function madeBy(evals: readonly TurnGrades[], move: Grader): boolean {
  const engineId = gradingEngineId(evals);
  if (engineId !== null && move.evaluationEngineId !== null) return engineId === move.evaluationEngineId;
  const label = gradingEngineLabel(evals);
  return label !== '' && label === move.name;
}
