// The figures an earlier version of the program stored are worked out again once in each run,
// before any list of stored matches is read: a list read meanwhile would show the figures about
// to be replaced as if this version had worked them out. The part of the page that reads and
// grades a match (`staleFigures`) is fetched only when some match is marked.

import { libraryCommands, runCommand } from '../host/commands';
import { uiLogger } from '../host/logger';

export interface StaleFigureProgress {
  done: number;
  total: number;
}

export class StaleFigureRepair {
  /** While marked matches are being worked out again: how many of how many are done. */
  progress = $state.raw<StaleFigureProgress | null>(null);
  #pass: Promise<void> | null = null;

  /** Starts the pass the first time it is asked for; settles, never failing, once it has ended. */
  settled(): Promise<void> {
    this.#pass ??= this.#run()
      .catch((error: unknown) => uiLogger.error('looking for stored figures to work out again failed', error))
      .finally(() => (this.progress = null));
    return this.#pass;
  }

  async #run(): Promise<void> {
    const ids = await runCommand(libraryCommands.staleMatchFigures, {});
    if (ids.length === 0) return;
    const total = ids.length;
    this.progress = { done: 0, total };
    const { refigureStaleMatches } = await import('./staleFigures');
    await refigureStaleMatches(ids, (done) => (this.progress = { done, total }));
  }
}

export const staleFigureRepair = new StaleFigureRepair();
