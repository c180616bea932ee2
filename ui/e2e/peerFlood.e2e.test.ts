// A peer flooding the link while the window is open and then closed: the page goes on
// answering, and closing the window ends the program cleanly, nothing used after it went.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { connect, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { programPath, removeHome, startDisplay, startSession, type Session } from './harness';

const closeTool = resolve(process.env.KR_CLOSE_WINDOW ?? join(programPath, '..', 'tests', 'shell', 'kr-close-window'));

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let home: string;
let peer: Socket | undefined;

beforeAll(async () => {
  display = await startDisplay();
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-flood-'));
  // The program runs inside a wrapper that keeps its standard error.
  const wrapper = join(home, 'run-program.sh');
  writeFileSync(wrapper, `#!/bin/sh\nexec "${programPath}" "$@" 2>"${home}/stderr.txt"\n`);
  chmodSync(wrapper, 0o755);
  session = await startSession({ display: display.display, home, binary: wrapper });
});

afterAll(async () => {
  peer?.destroy();
  await session?.stop();
  display?.stop();
  removeHome(home);
});

it('goes on answering under a flood of lines and closes cleanly while it goes on', async () => {
  const offer = (await session.call('peer_host', { port: 0 })) as { ok?: { port: number }; err?: string };
  expect(offer.err).toBeUndefined();
  peer = connect(offer.ok!.port, '127.0.0.1');
  peer.on('error', () => undefined); // the program closes the link as it ends
  await new Promise<void>((done) => peer!.once('connect', () => done()));
  peer.write(`${JSON.stringify({ kind: 'double', seat: 'two' })}\n`.repeat(100_000));
  // The page goes on answering while the lines come in.
  await new Promise((done) => setTimeout(done, 1_000));
  expect((await session.call('list_matches')).ok).toEqual([]);

  execFileSync(closeTool, ['Korvane Desktop'], { env: { ...process.env, DISPLAY: display.display } });
  await session.ended();
  const stderr = readFileSync(join(home, 'stderr.txt'), 'utf8');
  expect(stderr).not.toMatch(/CRITICAL|WEBKIT_IS_WEB_VIEW/);
});
