/**
 * Whole-match grading in the real window against GNU Backgammon's own `analyse match`, both at
 * 2 plies with the same parallelism: the program grades through a pool of N engine processes
 * backed by gnubg (`gnubg_engine.sh`, one gnubg thread each), gnubg analyses the same match with
 * `set threads N` (`gnubg_analyse.py`). gnubg plays itself the matches here (9 and 11 points,
 * seeded). For each N the two run alternately, round after round, and the figure is the ratio
 * gnubg's time ÷ the program's, with the engines' busy share: the time the pool's processes
 * spent answering, over N times the program's run. Goal: 1.0 or more at 4 and 8, busy 90 %.
 *
 * Beside the times, the processor time of the evaluations on both sides: the engines' answers
 * (each logs its own) against gnubg's analysis threads, a figure the machine's load moves less.
 * And the window's own cost meanwhile: the processor seconds of the web view's process (its
 * threads summed, read from /proc) beside the engines', as cores over the run, with its busiest
 * threads, and the program's own process. Goal: the web view's process at most 0.3 core.
 *
 * Each of the program's runs starts with fresh engine processes (the engine list is reloaded
 * and the pool started before the clock starts), as each of gnubg's starts a fresh gnubg: the
 * evaluation caches are cold on both sides. The clock runs from the click on "Analyze match" to
 * the button's leaving "Analyzing"; gnubg's around `analyse match` alone.
 *
 * The engines say how deeply gnubg looked at each ranked play, so that the program asks again
 * only about a play made that gnubg's filter looked at less deeply than the best, as gnubg's
 * analysis evaluates it again; PLY_DEPTHS=level has them say the level asked for every play
 * (nothing is asked again), PLY_DEPTHS=none nothing (every play made but the best is asked
 * again). The figures name the plays asked again and their processor time.
 *
 * MATCH_FILES (paths of .mat files, comma-separated) grades those matches instead of gnubg's own
 * games: a match people played has plays gnubg's filter looked at less deeply than the best.
 *
 *   cd ui && npx tsx ../bench/review/gnubg_grading.bench.mts      (ROUNDS, PROCESSES, LENGTHS, PLY_DEPTHS, MATCH_FILES)
 */
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startSession, waitFor } from '../../ui/e2e/harness';
import { runGnubgScript } from '../../ui/game/testing/gnubg';
import { replayMatchText } from '../../ui/game/index';
import { parseMatchText } from '../../ui/library/index';
import { runGnubgMatches } from '../../ui/library/testing/gnubg';
import { busiestThreads, secondsBetween, totalOf, windowProcessTimes } from './processCpu.mts';

const rounds = Number(process.env.ROUNDS ?? 3);
const processCounts = (process.env.PROCESSES ?? '4,8').split(',').map(Number);
const lengths = (process.env.LENGTHS ?? '9,11').split(',').map(Number);
const engineScript = fileURLToPath(new URL('./gnubg_engine.sh', import.meta.url));
const analyseScript = fileURLToPath(new URL('./gnubg_analyse.py', import.meta.url));

const workDir = mkdtempSync(join(tmpdir(), 'kr-bench-gnubg-grading-'));
const busyDir = join(workDir, 'busy');
mkdirSync(busyDir);
const engineId = (n: number) => `gnubg${n}`;
writeFileSync(
  join(workDir, 'engines.local.json'),
  JSON.stringify({ engines: processCounts.map((n) => ({ id: engineId(n), name: `GNU Backgammon ×${n}`, command: engineScript, instances: n })) }),
);

/** The matches graded: gnubg's own games, or the files MATCH_FILES names (paths, comma-separated). */
async function matchTexts(): Promise<{ name: string; text: string }[]> {
  const named = process.env.MATCH_FILES;
  if (named) return named.split(',').map((path) => ({ name: basename(path), text: readFileSync(path, 'utf8') }));
  const played = await runGnubgMatches(lengths.map((length, index) => ({ seed: 48 + index, length, names: ['Alice', 'Bob'] })));
  return played.map((match, index) => ({ name: `${lengths[index]} points`, text: match.text }));
}

const files = (await matchTexts()).map(({ name, text }, index) => {
  const file = join(workDir, `match-${index}.mat`);
  writeFileSync(file, text);
  const review = replayMatchText(parseMatchText(text)).review;
  return { file, name, games: review.games.length, turns: review.games.reduce((sum, game) => sum + game.turns.length, 0) };
});

/** gnubg's own analysis of the match with `threads` threads: its time and its threads' processor time, in ms. */
async function gnubgAnalysis(file: string, threads: number): Promise<{ ms: number; cpuMs: number }> {
  const home = mkdtempSync(join(workDir, 'gnubg-home-'));
  const out = join(home, 'out.json');
  await runGnubgScript(analyseScript, home, { KR_MATCH: file, KR_THREADS: String(threads), KR_OUT: out });
  const { seconds, cpuSeconds } = JSON.parse(readFileSync(out, 'utf8')) as { seconds: number; cpuSeconds: number };
  rmSync(home, { recursive: true, force: true });
  return { ms: seconds * 1000, cpuMs: cpuSeconds * 1000 };
}

