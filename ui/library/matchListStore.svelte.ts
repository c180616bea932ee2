// The one list of stored matches that the Review, Transcribe and Home screens read. It is read
// while some screen watches it, and again 200 ms after the archive reports a change, so that a
// burst of saves (autosave, a grading run saved game by game) costs one read. After an upgrade
// it is read at once, while the figures an earlier version stored are worked out again, and
// says which of its rows still show those figures.

import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import { type MatchArchiveListener, type MatchListRow, listMatches, onMatchArchiveChange } from './matchList';
import { staleFigureRepair } from './staleFigureRepair.svelte';

export const MATCH_LIST_REFRESH_MS = 200;

export interface MatchListSources {
  list: () => Promise<MatchListRow[]>;
  subscribe: (listener: MatchArchiveListener) => () => void;
  /** The matches whose figures are still those an earlier version stored. */
  figuresPending?: () => Promise<ReadonlySet<string>>;
}

export class MatchListStore {
  matches = $state.raw<MatchListRow[]>([]);
  /** The rows whose figures were still those an earlier version stored when they were read. */
  figuresPending = $state.raw<ReadonlySet<string>>(new Set());
  error = $state<string | null>(null);
  loading = $state(false);
  #watchers = 0;
  #unsubscribe: (() => void) | null = null;
  #timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly sources: MatchListSources = {
      list: listMatches,
      subscribe: onMatchArchiveChange,
      figuresPending: () => staleFigureRepair.pendingOnceKnown(),
    },
  ) {}

  /** Starts watching; answers the function that stops this watch (once, however often called). */
  watch(): () => void {
    this.#watchers += 1;
    if (this.#unsubscribe === null) this.#unsubscribe = this.sources.subscribe(() => this.#schedule());
    void this.read();
    let stopped = false;
    return () => {
      if (stopped) return;
      stopped = true;
      this.#watchers -= 1;
      if (this.#watchers === 0) this.#stop();
    };
  }

  async read(): Promise<void> {
    this.loading = true;
    try {
      // Taken before the read: a match whose figures are written meanwhile may be read either way.
      const pending = this.sources.figuresPending ? await this.sources.figuresPending() : new Set<string>();
      this.matches = await this.sources.list();
      this.figuresPending = pending;
      this.error = null;
    } catch (error) {
      this.error = failureText(error);
      uiLogger.error('reading the match archive failed', error);
    } finally {
      this.loading = false;
    }
  }

  #schedule(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.read();
    }, MATCH_LIST_REFRESH_MS);
  }

  #stop(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    this.#unsubscribe?.();
    this.#unsubscribe = null;
  }
}

export const matchListStore = new MatchListStore();
