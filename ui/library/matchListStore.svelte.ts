// The one list of stored matches that the Review, Transcribe and Home screens read. It is read
// while some screen watches it, and again 200 ms after the archive reports a change, so that a
// burst of saves (autosave, a grading run saved game by game) costs one read. After an upgrade
// it is read at once, while the figures an earlier version stored are worked out again, and
// says which of its rows still show those figures. The store lists a page at a time: the
// list holds the pages a screen has asked for, and a refresh reads them all again.

import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import { MATCH_PAGE_SIZE, type MatchArchiveListener, type MatchListRow, type MatchPageStart, listMatches, onMatchArchiveChange } from './matchList';
import { staleFigureRepair } from './staleFigureRepair.svelte';

export const MATCH_LIST_REFRESH_MS = 200;

export interface MatchListSources {
  /** A page of the list: the rows after `after`, or the first ones. */
  list: (after: MatchPageStart) => Promise<MatchListRow[]>;
  /** How many rows a full page holds: a shorter one is the last. */
  pageSize?: number;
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
  /** The store holds rows after the last one read. */
  more = $state(false);
  #pages = 1;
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

  /** Reads again every page read so far, from the top. */
  async read(): Promise<void> {
    await this.#reading(async () => {
      // Taken before the read: a match whose figures are written meanwhile may be read either way.
      const pending = this.sources.figuresPending ? await this.sources.figuresPending() : new Set<string>();
      const rows: MatchListRow[] = [];
      let more = true;
      for (let page = 0; page < this.#pages && more; page += 1) {
        more = await this.#readPage(rows);
      }
      this.matches = rows;
      this.more = more;
      this.figuresPending = pending;
    });
  }

  /** Reads the page after the rows held; nothing while a read is going on or when none is left. */
  async readMore(): Promise<void> {
    if (this.loading || !this.more) return;
    await this.#reading(async () => {
      const rows = [...this.matches];
      this.more = await this.#readPage(rows);
      this.#pages += 1;
      this.matches = rows;
    });
  }

  /** Runs a read of the list with `loading` set; a failure is the list's error, logged. */
  async #reading(read: () => Promise<void>): Promise<void> {
    this.loading = true;
    try {
      await read();
      this.error = null;
    } catch (error) {
      this.error = failureText(error);
      uiLogger.error('reading the match archive failed', error);
    } finally {
      this.loading = false;
    }
  }

  /** Adds the page after `rows` to them; answers whether a full page came (more may follow). */
  async #readPage(rows: MatchListRow[]): Promise<boolean> {
    const last = rows.at(-1);
    const page = await this.sources.list(last === undefined ? null : { savedAt: last.savedAt, id: last.id });
    // A row saved again between two pages moves to the top, and is met once.
    const held = new Set(rows.map((row) => row.id));
    rows.push(...page.filter((row) => !held.has(row.id)));
    return page.length >= (this.sources.pageSize ?? MATCH_PAGE_SIZE);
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
