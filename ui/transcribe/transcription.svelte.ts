// The Transcribe screen's state around the live entry: starting and resuming a transcription,
// grading each recorded turn in the background, the closed-out pass, the automatic saving of
// every change, finishing and reopening, the match details. Views read it and call its actions.

import type { EngineInfo } from '../host/commands';
import type { Grader } from '../analysis/engine/graders';
import { GraderResolver, type GraderSources, engineGraderSources } from '../analysis/engine/graderResolver';
import { gradeTurn } from '../analysis/runs/grading';
import { type GradeOutcome, GradingQueue } from '../analysis/runs/gradingQueue.svelte';
import { type TurnGrade } from '../analysis/figures/turnGrade';
import { type TurnRecord, isCrawfordGame } from '../game';
import { type PlayedGame, type SaveMatchInput, loadMatch, newMatchDocumentId, playSessionToReview, saveMatch } from '../library/matchArchive';
import { unreadGamesRefusal } from '../library/matchDocumentReader';
import { MatchSource } from '../library/matchSource';
import { AutoSaver, SaveStatus } from '../library/autosaver.svelte';
import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import { type EntryMachine, type Outcome, closedOutSide, gameStartPosition, idleMachine, passClosedOut, startedMachine, withGrade } from './transcriptionMachine';
import { resumedMachine } from './resume';

export const CLOSED_OUT_MS = 700;
export const NO_ENGINE_TEXT =
  'No engine is available to grade this turn, so no move alternatives can be shown. Check your engines in Settings.';

export interface MatchDetails {
  player1: string;
  player2: string;
  event: string;
  site: string;
  round: string;
  eventDate: string;
  annotator: string;
}

export function emptyDetails(): MatchDetails {
  return { player1: '', player2: '', event: '', site: '', round: '', eventDate: '', annotator: '' };
}

/** What a new transcription starts from. */
export interface NewTranscription {
  /** 0 for money play. */
  matchLength: number;
  bottomScore: number;
  topScore: number;
}

export interface TranscriptionDeps {
  save: (input: SaveMatchInput) => Promise<unknown>;
  load: typeof loadMatch;
  newId: () => string;
  grade: (move: Grader, cube: Grader | null, turn: TurnRecord) => Promise<TurnGrade>;
  graders: GraderSources;
  now: () => Date;
}

const realDeps: TranscriptionDeps = {
  save: saveMatch,
  load: loadMatch,
  newId: () => newMatchDocumentId(),
  grade: gradeTurn,
  graders: engineGraderSources,
  now: () => new Date(),
};

/** The name shown and saved for a side: the details' name trimmed, else "Bottom" or "Top". */
export function shownName(name: string, fallback: string): string {
  return name.trim() === '' ? fallback : name.trim();
}

export class Transcription {
  machine = $state.raw<EntryMachine>(idleMachine());
  evaluationMessage = $state<string | null>(null);
  swapped = $state(false);
  id = $state<string | null>(null);
  #details = $state.raw<MatchDetails>(emptyDetails());
  moveGrader = $state.raw<Grader | null>(null);
  cubeGrader = $state.raw<Grader | null>(null);

  private readonly saver: AutoSaver;
  private readonly gradingQueue: GradingQueue<number>;
  private readonly graderResolver: GraderResolver;
  private closedOutTimer: ReturnType<typeof setTimeout> | undefined;
  private lastSaved: unknown[] = [];

  constructor(private readonly deps: TranscriptionDeps = realDeps) {
    this.saver = new AutoSaver(() => this.saveOnce(), 'auto-saving the transcription failed');
    this.gradingQueue = new GradingQueue<number>({
      grade: deps.grade,
      graders: () => ({ move: this.moveGrader, cube: this.cubeGrader }),
      settle: (index, turn, outcome) => this.settleGrade(index, turn, outcome),
    });
    this.graderResolver = new GraderResolver(deps.graders);
  }

  /** Indexes of the current game's turns being graded. */
  get grading(): ReadonlySet<number> {
    return this.gradingQueue.pending;
  }

  get saveState(): SaveStatus {
    return this.saver.status;
  }

  get saveError(): string | null {
    return this.saver.errorText;
  }

  get details(): MatchDetails {
    return this.#details;
  }

  /** New details; the names among them are saved with the match, so a change of them saves. */
  set details(details: MatchDetails) {
    this.#details = details;
    this.changed();
  }

  get names(): [string, string] {
    return [shownName(this.details.player1, 'Bottom'), shownName(this.details.player2, 'Top')];
  }

  /** Runs an action of the live entry and what it asks for. */
  apply(outcome: Outcome): void {
    if (outcome.warning !== undefined) uiLogger.warn(outcome.warning);
    this.set(outcome.state);
    for (const index of outcome.grade ?? []) {
      const turn = this.machine.turns[index];
      if (turn !== undefined) this.gradingQueue.add(index, turn);
    }
  }

  private set(machine: EntryMachine): void {
    if (machine === this.machine) return;
    this.machine = machine;
    this.watchClosedOut();
    this.changed();
  }