/**
 * What the engines did between `from` and `to` (ms of the wall clock): the time they spent
 * answering, the processor time of the answers begun then, and where the pool of `n` stood
 * idle, as time summed over its processes: before each one's first answer began, after its
 * last one ended, and the rest (between answers, and any process that answered nothing).
 */
function busyBetween(
  from: number,
  to: number,
  n: number,
): {
  busy: number;
  cpuMs: number;
  idle: { start: number; between: number; end: number };
  asked: { count: number; cpuMs: number };
  last: { end: number; ms: number; method: string };
} {
  let busy = 0;
  const lastOne = { end: -Infinity, ms: 0, method: '' };
  let cpuMs = 0;
  const asked = { count: 0, cpuMs: 0 };
  let start = 0;
  let end = 0;
  for (const name of readdirSync(busyDir)) {
    let first = Infinity;
    let last = -Infinity;
    for (const line of readFileSync(join(busyDir, name), 'utf8').split('\n')) {
      const fields = line.split(' ');
      const [begun, ended, cpu] = fields.slice(0, 3).map((s) => Number(s) * 1000);
      if (begun === undefined || ended === undefined || cpu === undefined || ![begun, ended, cpu].every(Number.isFinite)) continue;
      const within = Math.max(0, Math.min(ended, to) - Math.max(begun, from));
      busy += within;
      if (begun >= from && begun < to) {
        cpuMs += cpu;
        if (fields[3] === 'evaluatePosition') {
          asked.count++;
          asked.cpuMs += cpu;
        }
      }
      if (within > 0 && ended > lastOne.end) Object.assign(lastOne, { end: ended, ms: ended - begun, method: fields[3] ?? '' });
      if (within > 0) {
        first = Math.min(first, Math.max(begun, from));
        last = Math.max(last, Math.min(ended, to));
      }
    }
    if (first === Infinity) continue;
    start += first - from;
    end += to - last;
  }
  const idle = n * (to - from) - busy;
  return { busy, cpuMs, idle: { start, between: idle - start - end, end }, asked, last: lastOne };
}

const { display, stop } = await startDisplay();
const session = await startSession({
  display,
  workDir,
  env: { KR_GNUBG_BUSY_DIR: busyDir, KR_GNUBG_PLY_DEPTHS: process.env.PLY_DEPTHS ?? 'gnubg' },
});
const { driver } = session;
await driver.manage().setTimeouts({ script: 600_000 });
const page = <T,>(script: string, ...args: unknown[]) => driver.executeAsyncScript<T>(script, ...args);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

/** Ends every engine process and starts the pool of `n` afresh, waiting until each answers. */
async function freshPool(n: number): Promise<void> {
  const reloaded = await session.call('set_use_dev_engine_file', { useDevFile: true });
  if (reloaded.err) throw new Error(reloaded.err);
  // The pool hands concurrent requests to idle processes first: one to each.
  const started = await page<string | null>(
    `const [engineId, n, done] = arguments;
     Promise.all(Array.from({ length: n }, () => window.__KR_HOST__.invoke('engine_request', { engineId, method: 'describe' })))
       .then(() => done(null), (e) => done(String(e)));`,
    engineId(n),
    n,
  );
  if (started !== null) throw new Error(`the pool of ${n} did not start: ${started}`);
}

/** Grades the open match with the bot of `n` processes; the run's start and end (epoch ms). */
async function programAnalysis(n: number): Promise<{ from: number; to: number }> {
  await driver.executeScript(
    `const select = document.querySelector('select[title^="Which bot grades"]');
     select.value = arguments[0]; select.dispatchEvent(new Event('change', { bubbles: true }));`,
    `${engineId(n)}:2ply`,
  );
  const button = await driver.findElement({ css: '[data-testid=analyze-match]' });
  await waitFor('the grader', async () => ((await button.isEnabled()) ? true : undefined));
  const from = await driver.executeScript<number>(`
    const button = document.querySelector('[data-testid=analyze-match]');
    window.__krRun = { seen: false, ended: null };
    const watch = new MutationObserver(() => {
      const busy = button.textContent.startsWith('Analyzing');
      if (busy) window.__krRun.seen = true;
      else if (window.__krRun.seen) { window.__krRun.ended = performance.timeOrigin + performance.now(); watch.disconnect(); }
    });
    watch.observe(button, { childList: true, characterData: true, subtree: true });
    const from = performance.timeOrigin + performance.now();
    button.click();
    return from;`);
  const to = await waitFor('the grading run', async () => (await driver.executeScript<number | null>('return window.__krRun.ended')) ?? undefined, 900_000);
  const message = await driver.executeScript<string | null>(
    'return [...document.querySelectorAll(".match-section .error")].map((e) => e.textContent).join(" ") || null',
  );
  if (message) throw new Error(`the grading run failed: ${message}`);
  return { from, to };
}

