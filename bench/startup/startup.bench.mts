/**
 * Start to first answered command, through WebKitWebDriver for both sides so the driver's own
 * cost cancels out: the program (exec -> its page's first build_info reply) against a bare
 * WebKitGTK window that loads a one-line page and answers one bridge call. The program is
 * started with an existing store and on a fresh data directory, alternating with the bare
 * window in one run; for each it also reports when the first store command (list_matches)
 * answered, which waits for the store to open beside the window.
 *
 *   cd ui && npx tsx ../bench/startup/startup.bench.mts
 *   cd ui && PROGRAM=/path/to/korvane-desktop npx tsx ../bench/startup/startup.bench.mts   # another build
 *   cd ui && FRESH=0 npx tsx ../bench/startup/startup.bench.mts   # the existing store only, no fresh directory
 */
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, startDisplay } from '../../ui/e2e/harness';

const build = resolve(fileURLToPath(new URL('.', import.meta.url)), '..', '..', 'build');
const runs = Number(process.env.RUNS ?? 7);
const withFresh = process.env.FRESH !== '0';

async function timeToFirstReply(display: string, binary: string, browserName: string, script: string, reuse?: string): Promise<{ first: number; store: number }> {
  const home = reuse ?? mkdtempSync(join(tmpdir(), 'kr-bench-'));
  const port = 4700 + Math.floor(Math.random() * 200);
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display, HOME: home, KR_APP_DIR: join(home, 'app') },
    stdio: 'ignore',
  });
  for (;;) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  const started = performance.now();
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName, 'webkitgtk:browserOptions': { binary, args: ['--automation'] } })
    .build();
  for (;;) {
    const answered = await driver.executeAsyncScript(script).catch(() => false);
    if (answered) break;
  }
  const first = performance.now() - started;
  let store = first;
  if (browserName !== 'Bare Window') {
    await driver.executeAsyncScript(`const done = arguments[0]; window.__KR_HOST__.invoke('list_matches', {}).then(done, done);`);
    store = performance.now() - started;
  }
  await driver.quit().catch(() => undefined);
  driverProcess.kill();
  await new Promise((r) => driverProcess.once('exit', r));
  // The program closes its store on the way out; give it a moment before the next start.
  await new Promise((r) => setTimeout(r, 500));
  if (!reuse) rmSync(home, { recursive: true, force: true });
  return { first, store };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const programScript = `const done = arguments[0]; if (!window.__KR_HOST__) return done(false);
  window.__KR_HOST__.invoke('build_info', {}).then(() => done(true), () => done(false));`;
const bareScript = `const done = arguments[0]; window.webkit.messageHandlers.kr.postMessage({}).then(() => done(true), () => done(false));`;

const { display, stop } = await startDisplay();
const existingHome = mkdtempSync(join(tmpdir(), 'kr-bench-existing-'));
const programBinary = process.env.PROGRAM ?? join(build, 'korvane-desktop');
// The store the existing-store runs open: made by one start before the clock matters.
await timeToFirstReply(display, programBinary, 'Korvane Desktop', programScript, existingHome);
const existing: { first: number; store: number }[] = [];
const fresh: { first: number; store: number }[] = [];
const bare: number[] = [];
for (let i = 0; i < runs; i++) {
  existing.push(await timeToFirstReply(display, programBinary, 'Korvane Desktop', programScript, existingHome));
  bare.push((await timeToFirstReply(display, join(build, 'bench', 'kr-bare-window'), 'Bare Window', bareScript)).first);
  if (withFresh) fresh.push(await timeToFirstReply(display, programBinary, 'Korvane Desktop', programScript));
  console.log(`run ${i + 1}: existing store ${existing.at(-1)!.first.toFixed(0)} ms, bare window ${bare.at(-1)!.toFixed(0)} ms`);
}
stop();
rmSync(existingHome, { recursive: true, force: true });
const bareMedian = median(bare);
console.log(`bare window: first answer median ${bareMedian.toFixed(0)} ms`);
for (const [name, runsOf] of [['existing store', existing], ['fresh data directory', fresh]] as const) {
  if (runsOf.length === 0) continue;
  const first = median(runsOf.map((r) => r.first));
  const store = median(runsOf.map((r) => r.store));
  console.log(
    `${name}: first answer median ${first.toFixed(0)} ms (ratio ${(first / bareMedian).toFixed(2)}), ` +
      `first store answer median ${store.toFixed(0)} ms (ratio ${(store / bareMedian).toFixed(2)})`,
  );
}
