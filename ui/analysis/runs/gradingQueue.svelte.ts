// Grading turns in the background as they are played or entered. Turns start in the order they
// were added; the queue waits while the one process of a grading engine is busy elsewhere (a
// bot thinking over its move), so that the bot's request is not sent behind the grading. An
// answer that comes back after the game (or match) was left is dropped; whether a turn still is
// the one asked about, and where its grade goes, is the owner's to judge when it is handed over.

import type { TurnRecord } from '../../game';
import type { EngineInfo } from '../../host/commands';
import type { Grader } from '../engine/graders';
import type { TurnGrade } from '../figures/turnGrade';

/** How one turn's grading ended. */
export type GradeOutcome = { kind: 'graded'; grade: TurnGrade } | { kind: 'failed'; error: unknown } | { kind: 'noGrader' };

export interface GradingQueueDeps<Key> {
  grade: (move: Grader, cube: Grader | null, turn: TurnRecord) => Promise<TurnGrade>;
  /** The graders as they stand when the queue is worked. */
  graders: () => { move: Grader | null; cube: Grader | null };
  /** Hands an outcome over, for a turn asked about in the game still open. */
  settle: (key: Key, turn: TurnRecord, outcome: GradeOutcome) => void;
  /** The engine busy elsewhere now, or null; with it, the engine list that says how many processes it runs. */
  busyEngine?: () => string | null;
  engines?: () => readonly EngineInfo[];
}

interface Entry<Key> {
  key: Key;
  turn: TurnRecord;
}

/** Whether grading must wait: a grader uses the busy engine, and that engine runs one process. */
export function waitsForEngine(busyEngine: string | null, graders: { move: Grader | null; cube: Grader | null }, engines: readonly EngineInfo[]): boolean {
  if (busyEngine === null) return false;
  if (graders.move?.engineId !== busyEngine && graders.cube?.engineId !== busyEngine) return false;
  const instances = engines.find((engine) => engine.id === busyEngine)?.instances;
  return !(typeof instances === 'number' && instances > 1);
}

export class GradingQueue<Key> {
  /** The keys of the turns waiting or being graded. */
  pending = $state.raw<ReadonlySet<Key>>(new Set());
  #waiting: Entry<Key>[] = [];
  #running: Entry<Key>[] = [];
  // Bumped when the game is left: answers asked under an older one are dropped.
  #game = 0;

  constructor(private readonly deps: GradingQueueDeps<Key>) {}

  /** Queues a turn; the queue is worked once the caller's current step has finished. */
  add(key: Key, turn: TurnRecord): void {
    this.#waiting.push({ key, turn });
    this.pending = new Set([...this.pending, key]);
    queueMicrotask(() => this.work());
  }

  /** Starts every waiting turn unless a grading engine is busy; called again when that changes. */
  work(): void {
    if (this.#waiting.length === 0) return;
    const graders = this.deps.graders();
    if (waitsForEngine(this.deps.busyEngine?.() ?? null, graders, this.deps.engines?.() ?? [])) return;
    const entries = this.#waiting;
    this.#waiting = [];
    const move = graders.move;
    for (const entry of entries) {
      if (move === null) {
        this.#finish(entry, { kind: 'noGrader' });
        continue;
      }
      const game = this.#game;
      this.#running.push(entry);
      this.deps
        .grade(move, graders.cube, entry.turn)
        .then(
          (grade): GradeOutcome => ({ kind: 'graded', grade }),
          (error: unknown): GradeOutcome => ({ kind: 'failed', error }),
        )
        .then((outcome) => {
          if (game !== this.#game) return;
          this.#running = this.#running.filter((running) => running !== entry);
          this.#finish(entry, outcome);
        });
    }
  }

  /** The game was left: nothing waits, and answers still to come are dropped. */
  clear(): void {
    this.#game += 1;
    this.#running = [];
    this.clearWaiting();
  }

  /**
   * A game ended and the next one begins: turns not started yet are dropped and nothing is
   * marked, but the answers still to come are handed over, for the owner to file with the game
   * that ended.
   */
  clearWaiting(): void {
    this.#waiting = [];
    this.pending = new Set();
  }

  #finish(entry: Entry<Key>, outcome: GradeOutcome): void {
    this.deps.settle(entry.key, entry.turn, outcome);
    // A key asked about again (a turn taken back and entered anew) stays marked until its last answer.
    if ([...this.#waiting, ...this.#running].some((other) => other.key === entry.key)) return;
    const left = new Set(this.pending);
    left.delete(entry.key);
    this.pending = left;
  }
}
