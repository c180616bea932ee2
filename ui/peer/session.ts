// One attempt to play a friend over the peer link: offer or join, agree on the match, route the
// dice messages to the roll coordinator and the rest to the waiting queue, and end cleanly.
// The other copy is outside input: its lines are validated, its texts escaped before they are
// logged, and a peer that keeps sending what we cannot read is disconnected.

import { Side } from '../game/board';
import { type CommandArgs, type CoreCommand, type HostOffer, libraryCommands, peerCommands, runCommand } from '../host/commands';
import { isStoredUuid } from '../host/format';
import { uiLogger } from '../host/logger';
import { RollCoordinator } from './coordinator';
import { HELD_MESSAGE_LIMIT, PeerInbox } from './inbox';
import { type PeerConnected, type PeerLink, hostPeerLink, payloadText, readConnected } from './link';
import { logText } from './logtext';
import {
  type AcceptMessage,
  type OfferMessage,
  type PeerMessage,
  PEER_PROTOCOL,
  type Seat,
  framePeerMessage,
  otherSeat,
  unframePeerMessage,
  validatePeerMessage,
} from './messages';

export type PeerRole = 'host' | 'guest';

export interface AgreedMatch {
  matchId: string;
  matchLength: number;
  localSeat: Seat;
  remoteName: string;
  role: PeerRole;
  localSide: Side;
  localName: string;
}

export interface PeerSessionCallbacks {
  onEnded(reason: string): void;
  onRefused(text: string): void;
}

export interface PeerSessionOptions {
  link?: PeerLink;
  /** Whether a match with this id is stored here already; a guest refuses to be offered one. */
  isMatchStored?: (matchId: string) => Promise<boolean>;
}

/** Unreadable lines tolerated before the link is no longer trusted. */
export const MAX_REFUSED_LINES = 5;
const NAME_LIMIT = 64;
const BYE_LIMIT = 200;
const TOO_MANY_MESSAGES = 'the other player sent more messages than this game can hold';

