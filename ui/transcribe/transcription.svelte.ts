// The Transcribe screen's state around the live entry: starting and resuming a transcription,
// grading each recorded turn in the background, the closed-out pass, the automatic saving of
// every change, finishing and reopening, the match details. Views read it and call its actions.

import type { EngineInfo } from '../analysis/engine/engines';
import type { Grader } from '../analysis/engine/graders';
import { defaultMoveGrader, findCubeGrader } from '../analysis/engine/graders';
import { gradeTurn } from '../analysis/runs/grading';
import { type TurnGrade } from '../analysis/figures/turnGrade';
import { type TurnRecord, isCrawfordGame } from '../game';
import { type PlayedGame, type SaveMatchInput, loadMatch, newMatchDocumentId, playSessionToReview, saveMatch } from '../library/matchArchive';
import { MatchSource } from '../library/matchDocument';
import { failureText } from '../host/format';
import { WindowHold } from '../host/windowClose';
import { uiLogger } from '../host/logger';
import { type EntryMachine, type Outcome, closedOutSide, gameStartPosition, idleMachine, passClosedOut, startedMachine, withGrade } from './transcriptionMachine';
import { resumedMachine } from './resume';

export const CLOSED_OUT_MS = 700;
export const SAVE_DELAY_MS = 800;
export const NO_ENGINE_TEXT =
  'No engine is available to grade this turn, so no move alternatives can be shown. Check your engines in Settings.';

export type SaveState = 'idle' | 'saving' | 'saved' | 'error';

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
  moveGrader: (engines: readonly EngineInfo[]) => Promise<Grader | null>;
  cubeGrader: (engines: readonly EngineInfo[]) => Promise<Grader | null>;
  now: () => Date;
}

const realDeps: TranscriptionDeps = {
  save: saveMatch,
  load: loadMatch,
  newId: () => newMatchDocumentId(),
  grade: gradeTurn,
  moveGrader: defaultMoveGrader,
  cubeGrader: findCubeGrader,
  now: () => new Date(),
};

/** The name shown and saved for a side: the details' name trimmed, else "Bottom" or "Top". */
export function shownName(name: string, fallback: string): string {
  return name.trim() === '' ? fallback : name.trim();
}

export class Transcription {
  machine = $state.raw<EntryMachine>(idleMachine());
  /** Indexes of the current game's turns being graded. */
  grading = $state.raw<ReadonlySet<number>>(new Set());
  evaluationMessage = $state<string | null>(null);
  swapped = $state(false);
  id = $state<string | null>(null);
  saveState = $state<SaveState>('idle');
  saveError = $state<string | null>(null);
  details = $state<MatchDetails>(emptyDetails());
  moveGrader = $state.raw<Grader | null>(null);
  cubeGrader = $state.raw<Grader | null>(null);

  private running: Promise<void> | null = null;
  private saveDue = false;
  // While a change waits for its timer or is being written, the window's closing writes it first.
  private readonly windowHold = new WindowHold(() => this.finishPendingSave());
  private saveTimer: ReturnType<typeof setTimeout> | undefined = undefined;
  private closedOutTimer: ReturnType<typeof setTimeout> | undefined;
  private lastSaved: unknown[] = [];
  private gradersAsked = 0;

  constructor(private readonly deps: TranscriptionDeps = realDeps) {}

  get names(): [string, string] {
    return [shownName(this.details.player1, 'Bottom'), shownName(this.details.player2, 'Top')];
  }

  /** Runs an action of the live entry and what it asks for. */
  apply(outcome: Outcome): void {
    if (outcome.warning !== undefined) uiLogger.warn(outcome.warning);
    this.set(outcome.state);
    for (const index of outcome.grade ?? []) void this.gradeAt(index);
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
    const asked = ++this.gradersAsked;
    const [move, cube] = await Promise.all([
      this.deps.moveGrader(engines).catch((error: unknown) => {
        uiLogger.error('no engine could be resolved to grade checker play', error);
        return null;
      }),
      this.deps.cubeGrader(engines).catch((error: unknown) => {
        uiLogger.error('no engine could be resolved to grade cube decisions', error);
        return null;
      }),
    ]);
    if (asked !== this.gradersAsked) return;
    this.moveGrader = move;
    this.cubeGrader = cube;
  }

  private mark(index: number, on: boolean): void {
    const next = new Set(this.grading);
    if (on) next.add(index);
    else next.delete(index);
    this.grading = next;
  }

