// Runs the mutual-roll exchange of one agreed peer match over the link. The side that rolls
// commits first; the side that observes commits once it holds that commitment, then reveals;
// the roller reveals last. On the wire: A's commit, B's commit, B's reveal, A's reveal — neither
// side reveals before it holds the other's commitment.

import type { PeerMessage, RollMessage, Seat } from './messages';
import { MutualRollSession, checkNonce } from './mutual';
import type { DiceTranscript } from './diceTranscript';

/** A peer's roll messages are held only this many roll numbers ahead of ours. */
export const HOLD_AHEAD = 4;
/** A commitment and a reveal: a peer has no reason to send more for one roll. */
const HELD_PER_ROLL = 2;

export interface RollCoordinatorOptions {
  send(message: RollMessage): Promise<void>;
  /** A received message could not be applied; the match cannot go on. */
  onFailure(error: Error): void;
  dicePerRoll?: number;
}

interface Waiter {
  resolve(dice: number[]): void;
  reject(error: Error): void;
}

interface RollProgress {
  waiters: Waiter[];
  held: RollMessage[];
  /** This side has committed, or is about to. */
  started: boolean;
  /** This side's commitment is sent. */
  ready: boolean;
  observed: boolean;
}

export class RollCoordinator {
  readonly peerSeat: Seat;
  private readonly session: MutualRollSession;
  private readonly progress = new Map<number, RollProgress>();
  private failure: Error | null = null;
  /** One past the highest roll number this side has rolled or observed. */
  private frontier = 0;
  /** Every step that awaits crypto or the link runs here, one after another. */
  private queue: Promise<void> = Promise.resolve();

  constructor(
    matchId: string,
    readonly localSeat: Seat,
    private readonly options: RollCoordinatorOptions,
  ) {
    this.session = new MutualRollSession(matchId, localSeat, options.dicePerRoll ?? 2);
    this.peerSeat = this.session.peerSeat;
  }

  /** This side rolls: commit, exchange, and resolve with the dice. */
  roll(nonce: number): Promise<number[]> {
    const refused = this.refusal(nonce);
    if (refused) return Promise.reject(refused);
    const progress = this.entry(nonce);
    if (progress.started) return Promise.reject(new Error(`Roll ${nonce} has already been asked for.`));
    progress.started = true;
    const dice = this.waitFor(nonce, progress);
    this.enqueue(nonce, () => this.start(nonce, progress));
    return dice;
  }

  /** The other side rolls: resolve with the same dice once the exchange completes. */
  observe(nonce: number): Promise<number[]> {
    const refused = this.refusal(nonce);
    if (refused) return Promise.reject(refused);
    const progress = this.entry(nonce);
    progress.observed = true;
    const dice = this.waitFor(nonce, progress);
    if (!progress.started && progress.held.length > 0) {
      progress.started = true;
      this.enqueue(nonce, () => this.start(nonce, progress));
    }
    return dice;
  }

  /** Offered every received message; takes the dice messages. */
  accept(message: PeerMessage): boolean {
    if (message.kind !== 'roll-commit' && message.kind !== 'roll-reveal') return false;
    this.enqueue(message.nonce, () => this.receive(message));
    return true;
  }

  /** Resolves once every message taken so far has been applied (or the exchange has failed). */
  idle(): Promise<void> {
    return this.queue;
  }

  fail(reason: string): void {
    this.failure ??= new Error(reason);
    const failure = this.failure;
    for (const progress of this.progress.values()) {
      const waiters = progress.waiters;
      progress.waiters = [];
      progress.held = [];
      progress.observed = false;
      for (const waiter of waiters) waiter.reject(failure);
    }
  }

  transcript(): DiceTranscript {
    return this.session.transcript();
  }

  private refusal(nonce: number): Error | null {
    if (this.failure) return this.failure;
    try {
      checkNonce(nonce);
    } catch (error) {
      return error as Error;
    }
    this.frontier = Math.max(this.frontier, nonce + 1);
    return null;
  }

  private entry(nonce: number): RollProgress {
    let progress = this.progress.get(nonce);
    if (!progress) {
      progress = { waiters: [], held: [], started: false, ready: false, observed: false };
      this.progress.set(nonce, progress);
    }
    return progress;
  }

  private waitFor(nonce: number, progress: RollProgress): Promise<number[]> {
    if (this.session.isComplete(nonce)) return Promise.resolve(this.session.dice(nonce));
    return new Promise((resolve, reject) => progress.waiters.push({ resolve, reject }));
  }

  private enqueue(nonce: number, step: () => Promise<void>): void {
    this.queue = this.queue.then(async () => {
      if (this.failure) return;
      try {
        await step();
      } catch (error) {
        this.failWith(nonce, error instanceof Error ? error : new Error(String(error)));
      }
    });
  }

  private failWith(nonce: number, error: Error): void {
    if (this.failure) return;
    const progress = this.progress.get(nonce);
    const waiters = progress?.waiters ?? [];
    if (progress) progress.waiters = [];
    for (const waiter of waiters) waiter.reject(error);
    this.fail(error.message);
    this.options.onFailure(error);
  }

  private async start(nonce: number, progress: RollProgress): Promise<void> {
    const step = await this.session.commit(nonce);
    progress.ready = true;
    await this.options.send({ kind: 'roll-commit', ...step });
    while (progress.held.length > 0 && !this.failure) await this.apply(progress.held.shift()!, progress);
  }

  private async receive(message: RollMessage): Promise<void> {
    const { nonce, seat } = message;
    if (seat !== this.peerSeat) throw new Error(`Roll ${nonce}: expected seat ${this.peerSeat}, got ${seat}.`);
    if (nonce >= this.frontier + HOLD_AHEAD) {
      throw new Error(`Roll ${nonce}: the other player is rolling too far ahead of this match (next roll here is ${this.frontier}).`);
    }
    const progress = this.entry(nonce);
    if (progress.ready) return this.apply(message, progress);
    if (progress.held.length >= HELD_PER_ROLL) throw new Error(`Roll ${nonce}: the other player sent more than a commitment and a reveal.`);
    progress.held.push(message);
    if (!progress.started && progress.observed) {
      progress.started = true;
      await this.start(nonce, progress);
    }
  }

  private async apply(message: RollMessage, progress: RollProgress): Promise<void> {
    const nonce = message.nonce;
    if (message.kind === 'roll-commit') {
      this.session.acceptCommitment(message);
      const step = await this.session.reveal(nonce);
      await this.options.send({ kind: 'roll-reveal', ...step });
    } else {
      await this.session.acceptReveal(message);
    }
    if (!this.session.isComplete(nonce)) return;
    const dice = this.session.dice(nonce);
    const waiters = progress.waiters;
    progress.waiters = [];
    progress.observed = false;
    for (const waiter of waiters) waiter.resolve([...dice]);
  }
}
