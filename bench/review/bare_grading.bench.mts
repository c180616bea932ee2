/**
 * What the program itself costs a grading run: "Analyze match" at 2 plies in the real window
 * through a pool of N gnubg-backed engine processes, against the bare driver (`bareGrading.mts`)
 * sending the same requests, with the same keys and as many in flight per process, straight to
 * N processes of the same engine over their pipes: no window, no core. Beside both, gnubg's own
 * `analyse match` with `set threads N` and the same filter. So the three ratios split what a run
 * costs beyond gnubg's analysis: gnubg ÷ bare driver is the engine's own reading and writing of
 * frames and the pool's shape; bare driver ÷ run is the program's share. Goal: the run at least
 * 0.97 × the bare driver at 4 and 8 processes.
 *
 * Each figure starts with fresh engine processes, and the three sides go in turn, the first of
 * them changing from round to round. Beside each: the load before and after, the engines' busy
 * share and where they stood idle, the first request after the clock's start and the last answer
 * before its end, the requests by method (the same on both sides when the driver sends what the
 * run sends), and the processor seconds of the web view, of the core, and of the bare driver.
 *
 *   cd ui && npx tsx ../bench/review/bare_grading.bench.mts      (ROUNDS=3 PROCESSES=4,8 LENGTH=9)
 */
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startSession } from '../../ui/e2e/harness';
import { replayMatchText } from '../../ui/game/index';
import { parseMatchText } from '../../ui/library/index';
import { runGnubgMatches } from '../../ui/library/testing/gnubg';
import { type Busy, busyBetween, engineScript, freshPool, gnubgAnalysis, importOnReview, programAnalysis, writeEngineList } from './gnubgGrading.mts';
import { busiestThreads, secondsBetween, totalOf, windowProcessTimes } from './processCpu.mts';

const rounds = Number(process.env.ROUNDS ?? 3);
const processCounts = (process.env.PROCESSES ?? '4,8').split(',').map(Number);
const length = Number(process.env.LENGTH ?? 9);
const bareScript = fileURLToPath(new URL('./bareGrading.mts', import.meta.url));
const replayScript = fileURLToPath(new URL('./replayRequests.mts', import.meta.url));
const uiDir = fileURLToPath(new URL('../../ui/', import.meta.url));

const workDir = mkdtempSync(join(tmpdir(), 'kr-bench-bare-grading-'));
const busyDir = join(workDir, 'busy');
const engineHome = join(workDir, 'engine-home');
mkdirSync(busyDir);
mkdirSync(engineHome);
writeEngineList(workDir, processCounts);
const engineEnv = { KR_GNUBG_BUSY_DIR: busyDir, KR_GNUBG_PLY_DEPTHS: 'gnubg' };

const [played] = await runGnubgMatches([{ seed: 48, length, names: ['Alice', 'Bob'] }]);
const file = join(workDir, 'match.mat');
writeFileSync(file, played!.text);
const review = replayMatchText(parseMatchText(played!.text)).review;
const turns = review.games.reduce((sum, game) => sum + game.turns.length, 0);

/**
 * A run of one of the bench's drivers (`bareGrading.mts`, `replayRequests.mts`) on `n` fresh
 * processes, in a process of its own: its start and end, its own processor seconds.
 */
