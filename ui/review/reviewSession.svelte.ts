// The Review screen's state: the open match with its grades, opening, importing, deleting and
// saving through the match archive, the bot that grades, and the grading run game by game.
// The screen's views draw this state and call its verbs.

import { type BotOption, listBotOptions } from '../analysis/engine/bots';
import { listenSilentEngines, type SilentEngine } from '../analysis/engine/engines';
import type { EngineInfo } from '../host/commands';
import type { Grader, Graders } from '../analysis/engine/graders';
import { GraderResolver, type GraderSources, engineGraderSources } from '../analysis/engine/graderResolver';
import { type GamesProgress, gradeGames } from '../analysis/runs/grading';
import { type TurnGrade } from '../analysis/figures/turnGrade';
import { type UngradedTurns, ungradedTurns } from '../analysis/figures/ungraded';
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
import type { MatchReview, PositionRecord, ReplayRefusal, StoredDiceRecord, TurnRecord } from '../game';
import {
  MatchSource,
  type ReadMatch,
  type SaveMatchInput,
  type Seat,
  type TurnGrades,
  deleteMatch,
  loadMatch,
  readUngradedMatch,
  saveMatch,
  unreadGamesRefusal,
} from '../library';
import { Browsing } from '../panes/browsing.svelte';
import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import { importMatchText, refuseBySize } from './matchImport';
import { readFileText } from '../host/fileText';

/** What the session reaches outside itself; the real archive, engines and assets by default. */
export interface ReviewServices {
  loadMatch: (id: string) => Promise<ReadMatch<StoredDiceRecord>>;
  saveMatch: (input: SaveMatchInput) => Promise<string>;
  deleteMatch: (id: string) => Promise<void>;
  listBots: (engines: readonly EngineInfo[]) => Promise<BotOption[]>;
  graders: GraderSources;
  gradeGames: (
    games: readonly (readonly TurnRecord[])[],
    engines: readonly EngineInfo[],
    onProgress: GamesProgress,
    graders: Graders,
    stopped: () => boolean,
  ) => Promise<(TurnGrade | null)[][]>;
  fetchSample: () => Promise<Response>;
  now: () => Date;
  /** Follows the core's word of an engine whose process stopped answering; returns the stop. */
  listenSilentEngines: (handler: (silent: SilentEngine) => void) => () => void;
}

export const defaultReviewServices: ReviewServices = {
  loadMatch: (id) => loadMatch(id),
  saveMatch,
  deleteMatch,
  listBots: async (engines) => (await listBotOptions(engines)).options,
  graders: engineGraderSources,
  gradeGames: (games, engines, onProgress, graders, stopped) => gradeGames(games, engines, onProgress, graders, stopped),
  fetchSample: () => fetch('/sample.mat'),
  now: () => new Date(),
  listenSilentEngines,
};

/** A wait in whole seconds under two minutes, else in whole minutes. */
function waitText(seconds: number): string {
  return seconds < 120 ? `${seconds} s` : `${Math.floor(seconds / 60)} min`;
}

export const NO_GRADER_YET = 'no grading bot resolved yet';
export const ANALYSIS_STOPPED = 'Analysis stopped: the turns graded so far are kept.';
/**
 * How often a grading run's grades and count are shown: each showing has the window paint and
 * composite the changed panes, which without a GPU takes the painting threads about as long as
 * an engine's answer, on the processors the engines grade with; once a second halves that and
 * still moves the count while it is read.
 */
export const GRADES_SHOWN_MS = 1000;

export class ReviewSession {
  review = $state.raw<MatchReview | null>(null);
  matchId = $state<string | null>(null);
  seats = $state.raw<Seat[]>([]);
  source = $state<MatchSource | null>(null);
  /** The loaded end time, kept by every save so that a finished match stays finished. */
  endedUtc = $state<string | null>(null);
  diceRecord = $state.raw<StoredDiceRecord | null>(null);
  diceRecordError = $state<string | null>(null);
  evals = $state.raw<TurnGrades[]>([]);
  /** The stored games the open match could not be read with; a save would remove them. */
  #unread: readonly ReplayRefusal[] = [];
  storedTotals = $state.raw<SidesSummary | null>(null);
  selectedGame = $state(0);
  /** The shown turn of the selected game; a stored match has no live position. */
  readonly browsing = new Browsing(() => this.review?.games[this.selectedGame]?.turns.length ?? 0, false);

  openMessage = $state<string | null>(null);
  importing = $state(false);
  saving = $state(false);
  storeMessage = $state<string | null>(null);

