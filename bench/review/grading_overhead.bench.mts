/**
 * The program's own cost of grading, with an engine that answers at once (the test engine, four
 * processes): "Analyze match" on a match of about 500 turns GNU Backgammon played against itself,
 * from the click until the button leaves "Analyzing", with the page's frame clock watched
 * throughout (the longest gap between two animation frames is how long the window stopped
 * answering). The baseline is the same `evaluateMoves` and `evaluateCube` requests sent from the
 * page with as many turns in flight as the run keeps; what lies beyond it is the page's and the
 * core's work per graded turn. Goal: the 500 turns graded under 1 s, no frame gap over 100 ms.
 * Beside each run it prints the processor seconds the web view's process spent on it.
 *
 *   cd ui && npx tsx ../bench/review/grading_overhead.bench.mts      (ROUNDS, KR_BENCH_LENGTH, INSTANCES)
 */
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { programPath, startDisplay, startSession, waitFor } from '../../ui/e2e/harness';
import { replayMatchText } from '../../ui/game/index';
import { parseMatchText } from '../../ui/library/index';
import { runGnubgMatches } from '../../ui/library/testing/gnubg';
import { engineRequestsScript, turnRequests } from './engineRequests.mts';
import { busiestThreads, secondsBetween, totalOf, windowProcessTimes } from './processCpu.mts';

const rounds = Number(process.env.ROUNDS ?? 5);
const length = Number(process.env.KR_BENCH_LENGTH ?? 17);
const instances = Number(process.env.INSTANCES ?? 4);
const testEngine = join(dirname(programPath), 'tests', 'engines', 'kr-test-engine');
const workDir = mkdtempSync(join(tmpdir(), 'kr-bench-grading-'));
writeFileSync(
  join(workDir, 'engines.local.json'),
  JSON.stringify({ engines: [{ id: 'quick', name: 'Quick', command: testEngine, args: ['--family', 'gnubg'], instances }] }),
);
const [match] = await runGnubgMatches([{ seed: 7, length, names: ['Alice', 'Bob'] }]);
const file = join(workDir, 'match.mat');
writeFileSync(file, match!.text);
const review = replayMatchText(parseMatchText(match!.text)).review;
const turns = review.games.reduce((sum, game) => sum + game.turns.length, 0);
const requests = turnRequests(review);

const { display, stop } = await startDisplay();
const session = await startSession({ display, workDir });
const { driver } = session;
await driver.manage().setTimeouts({ script: 300_000 });
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

/** Resolves once twenty frames in a row came within 50 ms of each other, or after 10 s. */
const settledScript = `const done = arguments[0];
  const started = performance.now();
  let last = started;
  let steady = 0;
  const frame = (now) => {
    steady = now - last < 50 ? steady + 1 : 0;
    last = now;
    if (steady >= 20 || now - started > 10_000) done(null);
    else requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

const runs: { took: number; longestGap: number; web: string }[] = [];
const alone: number[] = [];
const loads: string[] = [];
try {
  await session.call('list_matches');
  await driver.executeScript('[...document.querySelectorAll(".top-bar button")].find((b) => b.textContent === "Review").click()');
  await waitFor('the library', async () => ((await driver.findElements({ css: '[data-testid=import-file]' })).length > 0 ? true : undefined));
  await driver.findElement({ css: '[data-testid=import-file]' }).sendKeys(file);
  const button = await waitFor('the imported match', async () => (await driver.findElements({ css: '[data-testid=analyze-match]' }))[0], 60_000);
  await waitFor('the grader', async () => ((await button.isEnabled()) ? true : undefined));
  for (let round = 0; round < rounds; round++) {
    // Each run starts on a window that draws steadily, so that what the open or the round
    // before left to draw is not counted as the run's.
    await driver.executeAsyncScript(settledScript);
    loads.push(loadavg()[0]!.toFixed(1));
    const before = windowProcessTimes(session.processes());
    await driver.executeScript(`
      const button = document.querySelector('[data-testid=analyze-match]');
      const run = { seen: false, ended: null, longestGap: 0, started: performance.now() };
      window.__krRun = run;
      let last = performance.now();
      const frame = (now) => {
        run.longestGap = Math.max(run.longestGap, now - last);
        last = now;
        if (run.ended === null) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      const watch = new MutationObserver(() => {
        if (button.textContent.startsWith('Analyzing')) run.seen = true;
        else if (run.seen) {
          run.ended = performance.now();
          // A run that ends before the next frame has its last gap counted too: one with no
          // frame at all stopped the window for the whole run.
          run.longestGap = Math.max(run.longestGap, run.ended - last);
          watch.disconnect();
        }
      });
      watch.observe(button, { childList: true, characterData: true, subtree: true });
      button.click();`);
    const run = await waitFor(
      'the grading run',
      async () => {
        const seen = await driver.executeScript<{ ended: number | null; started: number; longestGap: number }>('return window.__krRun');
        return seen.ended === null ? undefined : { took: seen.ended - seen.started, longestGap: seen.longestGap };
      },
      300_000,
    );
    const web = secondsBetween(before.web, windowProcessTimes(session.processes()).web);
    runs.push({ ...run, web: `${totalOf(web).toFixed(2)} s (${busiestThreads(web, 3)})` });

    alone.push(
      await driver.executeAsyncScript<number>(
        engineRequestsScript('quick'),
        requests,
        instances,
      ),
    );
    console.log(
      `round ${round + 1}: grading ${runs.at(-1)!.took.toFixed(0)} ms (longest frame gap ${runs.at(-1)!.longestGap.toFixed(0)} ms; ` +
        `web view ${runs.at(-1)!.web}), ` +
        `requests alone ${alone.at(-1)!.toFixed(0)} ms, load ${loads.at(-1)}`,
    );
  }
} finally {
  await session.stop();
  stop();
  rmSync(workDir, { recursive: true, force: true });
}

const took = median(runs.map((run) => run.took));
const baseline = median(alone);
console.log(`match: ${review.games.length} games, ${turns} turns; ${instances} engine processes; ${rounds} rounds; load average ${loads.join(', ')}`);
console.log(
  `grading: median ${took.toFixed(0)} ms (${((took * 500) / turns).toFixed(0)} ms per 500 turns); requests alone ${baseline.toFixed(0)} ms; ` +
    `ratio ${(took / baseline).toFixed(2)}; beyond the requests ${((took - baseline) / turns).toFixed(2)} ms a turn; ` +
    `longest frame gap: median ${median(runs.map((run) => run.longestGap)).toFixed(0)} ms, worst ${Math.max(...runs.map((run) => run.longestGap)).toFixed(0)} ms`,
);
