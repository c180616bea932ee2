// The waiting queue between the link and whoever waits for the other player: a wait made
// before its message arrives still gets it, and a message that arrives first is held.

import type { PeerMessage, PeerMessageKind } from './messages';

export class PeerWaitCancelled extends Error {
  override name = 'PeerWaitCancelled';
  constructor() {
    super('This wait was withdrawn.');
  }
}

/** The game never has more than a few messages in flight; more is a peer flooding us. */
export const HELD_MESSAGE_LIMIT = 32;

export interface PeerWatch<M extends PeerMessage = PeerMessage> {
  promise: Promise<M>;
  /** Withdraws the wait if it has not been answered yet; it then rejects with `PeerWaitCancelled`. */
  cancel(): void;
}

interface Wait {
  kinds: ReadonlySet<PeerMessageKind>;
  resolve(message: PeerMessage): void;
  reject(error: Error): void;
}

export class PeerInbox {
  private waits: Wait[] = [];
  private held: PeerMessage[] = [];
  private failure: Error | null = null;

  constructor(private readonly heldLimit = HELD_MESSAGE_LIMIT) {}

  /**
   * Hands the message to the oldest wait for its kind, or holds it. Returns false when it could
   * neither be handed out nor held (the queue is full or has failed).
   */
  deliver(message: PeerMessage): boolean {
    if (this.failure) return false;
    const index = this.waits.findIndex((wait) => wait.kinds.has(message.kind));
    if (index >= 0) {
      const [wait] = this.waits.splice(index, 1);
      wait!.resolve(message);
      return true;
    }
    if (this.held.length >= this.heldLimit) return false;
    this.held.push(message);
    return true;
  }

  expect<K extends PeerMessageKind>(...kinds: K[]): Promise<Extract<PeerMessage, { kind: K }>> {
    return this.watchFor(...kinds).promise;
  }

  watchFor<K extends PeerMessageKind>(...kinds: K[]): PeerWatch<Extract<PeerMessage, { kind: K }>> {
    type M = Extract<PeerMessage, { kind: K }>;
    if (this.failure) return { promise: Promise.reject(this.failure), cancel() {} };
    if (kinds.length === 0) return { promise: Promise.reject(new Error('Expecting nothing would wait for ever.')), cancel() {} };
    const wanted: ReadonlySet<PeerMessageKind> = new Set(kinds);
    const index = this.held.findIndex((message) => wanted.has(message.kind));
    if (index >= 0) {
      const [message] = this.held.splice(index, 1);
      return { promise: Promise.resolve(message as M), cancel() {} };
    }
    let wait!: Wait;
    const promise = new Promise<M>((resolve, reject) => {
      wait = { kinds: wanted, resolve: (message) => resolve(message as M), reject };
    });
    this.waits.push(wait);
    return {
      promise,
      cancel: () => {
        const at = this.waits.indexOf(wait);
        if (at < 0) return;
        this.waits.splice(at, 1);
        wait.reject(new PeerWaitCancelled());
      },
    };
  }

  /** Drops the held messages of these kinds: what arrived when nobody could have asked for it. */
  discard(...kinds: PeerMessageKind[]): number {
    const before = this.held.length;
    this.held = this.held.filter((message) => !kinds.includes(message.kind));
    return before - this.held.length;
  }

  fail(reason: string): void {
    if (this.failure) return;
    this.failure = new Error(reason);
    const waits = this.waits;
    this.waits = [];
    this.held = [];
    for (const wait of waits) wait.reject(this.failure);
  }
}