  /** Any change cancels a closed-out pass not yet made; a side still closed out waits again. */
  private watchClosedOut(): void {
    clearTimeout(this.closedOutTimer);
    if (closedOutSide(this.machine) === null) return;
    const waiting = this.machine;
    this.closedOutTimer = setTimeout(() => {
      if (this.machine === waiting) this.apply(passClosedOut(waiting));
    }, CLOSED_OUT_MS);
  }

  // ---- grading ----

  /** Resolves the graders for an engine list; an older list's answer arriving late is dropped. */
  async resolveGraders(engines: readonly EngineInfo[]): Promise<void> {
    const parts = await this.graderResolver.defaults(engines);
    if (parts === null) return;
    this.moveGrader = parts.move.ok ? parts.move.grader : null;
    this.cubeGrader = parts.cube.ok ? parts.cube.grader : null;
  }

  /** A turn's grade goes to it while it is still the turn at its index. */
  private settleGrade(index: number, turn: TurnRecord, outcome: GradeOutcome): void {
    switch (outcome.kind) {
      case 'graded':
        this.set(withGrade(this.machine, index, turn, outcome.grade));
        this.evaluationMessage = outcome.grade.failure;
        return;
      case 'noGrader':
        this.evaluationMessage = NO_ENGINE_TEXT;
        uiLogger.error('no grader is available; the turn stays ungraded');
        return;
      case 'failed':
        this.evaluationMessage = `This turn could not be evaluated: ${failureText(outcome.error)}`;
        uiLogger.error('evaluating the turn failed', outcome.error);
    }
  }

  // ---- starting and resuming ----

  start(config: NewTranscription): void {
    const matchLength = Math.max(0, Math.trunc(config.matchLength));
    const money = matchLength === 0;
    const [bottomScore, topScore] = money ? [0, 0] : [config.bottomScore, config.topScore];
    const crawford = isCrawfordGame(matchLength, bottomScore, topScore, false);
    this.begin(startedMachine(gameStartPosition(matchLength, bottomScore, topScore, crawford)), this.deps.newId(), this.#details);
  }

  /** Reopens a stored transcription; answers the landing's message when it cannot. */
  async resume(id: string): Promise<string | null> {
    try {
      const read = await this.deps.load(id);
      // Its saves would hold only the games read, and remove the others from the store.
      const unread = unreadGamesRefusal(read, 'going on with it');
      if (unread !== null) return `This transcription could not be reopened: ${unread}`;
      const machine = resumedMachine(read.review, read.evals);
      if (typeof machine === 'string') return machine;
      this.begin(machine, id, { ...this.#details, player1: read.review.player1 ?? '', player2: read.review.player2 ?? '' });
      return null;
    } catch (error) {
      uiLogger.error('could not reopen the transcription', error);
      return failureText(error);
    }
  }

  private begin(machine: EntryMachine, id: string, details: MatchDetails): void {
    // A change of the previous transcription still waiting is saved under its own id and names
    // first.
    this.saver.saveIfDue();
    this.#details = details;
    this.id = id;
    this.gradingQueue.clear();
    this.evaluationMessage = null;
    this.saver.reset(SaveStatus.Idle);
    // What was loaded is stored already: only a change saves.
    this.machine = machine;
    this.lastSaved = this.saveKey();
    this.watchClosedOut();
  }

  // ---- saving ----

  private saveKey(): unknown[] {
    const m = this.machine;
    return [m.turns, m.grades, m.finishedGames, m.result, ...this.names, m.board.position.matchLength, m.endedUtc];
  }

  /** Called after every change: what a save holds changed, so one is due 800 ms after the last change. */
  changed(): void {
    const key = this.saveKey();
    if (key.length === this.lastSaved.length && key.every((value, index) => value === this.lastSaved[index])) return;
    this.lastSaved = key;
    const m = this.machine;
    if (!m.live || this.id === null || (m.turns.length === 0 && m.finishedGames.length === 0)) return;
    this.saver.schedule();
  }

  /** Writes the transcription as it stands; false when it holds nothing to store yet. */
  private async saveOnce(): Promise<boolean> {
    const m = this.machine;
    // A game just begun has nothing to store yet; reopened, the transcription shows the game
    // before it as ended, and the next game begins from its score.
    const games: PlayedGame[] = [
      ...m.finishedGames.map((game) => ({ turns: game.turns, evals: game.grades, result: game.result })),
      { turns: m.turns, evals: m.grades, result: m.result },
    ].filter((game) => game.turns.length > 0);
    if (this.id === null || games.length === 0) return false;
    const [player1, player2] = this.names;
    const { review, evals } = playSessionToReview(player1, player2, m.board.position.matchLength, games);
    await this.deps.save({ source: MatchSource.Transcribed, id: this.id, review, evals, endedUtc: m.endedUtc });
    return true;
  }

  /** Finish (with an end time now) or reopen, saved at once. */
  setFinished(finished: boolean): void {
    this.machine = { ...this.machine, endedUtc: finished ? this.deps.now().toISOString() : null };
    this.lastSaved = this.saveKey();
    this.saver.cancel();
    void this.saver.saveNow();
  }

  /** Stops the timers when the screen goes; a save still waiting is made now, so nothing is lost. */
  dispose(): void {
    clearTimeout(this.closedOutTimer);
    this.saver.saveIfDue();
  }
}
