// A peer flooding the link while the window is open and then closed: the page goes on
// answering, and closing the window ends the program cleanly, nothing used after it went.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { connect, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { holdDefaultPeerPort, programPath, removeHome, startDisplay, startSession, waitFor, withDeadline, type Session } from './harness';

const closeTool = resolve(process.env.KR_CLOSE_WINDOW ?? join(programPath, '..', 'tests', 'shell', 'kr-close-window'));

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let home: string;
let peer: Socket | undefined;
let wrapper: string;
let releasePort: (() => void) | undefined;

beforeAll(async () => {
  display = await startDisplay();
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-flood-'));
  // The program runs inside a wrapper that keeps its standard error.
  wrapper = join(home, 'run-program.sh');
  writeFileSync(wrapper, `#!/bin/sh\nexec "${programPath}" "$@" 2>"${home}/stderr.txt"\n`);
  chmodSync(wrapper, 0o755);
  releasePort = await holdDefaultPeerPort();
});

afterAll(async () => {
  releasePort?.();
  peer?.destroy();
  await session?.stop();
  display?.stop();
  removeHome(home);
});

it('goes on answering under a flood of lines and closes cleanly while it goes on', async () => {
  // Started here, not before all: a start that fails fails this test instead of skipping it.
  session = await startSession({ display: display.display, home, binary: wrapper });
  const offer = (await session.call('peer_host', { port: 0 })) as { ok?: { port: number }; err?: string };
  expect(offer.err).toBeUndefined();
  peer = connect(offer.ok!.port, '127.0.0.1');
  const connected = new Promise<void>((done, failed) => {
    peer!.once('connect', () => done());
    peer!.once('error', (failure) => failed(new Error(`could not connect to the offer: ${failure.message}`)));
  });
  await withDeadline('the connection to the offer', connected);
  peer.on('error', () => undefined); // the program closes the link as it ends
  await session.driver.executeScript("window.__krLines = 0; window.__KR_HOST__.listen('peer:message', () => { window.__krLines += 1; });");
  const lines = 100_000;
  peer.write(`${JSON.stringify({ kind: 'double', seat: 'two' })}\n`.repeat(lines));
  // The page goes on answering while the lines come in.
  const linesIn = () => session.driver.executeScript<number>('return window.__krLines');
  await waitFor('the first lines in the page', async () => ((await linesIn()) > 0 ? true : undefined));
  expect((await session.call('list_matches')).ok).toEqual([]);

  execFileSync(closeTool, ['Korvane Desktop'], { env: { ...process.env, DISPLAY: display.display } });
  await session.ended();
  const stderr = readFileSync(join(home, 'stderr.txt'), 'utf8');
  expect(stderr).not.toMatch(/CRITICAL|WEBKIT_IS_WEB_VIEW/);
});
