// The Review screen's state: the open match with its grades, opening, importing, deleting and
// saving through the match archive, the bot that grades, and the grading run game by game.
// The screen's views draw this state and call its verbs.

import { type BotOption, listBotOptions } from '../analysis/engine/bots';
import { listenSilentEngines } from '../analysis/engine/engines';
import type { EngineInfo } from '../host/commands';
import type { Grader, Graders } from '../analysis/engine/graders';
import { GraderResolver, type GraderSources, engineGraderSources } from '../analysis/engine/graderResolver';
import { gradeGames } from '../analysis/runs/grading';
import type { PrPoint, SidesSummary } from '../analysis/figures/metrics';
import { gradingEngineId, gradingEngineLabel, improvementCounts } from '../analysis/figures/perspective';
import { type GradingRunServices, MatchGrading, type StoppedGrading, type UngradedCount } from './matchGrading.svelte';
import type { MatchReview, PositionRecord, ReplayRefusal, StoredDiceRecord } from '../game';
import {
  MatchSource,
  type ReadMatch,
  type SaveMatchInput,
  type Seat,
  type TurnGrades,
  deleteMatch,
  forgetKeptGrading,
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

/**
 * What the session reaches outside itself (its grading runs' reach among it); the real archive,
 * engines and assets by default.
 */
export interface ReviewServices extends GradingRunServices {
  loadMatch: (id: string) => Promise<ReadMatch<StoredDiceRecord>>;
  saveMatch: (input: SaveMatchInput) => Promise<string>;
  deleteMatch: (id: string) => Promise<void>;
  listBots: (engines: readonly EngineInfo[]) => Promise<BotOption[]>;
  graders: GraderSources;
  fetchSample: () => Promise<Response>;
  forgetKeptGrading: (matchId: string) => Promise<void>;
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
  forgetKeptGrading,
};

/** A wait in whole seconds under two minutes, else in whole minutes. */
function waitText(seconds: number): string {
  return seconds < 120 ? `${seconds} s` : `${Math.floor(seconds / 60)} min`;
}

export const NO_GRADER_YET = 'no grading bot resolved yet';
export const KEPT_GRADING_UNFIT = 'The grading kept unsaved for this match no longer fits its turns, so the stored grading is shown.';
export { ANALYSIS_STOPPED, GRADES_SHOWN_MS } from './matchGrading.svelte';

export class ReviewSession {
  review = $state.raw<MatchReview | null>(null);
  matchId = $state<string | null>(null);
  seats = $state.raw<Seat[]>([]);
  source = $state<MatchSource | null>(null);
  /** The loaded end time, kept by every save so that a finished match stays finished. */
  endedUtc = $state<string | null>(null);
  diceRecord = $state.raw<StoredDiceRecord | null>(null);
  diceRecordError = $state<string | null>(null);
  /** The grading of the open match: its grades, the run that grades it again and their figures. */
  grading = $state.raw<MatchGrading | null>(null);
  /** The stored games the open match could not be read with; a save would remove them. */
  #unread: readonly ReplayRefusal[] = [];
  selectedGame = $state(0);
  /** The shown turn of the selected game; a stored match has no live position. */
  readonly browsing = new Browsing(() => this.review?.games[this.selectedGame]?.turns.length ?? 0, false);

  openMessage = $state<string | null>(null);
  /** What the import noted about the file it read: information, not a failure. */
  importNotes = $state<string | null>(null);
  importing = $state(false);
  saving = $state(false);
  storeMessage = $state<string | null>(null);

  /** A message of the grading run when there is no match to grade, or no grader to grade with. */
  #gradingMessage = $state<string | null>(null);

  get evals(): readonly TurnGrades[] {
    return this.grading?.evals ?? [];
  }
  get storedTotals(): SidesSummary | null {
    return this.grading?.storedTotals ?? null;
  }
  get analyzing(): boolean {
    return this.grading?.running ?? false;
  }
  get turnsDone(): number {
    return this.grading?.turnsDone ?? 0;
  }
  get turnsTotal(): number {
    return this.grading?.turnsTotal ?? 0;
  }
  get analyzingGame(): number | null {
    return this.grading?.runningGame ?? null;
  }
  get analysisMessage(): string | null {
    return this.#gradingMessage ?? this.grading?.message ?? null;
  }
  /**
   * The grades shown are not the stored ones: a grading run changed them since the match was
   * opened or last saved.
   */
  get unsaved(): boolean {
    return this.grading?.unsaved ?? false;
  }
  /** A run stopped over another grader's grading: its grades, to take as a grading of their own. */
  get stoppedGrading(): StoppedGrading | null {
    return this.grading?.stoppedGrading ?? null;
  }

  /** What the run says of its silent engine, while it lasts, or of a failing one. */
  get silentNotice(): string | null {
    const grading = this.grading;
    if (grading?.failingEngineText) return grading.failingEngineText;
    if (grading === null || !grading.running || grading.silentEngine === null) return null;
    if (grading.silentWaitSeconds === null) {
      return `A process of ${grading.silentEngine} is not answering: its turns go to the engine's other processes.`;
    }
    return `${grading.silentEngine} has not answered for ${waitText(grading.silentWaitSeconds)}: the run waits for it, or Stop ends it.`;
  }

  statsOpen = $state(false);
  exportOpen = $state(false);
  shownPosition = $state.raw<PositionRecord | null>(null);

  bots = $state.raw<BotOption[]>([]);
  chosenBot = $state<string | null>(null);
  graders = $state.raw<Graders | null>(null);
  graderError = $state<string | null>(null);
  readonly #graderResolver: GraderResolver;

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

  /**
   * Opens a match with a grading kept unsaved across the program's end, in place of its stored
   * grades; false, with the store message saying why, when the grades no longer fit its turns.
   */
  async openKept(id: string, evals: TurnGrades[]): Promise<boolean> {
    await this.open(id);
    const review = this.review;
    if (review === null || this.matchId !== id) return false;
    const fits = evals.length === review.games.length && review.games.every((game, at) => evals[at]!.length === game.turns.length);
    if (!fits) {
      this.storeMessage = KEPT_GRADING_UNFIT;
      uiLogger.error(`the kept grading of match ${id} does not fit its turns`);
      return false;
    }
    this.grading = MatchGrading.kept(review, evals);
    return true;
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
    this.grading = new MatchGrading(read.review, read.evals, read.stats, read.gradedByEarlierVersion);
    this.#gradingMessage = null;
    this.#unread = read.refused;
    this.selectGame(0);
    this.statsOpen = false;
    this.shownPosition = null;
    this.importNotes = null;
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
      if (stored.notes.length > 0) this.importNotes = stored.notes.join(' ');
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
    const grading = this.grading;
    if (grading === null || grading.running) return;
    const graders = this.graders;
    this.#gradingMessage = graders === null ? (this.graderError ?? NO_GRADER_YET) : null;
    if (graders === null) return;
    await grading.run(engines, graders, this.services, { earlier: this.#earlierGraderName(grading), run: this.#nameOf(graders.move) });
  }

  /** A grader as the bot list names it (its engine and level), else by its own name. */
  #nameOf(grader: Grader): string {
    return this.bots.find((bot) => bot.id === `${grader.engineId}:${grader.level}`)?.name ?? grader.name;
  }

  /**
   * The grader that made the grades shown, by its name and level: the one of this session's
   * run, else the bot of the grades' evaluation engine, else the stored label.
   */
  #earlierGraderName(grading: MatchGrading): string {
    if (grading.madeWith !== null) return this.#nameOf(grading.madeWith);
    const engineId = gradingEngineId(grading.evals);
    const bot = engineId === null ? undefined : this.bots.find((candidate) => candidate.evaluationEngineId === engineId);
    return bot?.name ?? gradingEngineLabel(grading.evals);
  }

  /** Ends the grading run now; what it keeps follows the grader. Resolves once it has ended. */
  async stopAnalysis(): Promise<void> {
    await this.grading?.stop();
  }

  /** Takes the grades of a run stopped over another grading as the grading shown. */
  takeStoppedGrading(): void {
    this.grading?.takeStoppedGrading();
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
    const grading = this.grading;
    const evals = grading?.evals ?? [];
    try {
      const input: SaveMatchInput = {
        review,
        evals: [...evals],
        source: this.source ?? MatchSource.Imported,
        endedUtc: this.endedUtc,
        gradedByEarlierVersion: grading?.byEarlierVersion ?? false,
      };
      if (this.matchId !== null) input.id = this.matchId;
      if (this.seats.length > 0) input.seats = this.seats;
      this.matchId = await this.services.saveMatch(input);
      // Saved is what was sent: grades a run changed since are not in this save.
      if (grading?.evals === evals) grading.saved();
      // A grading kept across the program's end is this one, now saved.
      this.services.forgetKeptGrading(this.matchId).catch((error: unknown) => uiLogger.error('letting the kept grading go failed', error));
    } catch (error) {
      this.storeMessage = failureText(error);
      uiLogger.error('saving the match failed', error);
    } finally {
      this.saving = false;
    }
  }

  // ---- what the views show: the grading's figures ----

  /** The grades shown are an earlier version's: its figures kept, its decisions not counted. */
  get gradedByEarlierVersion(): boolean {
    return this.grading?.byEarlierVersion ?? false;
  }

  /** Some turn has a grade; a match never graded offers "Analyze match", not a re-run. */
  get graded(): boolean {
    return this.grading?.graded ?? false;
  }

  get hasRankedPlays(): boolean {
    return this.grading?.hasRankedPlays ?? false;
  }

  /** The totals to show: computed from the grades when they rank plays, else the stored ones. */
  get totals(): { match: SidesSummary | null; game: SidesSummary | null; unaided: SidesSummary | null; computed: boolean } {
    return this.grading?.totals(this.selectedGame) ?? { match: null, game: null, unaided: null, computed: false };
  }

  /** The PR graph's points; none while the graph is hidden (no ranked plays). */
  get progression(): PrPoint[] {
    return this.grading?.progression ?? [];
  }

  get tutorUse(): ReturnType<typeof improvementCounts> {
    return this.grading?.tutorUse ?? improvementCounts([], []);
  }

  get gradesLabel(): string {
    return this.grading?.gradesLabel ?? '';
  }

  /** The turns the grades leave ungraded; none while a run goes on. */
  get ungraded(): UngradedCount {
    return this.grading?.ungraded ?? { count: 0, stopped: 0, failure: null };
  }

  /** The grades were made by the chosen grader in this version, and leave no turn ungraded. */
  get alreadyGraded(): boolean {
    return this.grading?.isGradedBy(this.graders?.move) ?? false;
  }
}
