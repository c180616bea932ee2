// The other player's seat in a peer match, as the Play screen uses it: the dice (rolled with them
// or observed), their roll racing their double, their next play and cube reply, and telling
// them what happened here. Telling answers whether they were told, so that nothing is committed
// here that the other copy never heard of.

import type { PlayMove } from '../game';
import { type PeerWatch, PeerWaitCancelled } from '../peer/inbox';
import { type DoubleMessage, type PeerMessage, type PlayMessage, type Seat, otherSeat } from '../peer/messages';
import type { AgreedMatch, PeerSession } from '../peer/session';
import type { DiceTranscript } from '../peer/diceTranscript';
import { uiLogger } from '../host/logger';
import { cubeReplyCounts, doubleCounts } from './remotePlay';

export type RemoteRoll = { kind: 'roll'; dice: number[] } | { kind: 'double' };

export class PeerSeat {
  readonly remoteSeat: Seat;

  constructor(
    readonly session: PeerSession,
    readonly match: AgreedMatch,
  ) {
    this.remoteSeat = otherSeat(match.localSeat);
  }

  get ended(): string | null {
    return this.session.ended;
  }

  /** This side's roll, made together with the other copy. */
  roll(nonce: number): Promise<number[]> {
    return this.session.rolls.roll(nonce);
  }

  /** The other side's roll: the same dice once they have been opened. */
  observe(nonce: number): Promise<number[]> {
    return this.session.rolls.observe(nonce);
  }

  /**
   * The other player's roll, or their double when `watchDouble` and it comes first. A double
   * that arrives outside this window is dropped, never kept for a later turn.
   */
  async rollOrDouble(nonce: number, watchDouble: boolean): Promise<RemoteRoll> {
    const rolled = this.observe(nonce);
    if (!watchDouble) {
      const dice = await rolled;
      this.dropStale('double');
      return { kind: 'roll', dice };
    }
    const watch = this.watchDouble();
    rolled.catch(() => undefined); // left waiting when the double wins
    watch.promise.catch(() => undefined); // withdrawn when the roll wins
    const first = await Promise.race([rolled.then((dice): RemoteRoll => ({ kind: 'roll', dice })), watch.promise.then((): RemoteRoll => ({ kind: 'double' }))]);
    if (first.kind === 'roll') {
      watch.cancel();
      this.dropStale('double');
    }
    return first;
  }

  nextPlay(): Promise<PlayMessage> {
    return this.session.inbox.expect('play');
  }

  /** Their answer to our double; a reply from the wrong seat is not theirs to give and is ignored. */
  async cubeReply(offerPending: () => boolean): Promise<'take' | 'drop'> {
    for (;;) {
      const reply = await this.session.inbox.expect('cube-reply');
      if (cubeReplyCounts(reply, this.remoteSeat, offerPending())) return reply.answer;
      uiLogger.warn(`ignored a cube reply for seat ${reply.seat}`);
    }
  }

  /** Tells the other copy our play; the failure's text, or null once it went out. */
  tellPlay(nonce: number | null, moves: readonly PlayMove[]): Promise<string | null> {
    if (nonce === null) return Promise.resolve('no roll has been made in this match yet');
    return this.tell({ kind: 'play', nonce, seat: this.match.localSeat, moves: moves.map(({ from, to, die }) => ({ from, to, die })) });
  }

  /** Offers our double; a reply held from before the offer cannot answer it. */
  tellDouble(): Promise<string | null> {
    this.dropStale('cube-reply');
    return this.tell({ kind: 'double', seat: this.match.localSeat });
  }

  tellCubeReply(answer: 'take' | 'drop'): Promise<string | null> {
    return this.tell({ kind: 'cube-reply', seat: this.match.localSeat, answer });
  }

  /** Before our play goes out, a double held now came while it was our turn. */
  dropStaleDoubles(): void {
    this.dropStale('double');
  }

  transcript(): DiceTranscript {
    return this.session.rolls.transcript();
  }

  leave(reason: string, localReason?: string): Promise<void> {
    return this.session.leave(reason, localReason);
  }

  private async tell(message: PeerMessage): Promise<string | null> {
    if (this.session.ended !== null) return this.session.ended;
    await this.session.send(message);
    return this.session.ended;
  }

  private dropStale(kind: 'double' | 'cube-reply'): void {
    const dropped = this.session.inbox.discard(kind);
    if (dropped > 0) uiLogger.warn(`ignored ${dropped} ${kind} message(s) that came when none could be answered`);
  }

  /** Watches for the other seat's double; one claiming our seat is ignored and the watch goes on. */
  private watchDouble(): { promise: Promise<void>; cancel(): void } {
    let current: PeerWatch<DoubleMessage> | null = null;
    let cancelled = false;
    const promise = (async () => {
      for (;;) {
        if (cancelled) throw new PeerWaitCancelled();
        current = this.session.inbox.watchFor('double');
        const message = await current.promise;
        if (doubleCounts(message, this.remoteSeat)) return;
        uiLogger.warn(`ignored a double for seat ${message.seat}`);
      }
    })();
    return {
      promise,
      cancel: () => {
        cancelled = true;
        current?.cancel();
      },
    };
  }
}
