// A real local store for unit tests of what the interface stores: its library commands go to
// `kr-store-commands` (tests/store), which serves them from a store of its own in a temporary
// application data directory, so that a test reads back what the store returns, not what the
// page meant it to hold. A test hands the page's commands to it through the fake core's
// `otherCommands` (`analysis/testing/fakeCore`), which also answers the engine commands. The tool
// is built with the core (`cmake --build build --target kr-store-commands`); `KR_STORE_COMMANDS`
// names another.

import { type ChildProcessWithoutNullStreams, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll } from 'vitest';

export const storeTool = resolve(
  process.env.KR_STORE_COMMANDS ?? join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'tests', 'store', 'kr-store-commands'),
);

/** Time for a store to be made or rebuilt (a deadline for one that has stopped, not for a slow one). */
export const STORE_START_MS = 300_000;

interface ToolLine {
  value?: unknown;
  error?: string;
}

/** One start of the tool over an application data directory. */
class StoreProcess {
  readonly #child: ChildProcessWithoutNullStreams;
  readonly #waiting: ((line: ToolLine) => void)[] = [];
  readonly #ended: Promise<string>;

  constructor(appDir: string) {
    this.#child = spawn(storeTool, [appDir], { stdio: ['pipe', 'pipe', 'pipe'] });
    let log = '';
    this.#child.stderr.on('data', (chunk: Buffer) => (log = (log + chunk.toString()).slice(-4000)));
    createInterface({ input: this.#child.stdout }).on('line', (text) => this.#waiting.shift()?.(JSON.parse(text) as ToolLine));
    this.#ended = new Promise((done) => {
      this.#child.once('error', (error) => done(`kr-store-commands could not run (${String(error)})`));
      this.#child.once('exit', (code, signal) => done(`kr-store-commands ended (${signal ?? `status ${code}`}); its log:\n${log}`));
    });
    // A request left waiting when the tool ends fails with the reason.
    void this.#ended.then((why) => this.#waiting.splice(0).forEach((answer) => answer({ error: why })));
  }

  /** The next line the tool writes; every request is answered in the order it was sent. */
  #next(): Promise<ToolLine> {
    return new Promise((answer) => this.#waiting.push(answer));
  }

  async opened(): Promise<void> {
    const first = await this.#next();
    if (first.error !== undefined) throw new Error(`the test store did not open: ${first.error}`);
  }

  async call(command: string, args: unknown): Promise<unknown> {
    const answer = this.#next();
    this.#child.stdin.write(`${JSON.stringify({ command, args })}\n`);
    const line = await answer;
    // The core rejects with its message text, and so does this.
    if (line.error !== undefined) throw line.error;
    return line.value;
  }

  async stop(): Promise<void> {
    this.#child.stdin.end();
    await this.#ended;
  }
}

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
