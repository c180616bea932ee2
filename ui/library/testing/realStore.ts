// A real local store for unit tests of what the interface stores: its library commands go to
// `kr-store-commands` (tests/store), which serves them from a store of its own in a temporary
// application data directory, so that a test reads back what the store returns, not what the
// page meant it to hold. A test hands the page's commands to it through the fake core's
// `otherCommands` (`analysis/testing/fakeCore`), which also answers the engine commands.

import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { STORE_START_MS, StoreProcess, storeTool } from './storeTool';

export { STORE_START_MS };

export interface RealStore {
  readonly appDir: string;
  /** A library command, answered as the core answers the page. */
  call(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /**
   * Closes the store and opens it as a newer version of the program finds a store an earlier
   * version built: its scripts' fingerprint differs, so the store is rebuilt.
   */
  openAsUpgraded(): Promise<void>;
}

let current: StoreProcess | null = null;

/** A store of its own for the tests of one file, opened before them and removed after them. */
export function useRealStore(): RealStore {
  const home = mkdtempSync(join(tmpdir(), 'kr-test-store-'));
  const appDir = join(home, 'app');
  const open = async () => {
    if (!existsSync(storeTool)) throw new Error(`${storeTool} is not built: cmake --build build --target kr-store-commands`);
    const started = new StoreProcess(appDir);
    current = started;
    await started.opened();
  };
  const close = async () => {
    await current?.stop();
    current = null;
  };
  // A new store is made by initdb, which takes tens of seconds on a loaded machine.
  beforeAll(open, STORE_START_MS);
  afterAll(async () => {
    await close();
    rmSync(home, { recursive: true, force: true });
  });
  return {
    appDir,
    call: (command, args = {}) => {
      if (current === null) return Promise.reject('no test store is open');
      return current.call(command, args);
    },
    async openAsUpgraded() {
      await close();
      writeFileSync(join(appDir, 'store', 'schema.sha256'), '0'.repeat(64));
      await open();
    },
  };
}
