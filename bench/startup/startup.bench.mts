/**
 * Start to first answered command, through WebKitWebDriver for both sides so the driver's own
 * cost cancels out: the program (exec -> its page's first build_info reply) against a bare
 * WebKitGTK window that loads a one-line page and answers one bridge call. The program is
 * started with an existing store and on a fresh data directory, alternating with the bare
 * window in one run; for each it also reports when the first store command (list_matches)
 * answered, which waits for the store to open beside the window.
 *
 * The bare window is taken twice: as it stands, which paints through the GPU path (Mesa's
 * software driver here), and painting on the CPU as the program chooses on a machine without a
 * GPU (the GPU path has crashed the web view's process under this driver).
 *
 *   cd ui && npx tsx ../bench/startup/startup.bench.mts
 *   cd ui && PROGRAM=/path/to/korvane-desktop npx tsx ../bench/startup/startup.bench.mts   # another build
 *   cd ui && FRESH=0 npx tsx ../bench/startup/startup.bench.mts   # the existing store only, no fresh directory
 */
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, endSession, freePort, startDisplay } from '../../ui/e2e/harness';

const build = resolve(fileURLToPath(new URL('.', import.meta.url)), '..', '..', 'build');
const runs = Number(process.env.RUNS ?? 7);
const withFresh = process.env.FRESH !== '0';

interface Start {
  display: string;
  binary: string;
  browserName: string;
  script: string;
  /** The data folder of an existing store; a fresh one otherwise. */
  reuse?: string;
  env?: Record<string, string>;
}

async function timeToFirstReply({ display, binary, browserName, script, reuse, env = {} }: Start): Promise<{ first: number; store: number }> {
  const home = reuse ?? mkdtempSync(join(tmpdir(), 'kr-bench-'));
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display, HOME: home, KR_APP_DIR: join(home, 'app'), ...env },
    stdio: 'ignore',
  });
  const driverEnded = new Promise((ended) => driverProcess.once('exit', ended));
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
    const failed = await driver.executeAsyncScript<string | null>(
      `const done = arguments[0]; window.__KR_HOST__.invoke('list_matches', {}).then(() => done(null), (error) => done(String(error)));`,
    );
    if (failed !== null) throw new Error(`the first store command failed: ${failed}`);
    store = performance.now() - started;
  }
  // The next start must not meet this one's program still running: with the same data folder
  // it would find its store in use.
  await endSession(driver, driverProcess, driverEnded);
  if (!reuse) rmSync(home, { recursive: true, force: true });
  return { first, store };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const programScript = `const done = arguments[0]; if (!window.__KR_HOST__) return done(false);
  window.__KR_HOST__.invoke('build_info', {}).then(() => done(true), () => done(false));`;
const bareScript = `const done = arguments[0]; window.webkit.messageHandlers.kr.postMessage({}).then(() => done(true), () => done(false));`;

const load = () => loadavg()[0]!.toFixed(1);
const { display, stop } = await startDisplay();
const existingHome = mkdtempSync(join(tmpdir(), 'kr-bench-existing-'));
const programBinary = process.env.PROGRAM ?? join(build, 'korvane-desktop');
const program = (reuse?: string): Start => ({ display, binary: programBinary, browserName: 'Korvane Desktop', script: programScript, reuse });
const bareWindow = (env?: Record<string, string>): Start => ({ display, binary: join(build, 'bench', 'kr-bare-window'), browserName: 'Bare Window', script: bareScript, env });
// The store the existing-store runs open: made by one start before the clock matters.
await timeToFirstReply(program(existingHome));
const existing: { first: number; store: number }[] = [];
const fresh: { first: number; store: number }[] = [];
const bare: number[] = [];
const bareOnCpu: number[] = [];
console.log(`load average at the start ${load()}`);
for (let i = 0; i < runs; i++) {
  existing.push(await timeToFirstReply(program(existingHome)));
  bare.push((await timeToFirstReply(bareWindow())).first);
  bareOnCpu.push((await timeToFirstReply(bareWindow({ WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' }))).first);
  if (withFresh) fresh.push(await timeToFirstReply(program()));
  console.log(
    `run ${i + 1}: existing store ${existing.at(-1)!.first.toFixed(0)} ms, bare window ${bare.at(-1)!.toFixed(0)} ms, ` +
      `bare window painting on the CPU ${bareOnCpu.at(-1)!.toFixed(0)} ms; load average ${load()}`,
  );
}
stop();
rmSync(existingHome, { recursive: true, force: true });
const bareMedian = median(bare);
const bareOnCpuMedian = median(bareOnCpu);
console.log(`bare window: first answer median ${bareMedian.toFixed(0)} ms`);
console.log(`bare window painting on the CPU: first answer median ${bareOnCpuMedian.toFixed(0)} ms`);
for (const [name, runsOf] of [['existing store', existing], ['fresh data directory', fresh]] as const) {
  if (runsOf.length === 0) continue;
  const first = median(runsOf.map((r) => r.first));
  const store = median(runsOf.map((r) => r.store));
  console.log(
    `${name}: first answer median ${first.toFixed(0)} ms (ratio ${(first / bareMedian).toFixed(2)}; ` +
      `${(first / bareOnCpuMedian).toFixed(2)} to the bare window painting on the CPU), ` +
      `first store answer median ${store.toFixed(0)} ms (ratio ${(store / bareMedian).toFixed(2)})`,
  );
}
console.log(`load average at the end ${load()}`);