  private async gradeAt(index: number): Promise<void> {
    const turn = this.machine.turns[index];
    if (turn === undefined) return;
    this.mark(index, true);
    try {
      const move = this.moveGrader;
      if (move === null) {
        this.evaluationMessage = NO_ENGINE_TEXT;
        uiLogger.error('no grader is available; the turn stays ungraded');
        return;
      }
      const grade = await this.deps.grade(move, this.cubeGrader, turn);
      this.set(withGrade(this.machine, index, turn, grade));
      this.evaluationMessage = grade.failure;
    } catch (error) {
      this.evaluationMessage = `This turn could not be evaluated: ${failureText(error)}`;
      uiLogger.error('evaluating the turn failed', error);
    } finally {
      this.mark(index, false);
    }
  }

  // ---- starting and resuming ----

  start(config: NewTranscription): void {
    const matchLength = Math.max(0, Math.trunc(config.matchLength));
    const money = matchLength === 0;
    const [bottomScore, topScore] = money ? [0, 0] : [config.bottomScore, config.topScore];
    const crawford = isCrawfordGame(matchLength, bottomScore, topScore, false);
    this.begin(startedMachine(gameStartPosition(matchLength, bottomScore, topScore, crawford)), this.deps.newId());
  }

  /** Reopens a stored transcription; answers the landing's message when it cannot. */
  async resume(id: string): Promise<string | null> {
    try {
      const read = await this.deps.load(id);
      const machine = resumedMachine(read.review, read.evals);
      if (typeof machine === 'string') return machine;
      this.details = { ...this.details, player1: read.review.player1 ?? '', player2: read.review.player2 ?? '' };
      this.begin(machine, id);
      return null;
    } catch (error) {
      uiLogger.error('could not reopen the transcription', error);
      return failureText(error);
    }
  }

  private begin(machine: EntryMachine, id: string): void {
    // A change of the previous transcription still waiting is saved under its own id first.
    if (this.saveTimer !== undefined) this.dispose();
    this.id = id;
    this.grading = new Set();
    this.evaluationMessage = null;
    this.saveState = 'idle';
    this.saveError = null;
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
    clearTimeout(this.saveTimer);
    this.windowHold.hold();
    this.saveTimer = setTimeout(() => {
      this.saveTimer = undefined;
      void this.save();
    }, SAVE_DELAY_MS);
  }

  /** Saves now; while a save runs, one more is due after it, and the promise covers both. */
  save(): Promise<void> {
    this.windowHold.hold();
    if (this.running !== null) {
      this.saveDue = true;
      return this.running;
    }
    this.running = this.saveUntilDone().finally(() => {
      this.running = null;
      this.releaseWindowIfSaved();
    });
    return this.running;
  }

  private async saveUntilDone(): Promise<void> {
    do {
      this.saveDue = false;
      await this.saveOnce();
    } while (this.saveDue);
  }

  private async saveOnce(): Promise<void> {
    const m = this.machine;
    // A game just begun has nothing to store yet; reopened, the transcription shows the game
    // before it as ended, and the next game begins from its score.
    const games: PlayedGame[] = [
      ...m.finishedGames.map((game) => ({ turns: game.turns, evals: game.grades, result: game.result })),
      { turns: m.turns, evals: m.grades, result: m.result },
    ].filter((game) => game.turns.length > 0);
    if (this.id === null || games.length === 0) return;
    this.saveState = 'saving';
    try {
      const [player1, player2] = this.names;
      const { review, evals } = playSessionToReview(player1, player2, m.board.position.matchLength, games);
      await this.deps.save({ source: MatchSource.Transcribed, id: this.id, review, evals, endedUtc: m.endedUtc });
      this.saveState = 'saved';
      this.saveError = null;
    } catch (error) {
      this.saveState = 'error';
      this.saveError = failureText(error);
      uiLogger.error('auto-saving the transcription failed', error);
    }
  }

  /** The save still waiting for its timer is made now; resolves once no save runs. */
  private finishPendingSave(): Promise<void> {
    if (this.saveTimer !== undefined) {
      clearTimeout(this.saveTimer);
      this.saveTimer = undefined;
      return this.save();
    }
    return this.running ?? Promise.resolve();
  }

  private releaseWindowIfSaved(): void {
    if (this.saveTimer === undefined) this.windowHold.release();
  }

  /** Finish (with an end time now) or reopen, saved at once. */
  setFinished(finished: boolean): void {
    this.machine = { ...this.machine, endedUtc: finished ? this.deps.now().toISOString() : null };
    this.lastSaved = this.saveKey();
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    void this.save();
  }

  /** Stops the timers when the screen goes; a save still waiting is made now, so nothing is lost. */
  dispose(): void {
    clearTimeout(this.closedOutTimer);
    if (this.saveTimer === undefined) return;
    clearTimeout(this.saveTimer);
    this.saveTimer = undefined;
    void this.save();
  }
}