const loads: string[] = [];
type Figure = { gnubg: number[]; program: number[]; busy: number[]; work: number[]; webCores: number[] };
const figures = new Map<string, Figure>();
try {
  await session.call('list_matches');
  for (const match of files) {
    await driver.executeScript('[...document.querySelectorAll(".top-bar button")].find((b) => b.textContent === "Review").click()');
    await waitFor('the library', async () => ((await driver.findElements({ css: '[data-testid=import-file]' })).length > 0 ? true : undefined));
    await driver.findElement({ css: '[data-testid=import-file]' }).sendKeys(match.file);
    await waitFor('the imported match', async () => ((await driver.findElements({ css: '[data-testid=analyze-match]' })).length > 0 ? true : undefined), 60_000);
    for (let round = 0; round < rounds; round++) {
      for (const n of processCounts) {
        const key = `${match.name}:${n}`;
        const figure = figures.get(key) ?? { gnubg: [], program: [], busy: [], work: [], webCores: [] };
        let gnubgCpu = 0;
        let programCpu = 0;
        let window = '';
        let idleText = '';
        figures.set(key, figure);
        loads.push(loadavg()[0]!.toFixed(1));
        // Which side goes first alternates from round to round.
        const runGnubg = async () => {
          const { ms, cpuMs } = await gnubgAnalysis(match.file, n);
          figure.gnubg.push(ms);
          gnubgCpu = cpuMs;
        };
        const runProgram = async () => {
          await freshPool(n);
          const before = windowProcessTimes(session.processes());
          const { from, to } = await programAnalysis(n);
          const after = windowProcessTimes(session.processes());
          figure.program.push(to - from);
          const { busy, cpuMs, idle, asked, last } = busyBetween(from, to, n);
          figure.busy.push(busy / (n * (to - from)));
          const share = (ms: number) => `${((100 * ms) / (n * (to - from))).toFixed(0)} %`;
          idleText =
            `idle: ${share(idle.start)} before each process's first answer, ${share(idle.between)} between answers, ${share(idle.end)} after its last; ` +
            `the last answer (${last.method}, ${last.ms.toFixed(0)} ms) ${(to - last.end).toFixed(0)} ms before the run's end; ` +
            `plays made asked again: ${asked.count} (${(asked.cpuMs / 1000).toFixed(1)} processor s)`;
          programCpu = cpuMs;
          const web = secondsBetween(before.web, after.web);
          const own = totalOf(secondsBetween(before.program, after.program));
          const seconds = (to - from) / 1000;
          figure.webCores.push(totalOf(web) / seconds);
          window =
            `web view ${totalOf(web).toFixed(1)} processor s (${(totalOf(web) / seconds).toFixed(2)} core; ${busiestThreads(web)}), ` +
            `program ${own.toFixed(1)} s (${(own / seconds).toFixed(2)} core), engines ${(cpuMs / 1000).toFixed(1)} s`;
        };
        if (round % 2 === 0) {
          await runGnubg();
          await runProgram();
        } else {
          await runProgram();
          await runGnubg();
        }
        figure.work.push(programCpu / gnubgCpu);
        console.log(
          `${match.name}, ${n} processes, round ${round + 1}: gnubg ${figure.gnubg.at(-1)!.toFixed(0)} ms, ` +
            `program ${figure.program.at(-1)!.toFixed(0)} ms, busy ${(100 * figure.busy.at(-1)!).toFixed(0)} %, ` +
            `evaluating ${(programCpu / 1000).toFixed(1)} / ${(gnubgCpu / 1000).toFixed(1)} processor s (program / gnubg), load ${loads.at(-1)}`,
        );
        console.log(`  window: ${window}`);
        console.log(`  engines ${idleText}`);
      }
    }
  }
} finally {
  await session.stop();
  stop();
  rmSync(workDir, { recursive: true, force: true });
}

console.log(`load average (1 min) at each pair: ${loads.join(', ')}`);
for (const match of files) {
  for (const n of processCounts) {
    const figure = figures.get(`${match.name}:${n}`);
    if (!figure) continue;
    const gnubg = median(figure.gnubg);
    const program = median(figure.program);
    console.log(
      `${match.name} (${match.games} games, ${match.turns} turns), ${n} processes: gnubg ${gnubg.toFixed(0)} ms, ` +
        `program ${program.toFixed(0)} ms, ratio ${(gnubg / program).toFixed(2)}, engines busy ${(100 * median(figure.busy)).toFixed(0)} %, ` +
        `evaluation work ${median(figure.work).toFixed(2)} × gnubg's, web view ${median(figure.webCores).toFixed(2)} core ` +
        `(medians of ${figure.program.length})`,
    );
  }
}