  analyzing = $state(false);
  turnsDone = $state(0);
  turnsTotal = $state(0);
  analyzingGame = $state<number | null>(null);
  analysisMessage = $state<string | null>(null);
  /**
   * The grades shown are not the stored ones: a grading run changed them since the match was
   * opened or last saved.
   */
  unsaved = $state(false);
  /** The grading engine a process of which stopped answering during the run, by its name. */
  silentEngine = $state<string | null>(null);
  /** How long the run has waited on it, when it had no other process to turn to. */
  silentWaitSeconds = $state<number | null>(null);

  /** What the run says of its silent engine, while it lasts. */
  get silentNotice(): string | null {
    if (!this.analyzing || this.silentEngine === null) return null;
    if (this.silentWaitSeconds === null) {
      return `A process of ${this.silentEngine} is not answering: its turns go to the engine's other processes.`;
    }
    return `${this.silentEngine} has not answered for ${waitText(this.silentWaitSeconds)}: the run waits for it, or Stop ends it.`;
  }

  statsOpen = $state(false);
  exportOpen = $state(false);
  shownPosition = $state.raw<PositionRecord | null>(null);

  bots = $state.raw<BotOption[]>([]);
  chosenBot = $state<string | null>(null);
  graders = $state.raw<Graders | null>(null);
  graderError = $state<string | null>(null);
  readonly #graderResolver: GraderResolver;
  #stopRun: (() => void) | null = null;

  constructor(private readonly services: ReviewServices = defaultReviewServices) {
    this.#graderResolver = new GraderResolver(services.graders);
  }

  // ---- opening, importing, deleting ----

  async open(id: string): Promise<void> {
    this.storeMessage = null;
    let read: ReadMatch<StoredDiceRecord>;
    try {
      read = await this.services.loadMatch(id);
    } catch (error) {
      this.storeMessage = failureText(error);
      uiLogger.error('opening the stored match failed', error);
      return;
    }
    this.#show(read);
  }

