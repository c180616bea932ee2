// The figures an earlier version of the program stored are worked out again once in each run.
// The lists of stored matches do not wait for it: they are read at once, and a row whose
// figures are still those an earlier version stored is marked as such until a list read after
// its figures were written shows it (`pending`). A match whose figures could not be worked out
// keeps its mark, and the screens say how many and why (`unfinished`). The part of the page
// that reads and grades a match (`staleFigures`) is fetched only when some match is marked.

import { libraryCommands, runCommand } from '../host/commands';
import { uiLogger } from '../host/logger';
import { notifyMatchArchiveChange } from './matchList';

export interface StaleFigureProgress {
  done: number;
  total: number;
}

/** The matches whose figures this run could not work out again, and the first reason given. */
export interface UnfinishedFigures {
  count: number;
  reason: string;
}

/** How often, at most, the lists are told of the figures written meanwhile. */
const LIST_NOTICE_MS = 1000;

/** What a list row's mark says of figures an earlier version stored. */
export const STALE_FIGURES_TITLE = 'These figures are as an earlier version of the program worked them out; this version works them out again from the stored grades.';

/** What the screens say of matches whose figures could not be worked out in this run. */
export function unfinishedFiguresText(unfinished: UnfinishedFigures): string {
  const matches = unfinished.count === 1 ? '1 stored match' : `${unfinished.count} stored matches`;
  return `The figures of ${matches} are still to be worked out for this version: ${unfinished.reason}. They are tried again at the next start.`;
}

export class StaleFigureRepair {
  /** While marked matches are being worked out again: how many of how many are done. */
  progress = $state.raw<StaleFigureProgress | null>(null);
  /** The matches whose stored figures are still those an earlier version computed. */
  pending = $state.raw<ReadonlySet<string>>(new Set());
  /** Set once the pass has ended with some matches not worked out again. */
  unfinished = $state.raw<UnfinishedFigures | null>(null);
  #pass: Promise<void> | null = null;
  #known: Promise<void> = Promise.resolve();

  /** Starts the pass the first time it is asked for; settles, never failing, once it has ended. */
  settled(): Promise<void> {
    if (this.#pass === null) {
      let known = () => {};
      this.#known = new Promise((done) => (known = done));
      this.#pass = this.#run(known)
        .catch((error: unknown) => uiLogger.error('looking for stored figures to work out again failed', error))
        .finally(() => {
          known();
          this.progress = null;
        });
    }
    return this.#pass;
  }

  /** `pending` once the pass (started if need be) knows which matches are marked. */
  async pendingOnceKnown(): Promise<ReadonlySet<string>> {
    void this.settled();
    await this.#known;
    return this.pending;
  }

  async #run(known: () => void): Promise<void> {
    const ids = await runCommand(libraryCommands.staleMatchFigures, {});
    const pending = new Set(ids);
    this.pending = new Set(pending);
    known();
    if (ids.length === 0) return;
    const total = ids.length;
    this.progress = { done: 0, total };
    const { refigureStaleMatches } = await import('./staleFigures');
    let done = 0;
    let noticed = performance.now();
    let unfinished: UnfinishedFigures | null = null;
    await refigureStaleMatches(ids, (id, failure) => {
      done += 1;
      if (failure === null) pending.delete(id);
      else unfinished = { count: (unfinished?.count ?? 0) + 1, reason: unfinished?.reason ?? failure };
      this.progress = { done, total };
      if (performance.now() - noticed >= LIST_NOTICE_MS) {
        noticed = performance.now();
        this.pending = new Set(pending);
        notifyMatchArchiveChange({ kind: 'saved', id });
      }
    });
    this.pending = pending;
    this.unfinished = unfinished;
    notifyMatchArchiveChange({ kind: 'saved', id: ids.at(-1)! });
  }
}

export const staleFigureRepair = new StaleFigureRepair();
