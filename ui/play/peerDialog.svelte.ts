// The peer dialog's state: offer a match or join one by address, let the host see who connected
// before the match starts, cancel, and hand the agreed match on. The view draws this state and
// calls its methods; nothing here touches the page.

import { readAccountState } from '../account/account';
import { newMatchDocumentId } from '../library/matchArchive';
import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import type { HostOffer } from '../host/commands';
import { type AgreedMatch, PeerSession, type PeerSessionCallbacks } from '../peer/session';

export const PEER_MATCH_LENGTHS = [1, 3, 5, 7, 9, 11, 13, 15, 17, 21] as const;
export const PEER_NAME_LIMIT = 64;
const DEFAULT_LENGTH = 5;

export type PeerFormat = 'match' | 'money';
export type PeerDialogRole = 'none' | 'host' | 'guest';

export interface PeerDialogDeps {
  newSession(name: string, callbacks: PeerSessionCallbacks): PeerSession;
  /** The signed-in player's own name, or null; never the e-mail address. */
  readAccountName(): Promise<string | null>;
  newMatchId(): string;
  onStarted(session: PeerSession, match: AgreedMatch): void;
}

/**
 * The name an account offers to the other player: its display name only when the profile gave a
 * real one. The display name falls back to the e-mail address or a generic text, and an address
 * is not ours to hand to a stranger.
 */
export function accountPlayerName(identity: unknown): string | null {
  if (typeof identity !== 'object' || identity === null) return null;
  const { name, email } = identity as { name?: unknown; email?: unknown };
  if (typeof name !== 'string') return null;
  const trimmed = name.trim();
  if (trimmed === '' || trimmed === 'Korvane account') return null;
  if (typeof email === 'string' && trimmed === email.trim()) return null;
  return trimmed.slice(0, PEER_NAME_LIMIT);
}

export const hostPeerDialogDeps = (onStarted: PeerDialogDeps['onStarted']): PeerDialogDeps => ({
  newSession: (name, callbacks) => new PeerSession(name, callbacks),
  readAccountName: async () => accountPlayerName(await readAccountState()),
  newMatchId: () => newMatchDocumentId(),
  onStarted,
});

export class PeerDialogState {
  name = $state('');
  format: PeerFormat = $state('match');
  matchLength: number = $state(DEFAULT_LENGTH);
  address = $state('');
  role: PeerDialogRole = $state('none');
  offer: HostOffer | null = $state(null);
  busy = $state(false);
  error: string | null = $state(null);
  /** The address of a copy that connected to our offer and waits for the host's word. */
  knocking: string | null = $state(null);

  private session: PeerSession | null = null;
  private answerKnock: ((admitted: boolean) => void) | null = null;

  constructor(private readonly deps: PeerDialogDeps) {}

  get canJoin(): boolean {
    return this.address.trim() !== '' && !this.busy;
  }

  /** Fills a still blank name from the signed-in account. */
  async open(): Promise<void> {
    try {
      const name = await this.deps.readAccountName();
      if (name !== null && this.name.trim() === '') this.name = name;
    } catch (error) {
      uiLogger.error('could not read the account name for peer play', error);
    }
  }

  async offerMatch(): Promise<void> {
    if (this.busy) return;
    const session = this.begin('host');
    const matchId = this.deps.newMatchId();
    const length = this.format === 'money' ? 0 : this.matchLength;
    try {
      const offer = await session.offer();
      if (session !== this.session) return;
      this.offer = offer;
      const agreed = await session.awaitGuest(matchId, length, (address) => this.askHost(session, address));
      if (session === this.session) this.start(session, agreed);
    } catch (error) {
      if (session !== this.session) return;
      this.forget();
      this.error = `could not offer a match: ${failureText(error)}`;
    }
  }

  async joinMatch(): Promise<void> {
    if (!this.canJoin) return;
    const session = this.begin('guest');
    try {
      const agreed = await session.join(this.address.trim());
      if (session === this.session) this.start(session, agreed);
    } catch (error) {
      if (session !== this.session) return;
      uiLogger.error('could not join a match', error);
      this.forget();
      this.error = failureText(error);
    }
  }

  async cancel(): Promise<void> {
    const session = this.session;
    if (!session) return;
    // The knock is answered only once the session has left, so that it ends with our reason.
    const knock = this.answerKnock;
    this.answerKnock = null;
    this.forget();
    try {
      await session.leave('changed their mind');
    } catch (error) {
      uiLogger.error('could not close the link after cancelling', error);
    }
    knock?.(false);
  }

  /** The host's word on the copy that connected. */
  admit(admitted: boolean): void {
    const answer = this.answerKnock;
    this.answerKnock = null;
    this.knocking = null;
    answer?.(admitted);
  }

  private begin(role: Exclude<PeerDialogRole, 'none'>): PeerSession {
    const session: PeerSession = this.deps.newSession(this.name, {
      onEnded: (reason) => {
        if (session !== this.session || this.role === 'none') return;
        this.forget();
        this.error = reason;
      },
      onRefused: (text) => {
        if (session === this.session) this.error = `The other machine sent something we could not read: ${text}`;
      },
    });
    this.session = session;
    this.role = role;
    this.busy = true;
    this.error = null;
    return session;
  }

  private askHost(session: PeerSession, address: string): Promise<boolean> {
    if (session !== this.session) return Promise.resolve(false);
    this.knocking = address;
    return new Promise((resolve) => (this.answerKnock = resolve));
  }

  private start(session: PeerSession, agreed: AgreedMatch): void {
    this.forget();
    this.deps.onStarted(session, agreed);
  }

  private forget(): void {
    const knock = this.answerKnock;
    this.session = null;
    this.role = 'none';
    this.offer = null;
    this.busy = false;
    this.knocking = null;
    this.answerKnock = null;
    knock?.(false);
  }
}