export function localPlayerName(typed: string): string {
  const name = typed.trim().slice(0, NAME_LIMIT);
  return name === '' ? 'A player' : name;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Asks the store whether the match exists: `load_match` answers it, or fails with "not found". */
export async function isMatchStoredHere(matchId: string): Promise<boolean> {
  try {
    await runCommand(libraryCommands.loadMatch, { id: matchId });
    return true;
  } catch (error) {
    if (errorText(error) === `match ${matchId} not found`) return false;
    throw error;
  }
}

interface ConnectWait {
  resolve(connected: PeerConnected): void;
  reject(error: Error): void;
}

export class PeerSession {
  readonly localName: string;
  readonly inbox = new PeerInbox();
  private readonly link: PeerLink;
  private readonly isMatchStored: (matchId: string) => Promise<boolean>;
  private stopListening: (() => void) | null = null;
  private used = false;
  /**
   * Set once this session's own command has answered or its connection was reported; until
   * then a line or an end heard belongs to a link that an earlier session left behind.
   */
  private linkOwned = false;
  /** Latched: the connection can be reported before `peer_host` or `peer_join` answers. */
  private connected: PeerConnected | null = null;
  private connectWaits: ConnectWait[] = [];
  private agreed: AgreedMatch | null = null;
  private coordinator: RollCoordinator | null = null;
  private endReason: string | null = null;
  /** Set the moment this side starts to leave: one bye, and nothing read or sent after it. */
  private leaving: Promise<void> | null = null;
  private endListeners: ((reason: string) => void)[] = [];
  private refusedLines = 0;
  /** Messages read but not yet handed to the inbox: they wait for the dice in flight. */
  private awaitingInbox = 0;
  /** The core reported the link closed; the session ends once the dice in flight are applied. */
  private closedReason: string | null = null;
  /** The other side's goodbye, read while dice were in flight: the reason the session ends with. */
  private leftReason: string | null = null;

  constructor(
    typedName: string,
    private readonly callbacks: PeerSessionCallbacks,
    options: PeerSessionOptions = {},
  ) {
    this.localName = localPlayerName(typedName);
    this.link = options.link ?? hostPeerLink;
    this.isMatchStored = options.isMatchStored ?? isMatchStoredHere;
  }

  get match(): AgreedMatch | null {
    return this.agreed;
  }

  get ended(): string | null {
    return this.endReason;
  }

  get rolls(): RollCoordinator {
    if (!this.coordinator) throw new Error('There is no match agreed yet, so there are no dice.');
    return this.coordinator;
  }

  /** Starts listening for a guest; the reply carries the addresses to read out. */
  async offer(): Promise<HostOffer> {
    this.begin();
    try {
      const offer = await this.linkCommand(peerCommands.peerHost, { port: null });
      this.linkOwned = true;
      uiLogger.info(`offering a match at ${offer.addresses.join(', ')}`);
      return offer;
    } catch (error) {
      this.end(errorText(error));
      throw error;
    }
  }

  /**
   * Waits for a guest and agrees the match with them. `admit` is asked about the address that
   * connected before anything is offered to it: the first copy to reach the port must not become
   * the opponent unseen.
   */
  async awaitGuest(matchId: string, matchLength: number, admit?: (address: string) => Promise<boolean>): Promise<AgreedMatch> {
    const offer = validatePeerMessage({
      kind: 'offer',
      protocol: PEER_PROTOCOL,
      matchId,
      matchLength,
      hostName: this.localName,
      hostSeat: 'one',
    } satisfies OfferMessage);
    if (!this.used) throw new Error('Offer a match before waiting for a guest.');
    try {
      const { address } = await this.connectedLink();
      if (admit) {
        const admitted = await admit(address);
        if (this.endReason !== null) throw new Error(this.endReason);
        if (!admitted) {
          const turnedAway = `You turned away the connection from ${logText(address)}.`;
          await this.leave('the host turned this connection away', turnedAway);
          throw new Error(turnedAway);
        }
      }
      const accepting = this.inbox.watchFor('accept');
      accepting.promise.catch(() => undefined); // a failed send rejects it before it is awaited
      await this.send(offer);
      const accept = await accepting.promise;
      if (accept.protocol !== PEER_PROTOCOL) {
        await this.leave('we are running different versions of peer play');
        throw new Error(this.versionMismatch(accept.protocol));
      }
      if (accept.matchId !== matchId) {
        await this.leave('we are not talking about the same match');
        throw new Error(`They accepted a different match (${accept.matchId}).`);
      }
      return this.agree({ matchId, matchLength, localSeat: 'one', remoteName: accept.guestName, role: 'host' });
    } catch (error) {
      this.end(errorText(error));
      throw error;
    }
  }

  async join(address: string): Promise<AgreedMatch> {
    this.begin();
    const offering = this.inbox.watchFor('offer');
    offering.promise.catch(() => undefined); // withdrawn or failed before it is awaited
    try {
      await this.linkCommand(peerCommands.peerJoin, { address });
      this.linkOwned = true;
      await this.connectedLink();
    } catch (error) {
      offering.cancel();
      this.end(errorText(error));
      throw error;
    }
    try {
      const offer = await offering.promise;
      if (offer.protocol !== PEER_PROTOCOL) {
        await this.leave('we are running different versions of peer play');
        throw new Error(this.versionMismatch(offer.protocol));
      }
      if (!isStoredUuid(offer.matchId)) {
        // The match is stored under its id, and its dice are drawn from that id as text: an id
        // the store would not keep as given could be neither saved nor checked later.
        await this.leave('this version keeps a match only under a UUID');
        throw new Error(
          `They offered match ${logText(offer.matchId)}, which this version cannot store: a match here is kept under a UUID. Ask them to offer the match again from an up-to-date copy.`,
        );
      }
      if (await this.isMatchStored(offer.matchId)) {
        // The guest saves the match under the host's id: never let a peer overwrite one of ours.
        await this.leave('that match is already stored on the other machine');
        throw new Error(`They offered match ${offer.matchId}, which is already stored here; ask them to offer a new match.`);
      }
      // Ready for the host's first roll before the accept goes out: it may follow at once.
      const agreed = this.agree({
        matchId: offer.matchId,
        matchLength: offer.matchLength,
        localSeat: otherSeat(offer.hostSeat),
        remoteName: offer.hostName,
        role: 'guest',
      });
      await this.send({ kind: 'accept', protocol: PEER_PROTOCOL, matchId: offer.matchId, guestName: this.localName } satisfies AcceptMessage);
      if (this.endReason !== null) throw new Error(this.endReason);
      return agreed;
    } catch (error) {
      this.end(errorText(error));
      throw error;
    }
  }

  /** Sends one message; nothing is sent once the session has ended, and a failed send ends it. */
  async send(message: PeerMessage): Promise<void> {
    if (this.endReason !== null || this.leaving !== null) return;
    if (this.closedReason !== null) {
      this.end(this.leftReason ?? this.closedReason);
      return;
    }
    const failure = await this.transmit(message);
    // A send that finds the link gone fails because the other side left: its goodbye, or the
    // link's end, read already and waiting for the dice in flight, says why.
    if (failure !== null) this.end(this.leftReason ?? this.closedReason ?? failure);
  }

  /**
   * Says goodbye (when someone is there to hear it), ends the session and closes the link. The
   * session ends with `localReason` when this side is told something other than the bye's reason.
   * Only the first call says goodbye; a later one waits for it.
   */
  leave(reason: string, localReason: string = reason): Promise<void> {
    this.leaving ??= this.sayGoodbye(reason, localReason);
    return this.leaving;
  }

  private async sayGoodbye(reason: string, localReason: string): Promise<void> {
    if (this.endReason === null && this.connected && this.closedReason === null) {
      await this.transmit({ kind: 'bye', reason: reason.slice(0, BYE_LIMIT) });
    }
    this.end(localReason);
    try {
      await this.linkCommand(peerCommands.peerDisconnect, {});
    } catch (error) {
      uiLogger.error('could not close the link to the other player', error);
    }
  }

  /** Only the first call counts: every wait is rejected with the reason and the listeners are told. */
  end(reason: string): void {
    if (this.endReason !== null) return;
    this.endReason = reason;
    this.inbox.fail(reason);
    this.coordinator?.fail(reason);
    const waits = this.connectWaits;
    this.connectWaits = [];
    for (const wait of waits) wait.reject(new Error(reason));
    this.stopListening?.();
    this.stopListening = null;
    for (const listener of [this.callbacks.onEnded, ...this.endListeners]) {
      try {
        listener(reason);
      } catch (error) {
        uiLogger.error('a listener failed while being told the peer link ended', error);
      }
    }
    this.endListeners = [];
  }

  whenEnded(listener: (reason: string) => void): void {
    if (this.endReason !== null) listener(this.endReason);
    else this.endListeners.push(listener);
  }

  /** Frames and sends one line; returns the failure's text, logged, or null. */
  /** One peer command over this session's link, its reply read by the command table. */
  private linkCommand<A extends CommandArgs, R>(command: CoreCommand<A, R>, args: NoInfer<A>): Promise<R> {
    return runCommand(command, args, (name, given = {}) => this.link.call(name, given));
  }

  private async transmit(message: PeerMessage): Promise<string | null> {
    let line: string;
    try {
      line = framePeerMessage(message);
    } catch (error) {
      uiLogger.error('cannot frame a message for the other player', error);
      return errorText(error);
    }
    try {
      await this.linkCommand(peerCommands.peerSend, { line });
      return null;
    } catch (error) {
      uiLogger.error('cannot send to the other player', error);
      return errorText(error);
    }
  }

  private begin(): void {
    if (this.endReason !== null) throw new Error(this.endReason);
    if (this.used) throw new Error('A peer session offers or joins only once.');
    this.used = true;
    this.stopListening = this.link.listen({
      connected: (payload) => this.onConnected(payload),
      message: (payload) => this.onMessage(payload),
      disconnected: (payload) => this.onDisconnected(payload),
    });
  }

  private versionMismatch(theirs: string): string {
    return `They are running a different version of peer play (${logText(theirs)}, this is ${PEER_PROTOCOL}).`;
  }

  private connectedLink(): Promise<PeerConnected> {
    if (this.endReason !== null) return Promise.reject(new Error(this.endReason));
    if (this.connected) return Promise.resolve(this.connected);
    return new Promise((resolve, reject) => this.connectWaits.push({ resolve, reject }));
  }

  private agree(terms: Omit<AgreedMatch, 'localSide' | 'localName'>): AgreedMatch {
    const agreed: AgreedMatch = { ...terms, localSide: terms.localSeat === 'one' ? Side.Bottom : Side.Top, localName: this.localName };
    this.coordinator = new RollCoordinator(agreed.matchId, agreed.localSeat, {
      send: (message) => this.send(message),
      onFailure: (error) => {
        uiLogger.error('the dice exchange with the other player failed', error);
        void this.leave(error.message);
      },
    });
    this.agreed = agreed;
    uiLogger.info(`playing ${logText(agreed.remoteName)} as seat ${agreed.localSeat} in match ${agreed.matchId}`);
    return agreed;
  }

  private onConnected(payload: unknown): void {
    if (this.endReason !== null || this.connected) return;
    this.connected = readConnected(payload);
    this.linkOwned = true;
    uiLogger.info(`connected to the other player at ${logText(this.connected.address)}`);
    const waits = this.connectWaits;
    this.connectWaits = [];
    for (const wait of waits) wait.resolve(this.connected);
  }

  private onDisconnected(payload: unknown): void {
    if (this.endReason !== null || this.leaving !== null) return;
    const reason = payloadText(payload, 'reason') ?? 'the link to the other player ended';
    if (!this.linkOwned) {
      uiLogger.info(`an earlier peer link ended: ${logText(reason)}`);
      return;
    }
    this.closedReason ??= reason;
    this.afterDice(() => this.end(reason));
  }

  private onMessage(payload: unknown): void {
    // A peer that floods the link is dropped here, before its line is even read.
    if (this.endReason !== null || this.leaving !== null) return;
    const line = payloadText(payload, 'line') ?? '';
    if (!this.linkOwned) {
      uiLogger.info('ignored a line from an earlier peer link');
      return;
    }
    let message: PeerMessage;
    try {
      message = unframePeerMessage(line);
    } catch (error) {
      this.refuse(errorText(error));
      return;
    }
    this.dispatch(message);
  }

  private refuse(text: string): void {
    uiLogger.error('the other player sent something we could not read', logText(text));
    uiLogger.warn(`refused a line from the other player: ${logText(text)}`);
    this.callbacks.onRefused(text);
    this.refusedLines += 1;
    if (this.refusedLines >= MAX_REFUSED_LINES && this.endReason === null) {
      void this.leave('the other player kept sending messages we could not read');
    }
  }

  private dispatch(message: PeerMessage): void {
    if (message.kind === 'bye') {
      this.leftReason ??= `the other player left: ${logText(message.reason)}`;
      const left = this.leftReason;
      this.afterDice(() => this.end(left));
      return;
    }
    if (message.kind === 'resign') {
      this.afterDice(() => this.end('the other player resigned, which this version cannot record as a result'));
      return;
    }
    if (this.coordinator?.accept(message)) return;
    // Counted as they are read, so a burst of lines is cut short before it is all queued.
    if (this.awaitingInbox >= HELD_MESSAGE_LIMIT) {
      void this.leave(TOO_MANY_MESSAGES);
      return;
    }
    this.awaitingInbox += 1;
    this.afterDice(() => {
      this.awaitingInbox -= 1;
      if (!this.inbox.deliver(message)) void this.leave(TOO_MANY_MESSAGES);
    });
  }

  /**
   * Runs a step once the dice messages received before it have been applied, so that what the
   * other side sent later (a bye, a play, the end of the link) never overtakes a roll in flight.
   */
  private afterDice(step: () => void): void {
    const coordinator = this.coordinator;
    if (!coordinator) {
      step();
      return;
    }
    void coordinator.idle().then(() => {
      if (this.endReason === null && this.leaving === null) step();
    });
  }
}
