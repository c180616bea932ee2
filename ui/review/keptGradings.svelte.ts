// The gradings the player left without saving them: kept here, outside any screen, while the
// player is away from Review, and offered over the library when they come back; kept in the
// store when the program ends, and offered again after the next start. Nothing unsaved is
// dropped without a word: only the player's Discard lets one go.

import { WindowHold } from '../host/windowClose';
import { uiLogger } from '../host/logger';
import { type KeptGrading, forgetKeptGrading, keepGrading, keptGradings as storedKeptGradings } from '../library';
import { ReviewSession } from './reviewSession.svelte';

/** What the keeping reaches outside itself; the store by default. */
export interface KeptGradingServices {
  keep: (grading: KeptGrading) => Promise<void>;
  stored: () => Promise<{ kept: KeptGrading[]; refused: { matchId: string; reason: string }[] }>;
  forget: (matchId: string) => Promise<void>;
  /** A session for a grading kept across the program's end. */
  newSession: () => ReviewSession;
}

const storeServices: KeptGradingServices = {
  keep: keepGrading,
  stored: storedKeptGradings,
  forget: forgetKeptGrading,
  newSession: () => new ReviewSession(),
};

const worthKeeping = (session: ReviewSession) => session.review !== null && session.matchId !== null && session.unsaved;

export class KeptGradings {
  /** The gradings left unsaved, offered over the library. */
  gradings = $state.raw<ReviewSession[]>([]);
  /** The session the Review screen shows, kept too when the program ends with it unsaved. */
  #shown: ReviewSession | null = null;
  #restored: Promise<void> | null = null;

  constructor(private readonly services: KeptGradingServices = storeServices) {}

  /** Brings back, once, the gradings the store kept when the program last ended. */
  restore(): Promise<void> {
    this.#restored ??= this.#restore();
    return this.#restored;
  }

  async #restore(): Promise<void> {
    let stored: Awaited<ReturnType<KeptGradingServices['stored']>>;
    try {
      stored = await this.services.stored();
    } catch (error) {
      uiLogger.error('reading the gradings kept unsaved failed', error);
      return;
    }
    for (const { matchId, reason } of stored.refused) uiLogger.error(`the grading kept unsaved for match ${matchId} cannot be read: ${reason}`);
    const sessions = await Promise.all(
      stored.kept.map(async ({ matchId, evals }) => {
        const session = this.services.newSession();
        return (await session.openKept(matchId, evals)) ? session : null;
      }),
    );
    const open = new Set(this.gradings.map((session) => session.matchId));
    if (this.#shown !== null && worthKeeping(this.#shown)) open.add(this.#shown.matchId);
    // One left unsaved since the start is newer than the one the store kept for its match.
    const back = sessions.filter((session): session is ReviewSession => session !== null && !open.has(session.matchId));
    this.gradings = [...back, ...this.gradings];
  }

  /** The Review screen shows this session; the one it showed before stays kept when unsaved. */
  show(session: ReviewSession): void {
    const before = this.#shown;
    this.#shown = session;
    this.gradings = this.gradings.filter((candidate) => candidate !== session);
    if (before !== null && before !== session && worthKeeping(before)) this.gradings = [...this.gradings, before];
  }

  /** The Review screen that shows this session goes: it is kept when its grading is unsaved. */
  leave(session: ReviewSession): void {
    // A screen made anew shows its session before the one it replaces goes.
    if (this.#shown !== session) return;
    this.#shown = null;
    if (worthKeeping(session) && !this.gradings.includes(session)) this.gradings = [session, ...this.gradings];
  }

  /** The kept grading of this match, when there is one. */
  of(matchId: string | null): ReviewSession | null {
    return matchId === null ? null : (this.gradings.find((candidate) => candidate.matchId === matchId) ?? null);
  }

  /** A kept grading saved from its note, or let go by the player: it is kept no more. */
  async letGo(grading: ReviewSession): Promise<void> {
    this.gradings = this.gradings.filter((candidate) => candidate !== grading);
    if (grading.matchId === null) return;
    try {
      await this.services.forget(grading.matchId);
    } catch (error) {
      uiLogger.error('letting the kept grading go failed', error);
    }
  }

  /**
   * Keeps in the store every grading not saved, the one shown among them, for the next start:
   * a run still going is stopped first, and keeps what a Stop keeps.
   */
  async keepAll(): Promise<void> {
    const sessions = [...(this.#shown === null ? [] : [this.#shown]), ...this.gradings];
    await Promise.all(sessions.map((session) => session.stopAnalysis()));
    await Promise.allSettled(
      sessions.filter(worthKeeping).map(async (session) => {
        try {
          await this.services.keep({ matchId: session.matchId!, evals: [...session.evals] });
        } catch (error) {
          uiLogger.error(`keeping the unsaved grading of match ${session.matchId} failed`, error);
          throw error;
        }
      }),
    );
  }
}

/** The program's one keeping of unsaved gradings, written to the store as the window closes. */
export const keptGradings = new KeptGradings();
new WindowHold(() => keptGradings.keepAll()).hold();
