// `kr-store-commands` (tests/store): a real local store of its own over an application data
// directory, serving the library commands one JSON line at a time. The unit tests reach it
// through `realStore`; benchmarks fill a store through it. Built with the core
// (`cmake --build build --target kr-store-commands`); `KR_STORE_COMMANDS` names another.

import { type ChildProcessWithoutNullStreams, spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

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
export class StoreProcess {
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

