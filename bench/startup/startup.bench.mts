/**
 * Start to first answered command, through WebKitWebDriver for both sides so the driver's own
 * cost cancels out: the program (exec -> its page's first build_info reply) against a bare
 * WebKitGTK window that loads a one-line page and answers one bridge call.
 *
 *   cd ui && npx tsx ../bench/startup/startup.bench.mts
 */
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, startDisplay } from '../../ui/e2e/harness';

const build = resolve(fileURLToPath(new URL('.', import.meta.url)), '..', '..', 'build');
const runs = Number(process.env.RUNS ?? 7);

async function timeToFirstReply(display: string, binary: string, browserName: string, script: string): Promise<number> {
  const home = mkdtempSync(join(tmpdir(), 'kr-bench-'));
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
  const elapsed = performance.now() - started;
  await driver.quit().catch(() => undefined);
  driverProcess.kill();
  rmSync(home, { recursive: true, force: true });
  return elapsed;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const { display, stop } = await startDisplay();
const program: number[] = [];
const bare: number[] = [];
for (let i = 0; i < runs; i++) {
  program.push(
    await timeToFirstReply(display, join(build, 'korvane-desktop'), 'Korvane Desktop',
      `const done = arguments[0]; if (!window.__KR_HOST__) return done(false);
       window.__KR_HOST__.invoke('build_info', {}).then(() => done(true), () => done(false));`),
  );
  bare.push(
    await timeToFirstReply(display, join(build, 'bench', 'kr-bare-window'), 'Bare Window',
      `const done = arguments[0]; window.webkit.messageHandlers.kr.postMessage({}).then(() => done(true), () => done(false));`),
  );
}
stop();
console.log(`program median ${median(program).toFixed(0)} ms, bare window median ${median(bare).toFixed(0)} ms, ratio ${(median(program) / median(bare)).toFixed(2)}`);
