/**
 * What the benchmarks that grade a match with gnubg-backed engines share: gnubg's own analysis of
 * the match, the engine list of the pools, the pool started afresh and "Analyze match" run in the
 * real window, and the engines' busy logs read for a stretch of the wall clock.
 */
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { type Session, waitFor } from '../../ui/e2e/harness';
import { runGnubgScript } from '../../ui/game/testing/gnubg';

export const engineScript = fileURLToPath(new URL('./gnubg_engine.sh', import.meta.url));
const analyseScript = fileURLToPath(new URL('./gnubg_analyse.py', import.meta.url));

export const engineId = (n: number) => `gnubg${n}`;

/** Lists a gnubg-backed engine of each process count in `workDir`'s `engines.local.json`. */
export function writeEngineList(workDir: string, processCounts: readonly number[]): void {
  writeFileSync(
    join(workDir, 'engines.local.json'),
    JSON.stringify({ engines: processCounts.map((n) => ({ id: engineId(n), name: `GNU Backgammon ×${n}`, command: engineScript, instances: n })) }),
  );
}

/** gnubg's own analysis of the match with `threads` threads: its time and its threads' processor time, in ms. */
export async function gnubgAnalysis(workDir: string, file: string, threads: number): Promise<{ ms: number; cpuMs: number }> {
  const home = mkdtempSync(join(workDir, 'gnubg-home-'));
  const out = join(home, 'out.json');
  await runGnubgScript(analyseScript, home, { KR_MATCH: file, KR_THREADS: String(threads), KR_OUT: out });
  const { seconds, cpuSeconds } = JSON.parse(readFileSync(out, 'utf8')) as { seconds: number; cpuSeconds: number };
  rmSync(home, { recursive: true, force: true });
  return { ms: seconds * 1000, cpuMs: cpuSeconds * 1000 };
}

export interface Busy {
  /** Time the engines spent answering, summed over the processes (ms). */
  busy: number;
  /** Processor time of the answers begun in the stretch (ms). */
  cpuMs: number;
  /** Where the pool stood idle, summed over its processes (ms). */
  idle: { start: number; between: number; end: number };
  /** The requests begun in the stretch, by method. */
  methods: Map<string, number>;
  /** The plays made asked about again (`evaluatePosition`) begun in the stretch, and their processor time (ms). */
  asked: { count: number; cpuMs: number };
  /** From the stretch's start to the first request begun (ms). */
  firstBegun: number;
  last: { end: number; ms: number; method: string };
}

/**
 * What the engines did between `from` and `to` (ms of the wall clock), from the busy logs in
 * `busyDir`: the time they spent answering, the processor time of the answers begun then, and
 * where the pool of `n` stood idle, as time summed over its processes: before each one's first
 * answer began, after its last one ended, and the rest (between answers, and any process that
 * answered nothing).
 */
export function busyBetween(busyDir: string, from: number, to: number, n: number): Busy {
  let busy = 0;
  const last = { end: -Infinity, ms: 0, method: '' };
  let cpuMs = 0;
  const methods = new Map<string, number>();
  const asked = { count: 0, cpuMs: 0 };
  let firstOfAll = Infinity;
  let start = 0;
  let end = 0;
  for (const name of readdirSync(busyDir)) {
    let first = Infinity;
    let latest = -Infinity;
    for (const line of readFileSync(join(busyDir, name), 'utf8').split('\n')) {
      const fields = line.split(' ');
      const [begun, ended, cpu] = fields.slice(0, 3).map((s) => Number(s) * 1000);
      if (begun === undefined || ended === undefined || cpu === undefined || ![begun, ended, cpu].every(Number.isFinite)) continue;
      const method = fields[3] ?? '';
      const within = Math.max(0, Math.min(ended, to) - Math.max(begun, from));
      busy += within;
      if (begun >= from && begun < to) {
        cpuMs += cpu;
        methods.set(method, (methods.get(method) ?? 0) + 1);
        if (method === 'evaluatePosition') {
          asked.count++;
          asked.cpuMs += cpu;
        }
        firstOfAll = Math.min(firstOfAll, begun);
      }
      if (within > 0 && ended > last.end) Object.assign(last, { end: ended, ms: ended - begun, method });
      if (within > 0) {
        first = Math.min(first, Math.max(begun, from));
        latest = Math.max(latest, Math.min(ended, to));
      }
    }
    if (first === Infinity) continue;
    start += first - from;
    end += to - latest;
  }
  const idle = n * (to - from) - busy;
  return { busy, cpuMs, idle: { start, between: idle - start - end, end }, methods, asked, firstBegun: firstOfAll - from, last };
}

/** Imports a match file on Review and waits for its grading button. */
export async function importOnReview(session: Session, file: string): Promise<void> {
  const { driver } = session;
  await driver.executeScript('[...document.querySelectorAll(".top-bar button")].find((b) => b.textContent === "Review").click()');
  await waitFor('the library', async () => ((await driver.findElements({ css: '[data-testid=import-file]' })).length > 0 ? true : undefined));
  await driver.findElement({ css: '[data-testid=import-file]' }).sendKeys(file);
  await waitFor('the imported match', async () => ((await driver.findElements({ css: '[data-testid=analyze-match]' })).length > 0 ? true : undefined), 60_000);
}

/** Ends every engine process and starts the pool of `n` afresh, waiting until each answers. */
export async function freshPool(session: Session, n: number): Promise<void> {
  const reloaded = await session.call('set_use_dev_engine_file', { useDevFile: true });
  if (reloaded.err) throw new Error(reloaded.err);
  // The pool hands concurrent requests to idle processes first: one to each.
  const started = await session.driver.executeAsyncScript<string | null>(
    `const [engineId, n, done] = arguments;
     Promise.all(Array.from({ length: n }, () => window.__KR_HOST__.invoke('engine_request', { engineId, method: 'describe' })))
       .then(() => done(null), (e) => done(String(e)));`,
    engineId(n),
    n,
  );
  if (started !== null) throw new Error(`the pool of ${n} did not start: ${started}`);
}

/** Grades the open match with the bot of `n` processes at 2 plies; the run's start and end (epoch ms). */
export async function programAnalysis(session: Session, n: number): Promise<{ from: number; to: number }> {
  const { driver } = session;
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