function driverRun(script: string, n: number, env: Record<string, string>): Promise<{ from: number; to: number; cpuSeconds: number }> {
  return new Promise((done, failed) => {
    const child = spawn('npx', ['tsx', script], {
      cwd: uiDir,
      env: { ...process.env, ...engineEnv, ...env, HOME: engineHome, KR_ENGINE: engineScript, KR_PROCESSES: String(n) },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    child.stdout.on('data', (chunk: Buffer) => (out += chunk.toString()));
    child.once('error', failed);
    child.once('exit', (code) => {
      const last = out.trim().split('\n').at(-1) ?? '';
      if (code !== 0) return failed(new Error(`${basename(script)} exited with ${code}: ${last}`));
      const answer = JSON.parse(last) as { from: number; to: number; cpuSeconds: number; failed: number };
      if (answer.failed > 0) return failed(new Error(`${basename(script)}: ${answer.failed} failed`));
      done(answer);
    });
  });
}

const { display, stop } = await startDisplay();
const session = await startSession({ display, workDir, env: engineEnv });
await session.driver.manage().setTimeouts({ script: 600_000 });
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const load = () => loadavg()[0]!.toFixed(1);

/** One line of what the engines did in a run on `n` processes from `from` to `to`. */
function enginesText(busy: Busy, n: number, from: number, to: number): string {
  const ms = to - from;
  const share = (part: number) => `${((100 * part) / (n * ms)).toFixed(0)} %`;
  const methods = [...busy.methods].sort().map(([method, count]) => `${method} ${count}`).join(', ');
  return (
    `engines ${(busy.cpuMs / 1000).toFixed(1)} processor s, busy ${share(busy.busy)}; idle ${share(busy.idle.start)} / ${share(busy.idle.between)} / ${share(busy.idle.end)} (start / between / end); ` +
    `first request ${busy.firstBegun.toFixed(0)} ms after the start, last answer (${busy.last.method}) ${(to - busy.last.end).toFixed(0)} ms before the end; ${methods}`
  );
}

type Side = 'gnubg' | 'run' | 'bare' | 'replay';
const figures = new Map<number, Record<Side, number[]> & { web: number[]; core: number[]; driver: number[] }>();
const recording = (n: number) => join(workDir, `requests-${n}.json`);
const loads: string[] = [];
try {
  await session.call('list_matches');
  await importOnReview(session, file);
  for (let round = 0; round < rounds; round++) {
    for (const n of processCounts) {
      const figure = figures.get(n) ?? { gnubg: [], run: [], bare: [], replay: [], web: [], core: [], driver: [] };
      figures.set(n, figure);
      const sides: Record<Side, () => Promise<string>> = {
        gnubg: async () => {
          const { ms } = await gnubgAnalysis(workDir, file, n);
          figure.gnubg.push(ms);
          return `${ms.toFixed(0)} ms`;
        },
        run: async () => {
          await freshPool(session, n);
          const before = windowProcessTimes(session.processes());
          const { from, to } = await programAnalysis(session, n);
          const after = windowProcessTimes(session.processes());
          const webThreads = secondsBetween(before.web, after.web);
          const web = totalOf(webThreads);
          const core = totalOf(secondsBetween(before.program, after.program));
          figure.run.push(to - from);
          figure.web.push(web);
          figure.core.push(core);
          return `${(to - from).toFixed(0)} ms, web view ${web.toFixed(2)} s (${busiestThreads(webThreads, 3)}), core ${core.toFixed(2)} s; ${enginesText(busyBetween(busyDir, from, to, n), n, from, to)}`;
        },
        bare: async () => {
          const { from, to, cpuSeconds } = await driverRun(bareScript, n, { KR_MATCH: file, KR_RECORD: recording(n) });
          figure.bare.push(to - from);
          figure.driver.push(cpuSeconds);
          return `${(to - from).toFixed(0)} ms, driver ${cpuSeconds.toFixed(2)} s; ${enginesText(busyBetween(busyDir, from, to, n), n, from, to)}`;
        },
        replay: async () => {
          const { from, to, cpuSeconds } = await driverRun(replayScript, n, { KR_REPLAY: recording(n) });
          figure.replay.push(to - from);
          return `${(to - from).toFixed(0)} ms, driver ${cpuSeconds.toFixed(2)} s; ${enginesText(busyBetween(busyDir, from, to, n), n, from, to)}`;
        },
      };
      // The replay sends what the latest bare run wrote down, which comes before it in every order.
      const order: Side[] = ['gnubg', 'run', 'bare', 'replay'];
      for (let turn = 0; turn < order.length; turn++) {
        const side = order[(round + turn) % order.length]!;
        const before = load();
        const text = await sides[side]();
        const after = load();
        loads.push(`${before}→${after}`);
        console.log(`${n} processes, round ${round + 1}, ${side} (load ${before} → ${after}): ${text}`);
      }
    }
  }
} finally {
  await session.stop();
  stop();
  rmSync(workDir, { recursive: true, force: true });
}

console.log(`load average (1 min) around each figure: ${loads.join(', ')}`);
for (const [n, figure] of figures) {
  const [gnubg, run, bare, replay] = [median(figure.gnubg), median(figure.run), median(figure.bare), median(figure.replay)];
  const seconds = run / 1000;
  // Each round's sides ran minutes apart at most: their ratio moves less with the load than the medians'.
  const perRound = (a: Side, b: Side) => `${figure[a].map((ms, round) => (ms / figure[b][round]!).toFixed(2)).join(', ')}`;
  console.log(
    `${length} points (${review.games.length} games, ${turns} turns), ${n} processes, medians of ${figure.run.length}: ` +
      `gnubg ${gnubg.toFixed(0)} ms, replay ${replay.toFixed(0)} ms, bare driver ${bare.toFixed(0)} ms, run ${run.toFixed(0)} ms; ` +
      `gnubg / replay ${(gnubg / replay).toFixed(2)}, gnubg / bare ${(gnubg / bare).toFixed(2)}, gnubg / run ${(gnubg / run).toFixed(2)}, ` +
      `replay / run ${(replay / run).toFixed(2)}, bare / run ${(bare / run).toFixed(2)}; ` +
      `round by round: gnubg / replay ${perRound('gnubg', 'replay')}, gnubg / run ${perRound('gnubg', 'run')}, ` +
      `replay / run ${perRound('replay', 'run')}, bare / run ${perRound('bare', 'run')}; ` +
      `web view ${median(figure.web).toFixed(2)} s (${(median(figure.web) / seconds).toFixed(2)} core), core ${median(figure.core).toFixed(2)} s ` +
      `(${(median(figure.core) / seconds).toFixed(2)} core), bare driver ${median(figure.driver).toFixed(2)} s`,
  );
}
