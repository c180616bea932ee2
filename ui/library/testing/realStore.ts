// The real local store for the library's tests: the store tool the build makes
// (`kr-store-commands`) opens a store of its own in a fresh folder and runs the library's
// commands on it as the window does, so a test reads back what the store keeps, not the
// document the page wrote.

import { type ChildProcessWithoutNullStreams, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

const TOOL =
  process.env.KR_STORE_COMMANDS ?? fileURLToPath(new URL('../../../build/tests/store/kr-store-commands', import.meta.url));

export interface RealStore {
  /** One command with its arguments; its value, or a rejection with the store's failure text. */
  call<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
  close(): Promise<void>;
}

export function openRealStore(): RealStore {
  if (!existsSync(TOOL)) {
    throw new Error(`the store tool ${TOOL} is missing: build it (cmake --build build --target kr-store-commands) or name it in KR_STORE_COMMANDS`);
  }
  const home = mkdtempSync(join(tmpdir(), 'kr-real-store-'));
  const child: ChildProcessWithoutNullStreams = spawn(TOOL, [join(home, 'app')], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  const waiting: { resolve: (line: string) => void; reject: (error: Error) => void }[] = [];
  const ended = new Promise<void>((resolve) => child.on('close', () => resolve()));
  child.on('close', (code) => {
    for (const waiter of waiting.splice(0)) waiter.reject(new Error(`the store tool ended (${code}) before answering: ${stderr}`));
  });
  createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()?.resolve(line));

  return {
    async call<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
      const line = await new Promise<string>((resolve, reject) => {
        waiting.push({ resolve, reject });
        child.stdin.write(`${JSON.stringify({ name, args })}\n`);
      });
      const answer = JSON.parse(line) as { value?: T; error?: string };
      if (answer.error !== undefined) throw new Error(answer.error);
      return answer.value as T;
    },
    async close() {
      child.stdin.end();
      await ended;
      rmSync(home, { recursive: true, force: true });
    },
  };
}