  /** Shows a match as read from the store, at its first game. */
  #show(read: ReadMatch<StoredDiceRecord>): void {
    this.review = read.review;
    this.matchId = read.id;
    this.seats = read.seats;
    this.source = read.source;
    this.endedUtc = read.endedUtc;
    this.diceRecord = read.diceTranscript;
    this.diceRecordError = read.diceTranscriptError;
    this.evals = read.evals;
    this.unsaved = false;
    this.#unread = read.refused;
    this.storedTotals = read.stats;
    this.selectGame(0);
    this.statsOpen = false;
    this.shownPosition = null;
    // A match whose every game was refused says why, not that it has none.
    const left = read.refused.map((refusal) => refusal.message);
    this.openMessage = left.length > 0 ? left.join(' ') : read.review.games.length === 0 ? 'No games in saved match' : null;
  }

  /** Another game of the match, shown from its first turn. */
  selectGame(index: number): void {
    this.selectedGame = index;
    this.browsing.select(0);
  }

  /** Imports a match text under `name`; the stored match is opened at once. */
  async importText(text: string, name: string): Promise<void> {
    this.importing = true;
    this.openMessage = null;
    try {
      const stored = await importMatchText(text, name, this.services.saveMatch, this.services.now());
      if (!stored.ok) {
        this.openMessage = stored.message;
        return;
      }
      // The match in hand is the one just stored: it opens as reading it back would give it.
      this.storeMessage = null;
      this.#show(readUngradedMatch({ ...stored.saved, id: stored.id }));
      if (stored.notes.length > 0) this.openMessage = stored.notes.join(' ');
    } catch (error) {
      this.openMessage = failureText(error);
      uiLogger.error('importing the match failed', error);
    } finally {
      this.importing = false;
    }
  }

  /** Imports the first chosen file; one that cannot be a match text is refused unread. */
  async importFile(file: File): Promise<void> {
    const refused = refuseBySize(file.name, file.size);
    if (refused !== null) {
      this.openMessage = refused;
      return;
    }
    let text: string;
    try {
      text = await readFileText(file);
    } catch (error) {
      this.openMessage = `${file.name} could not be read: ${failureText(error)}`;
      uiLogger.error('reading the chosen match file failed', error);
      return;
    }
    await this.importText(text, file.name);
  }

  async importSample(): Promise<void> {
    let text: string;
    try {
      const response = await this.services.fetchSample();
      if (!response.ok) throw new Error(`sample.mat: ${response.status}`);
      text = await response.text();
    } catch (error) {
      this.openMessage = failureText(error);
      uiLogger.error('importing the sample match failed', error);
      return;
    }
    await this.importText(text, 'the sample match');
  }

  async remove(id: string): Promise<void> {
    try {
      await this.services.deleteMatch(id);
    } catch (error) {
      this.storeMessage = failureText(error);
      uiLogger.error('deleting the match failed', error);
    }
  }

  // ---- the grading bot ----

  async loadBots(engines: readonly EngineInfo[]): Promise<void> {
    try {
      this.bots = await this.services.listBots(engines);
    } catch (error) {
      this.bots = [];
      uiLogger.error('listing the available bots failed', error);
    }
  }

  /** Resolves the graders for the engine list and the chosen bot; a newer call wins. */
  async resolveGraders(engines: readonly EngineInfo[]): Promise<void> {
    const bot = this.chosenBot === null ? null : (this.bots.find((candidate) => candidate.id === this.chosenBot) ?? null);
    this.graders = null;
    this.graderError = null;
    const answer = await this.#graderResolver.pair(engines, bot);
    if (answer === null) return;
    if (answer.ok) this.graders = answer.graders;
    else this.graderError = answer.error;
  }

  /** The bot shown as chosen: the user's choice, else the resolved move grader's level. */
  get shownBot(): string | null {
    if (this.chosenBot !== null) return this.chosenBot;
    const move = this.graders?.move;
    return move === undefined ? null : `${move.engineId}:${move.level}`;
  }

  // ---- grading and saving ----

  async analyze(engines: readonly EngineInfo[]): Promise<void> {
    const review = this.review;
    if (this.analyzing || review === null) return;
    const graders = this.graders;
    if (graders === null) {
      this.analysisMessage = this.graderError ?? NO_GRADER_YET;
      return;
    }
    // A run stopped early keeps, where it did not reach, the grades the same grader made before.
    const before = madeBy(this.evals, graders.move) ? this.evals : [];
    this.storedTotals = null;
    this.analyzing = true;
    this.analysisMessage = null;
    this.turnsDone = 0;
    this.turnsTotal = review.games.reduce((sum, game) => sum + game.turns.length, 0);
    this.evals = review.games.map(() => []);
    this.unsaved = true;
    const games = review.games.map((game) => game.turns);
    const done = games.map(() => 0);
    // Every shown grade redraws the log, the chart and the totals, and every count the button:
    // a fast engine's reports are gathered and shown at most once per GRADES_SHOWN_MS, every
    // game reported since at once, and what came after the last showing is shown when the
    // interval is up, also when no report follows.
    const reported = new Map<number, readonly (TurnGrade | null)[]>();
    let turnsDone = 0;
    let shownAt = -Infinity;
    let later: ReturnType<typeof setTimeout> | undefined;
    const showReported = () => {
      later = undefined;
      shownAt = this.services.now().getTime();
      this.turnsDone = turnsDone;
      this.evals = this.evals.map((old, at) => reported.get(at)?.slice() ?? old);
      reported.clear();
    };
    // Stopped, the run ends at once, whatever its engines still owe: one that never answers
    // cannot hold it.
    let stopped = false;
    const stop = new Promise<null>((resolve) => {
      this.#stopRun = () => {
        stopped = true;
        resolve(null);
      };
    });
    // The core takes a silent process's requests to the engine's others, so the run goes on,
    // slower: the user is told which engine it is.
    this.silentEngine = null;
    this.silentWaitSeconds = null;
    const stopListening = this.services.listenSilentEngines(({ engineId, waitedSeconds }) => {
      const grader = [graders.move, graders.cube].find((candidate) => candidate?.engineId === engineId);
      if (!grader) return;
      this.silentEngine = grader.engineName;
      this.silentWaitSeconds = waitedSeconds;
    });
    try {
      this.analyzingGame = games.length > 0 ? 0 : null;
      const run = this.services.gradeGames(
        games,
        engines,
        (index, gameDone, total, results) => {
          if (stopped) return;
          // A turn graded: the engine that had not answered answers again.
          if (this.silentWaitSeconds !== null) {
            this.silentEngine = null;
            this.silentWaitSeconds = null;
          }
          turnsDone += gameDone - done[index]!;
          done[index] = gameDone;
          reported.set(index, results);
          if (gameDone === total) {
            const unfinished = done.findIndex((count, at) => count < games[at]!.length);
            this.analyzingGame = unfinished < 0 ? null : unfinished;
          }
          const since = this.services.now().getTime() - shownAt;
          if (since >= GRADES_SHOWN_MS) {
            clearTimeout(later);
            showReported();
          } else {
            later ??= setTimeout(showReported, GRADES_SHOWN_MS - since);
          }
        },
        graders,
        () => stopped,
      );
      const grades = await Promise.race([run, stop]);
      if (grades === null) {
        run.catch((error: unknown) => uiLogger.error('a stopped grading run failed', error));
        clearTimeout(later);
        showReported();
        this.evals = games.map((turns, at) => turns.map((_, index) => this.evals[at]?.[index] ?? before[at]?.[index] ?? null));
        this.analysisMessage = ANALYSIS_STOPPED;
      } else {
        this.evals = grades;
        this.turnsDone = this.turnsTotal;
      }
    } catch (error) {
      this.analysisMessage = failureText(error);
      uiLogger.error('grading the match failed', error);
    } finally {
      stopListening();
      clearTimeout(later);
      this.#stopRun = null;
      this.analyzing = false;
      this.analyzingGame = null;
    }
  }

  /** Ends the grading run now; the grades it has are kept and shown. */
  stopAnalysis(): void {
    this.#stopRun?.();
  }

  async save(): Promise<void> {
    const review = this.review;
    if (review === null || this.saving) return;
    const unread = unreadGamesRefusal({ refused: this.#unread }, 'saving the match');
    if (unread !== null) {
      this.storeMessage = `Not saved: ${unread}`;
      return;
    }
    this.saving = true;
    this.storeMessage = null;
    try {
      const input: SaveMatchInput = {
        review,
        evals: this.evals,
        source: this.source ?? MatchSource.Imported,
        endedUtc: this.endedUtc,
      };
      if (this.matchId !== null) input.id = this.matchId;
      if (this.seats.length > 0) input.seats = this.seats;
      this.matchId = await this.services.saveMatch(input);
      // What a run still going adds is not in this save.
      this.unsaved = this.analyzing;
    } catch (error) {
      this.storeMessage = failureText(error);
      uiLogger.error('saving the match failed', error);
    } finally {
      this.saving = false;
    }
  }

  // ---- what the views show ----

  // Worked out once per change of the grades, not on every read: each is a walk over every
  // turn of the match, and the views read them many times a drawing.

  /** Some turn has a grade; a match never graded offers "Analyze match", not a re-run. */
  readonly graded = $derived(this.evals.some((grades) => grades.some((grade) => grade !== null && grade !== undefined)));

  readonly hasRankedPlays = $derived(this.evals.some((grades) => grades.some((grade) => (grade?.moveRows.length ?? 0) > 0)));

  /** The whole match's totals from the grades, once per change of them; none without ranked plays. */
  readonly #wholeMatch = $derived.by((): { match: SidesSummary; unaided: SidesSummary } | null => {
    const review = this.review;
    if (review === null || !this.hasRankedPlays) return null;
    return {
      match: matchTotalsOf(review.games, this.evals, review.matchLength),
      unaided: matchTotalsOf(review.games, this.evals, review.matchLength, Perspective.Unaided),
    };
  });

  /** The totals to show: computed from the grades when they rank plays, else the stored ones. */
  get totals(): { match: SidesSummary | null; game: SidesSummary | null; unaided: SidesSummary | null; computed: boolean } {
    const review = this.review;
    const whole = this.#wholeMatch;
    if (review !== null && whole !== null) {
      const game = review.games[this.selectedGame];
      return {
        match: whole.match,
        game: game === undefined ? null : gameTotals(game.turns, this.evals[this.selectedGame] ?? [], review.matchLength),
        unaided: whole.unaided,
        computed: true,
      };
    }
    return { match: this.storedTotals, game: null, unaided: null, computed: false };
  }

  /**
   * The PR graph's points; none while the graph is hidden (no ranked plays): working them out
   * over a long match costs more than a frame, for a graph nobody sees.
   */
  readonly progression = $derived.by(() => {
    const review = this.review;
    return review === null || !this.hasRankedPlays ? [] : matchPrProgression(review.games, this.evals, review.matchLength);
  });

  readonly tutorUse = $derived(improvementCounts(this.review?.games ?? [], this.evals));

  readonly gradesLabel = $derived(gradingEngineLabel(this.evals));

  /** The turns the grades leave ungraded (an engine failed on them); none while a run goes on. */
  readonly ungraded = $derived.by((): UngradedTurns => {
    const review = this.review;
    return review === null || this.analyzing || !this.graded ? { count: 0, failure: null } : ungradedTurns(review.games, this.evals);
  });

  /** The grades were made by the chosen grader, and leave no turn ungraded. */
  get alreadyGraded(): boolean {
    const move = this.graders?.move;
    // Grading again fills the turns an engine failed on: such a match is not graded yet.
    if (!this.graded || move === undefined || this.ungraded.count > 0) return false;
    return madeBy(this.evals, move);
  }
}

/**
 * The grades were made by this grader. A grader is known by its evaluation engine, the one
 * thing a stored match keeps of it (its label there is the engine table's name); by name only
 * when either lacks one.
 */
function madeBy(evals: readonly TurnGrades[], move: Grader): boolean {
  const engineId = gradingEngineId(evals);
  if (engineId !== null && move.evaluationEngineId !== null) return engineId === move.evaluationEngineId;
  const label = gradingEngineLabel(evals);
  return label !== '' && label === move.name;
}
