/**
 * The Review screen through the real window, with a long match GNU Backgammon played against
 * itself (seeded, made here):
 *
 * - import: from the file input's change (the file's choice) to the game view on screen, which
 *   holds reading, parsing, replaying, building the document, `save_match` and drawing the
 *   match in hand. The baseline is the store's share alone: `save_match` of the same document
 *   from the page, which any import must pay (and `load_match` after it, which the import
 *   no longer pays: it opens the match it has just stored without reading it back).
 * - analysis: "Analyze match" until the button reads "Re-analyze", with the test engine
 *   answering at once. The baseline is the same engine requests (`evaluateMoves` and
 *   `evaluateCube` for every turn) sent from the page with as many in flight as the run keeps;
 *   the difference per graded turn is the interface's own overhead.
 *
 *   cd ui && npx tsx ../bench/review/review.bench.mts      (ROUNDS, KR_BENCH_LENGTH)
 */
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { programPath, startDisplay, startSession, waitFor } from '../../ui/e2e/harness';
import { replayMatchText } from '../../ui/game/index';
import { MatchSource, buildMatchDocument, parseMatchText } from '../../ui/library/index';
import { runGnubgMatches } from '../../ui/library/testing/gnubg';
import { engineRequestsScript, turnRequests } from './engineRequests.mts';

const rounds = Number(process.env.ROUNDS ?? 5);
const length = Number(process.env.KR_BENCH_LENGTH ?? 41);
const testEngine = join(dirname(programPath), 'tests', 'engines', 'kr-test-engine');
const workDir = mkdtempSync(join(tmpdir(), 'kr-bench-review-'));
const INSTANCES = 2;
writeFileSync(
  join(workDir, 'engines.local.json'),
  JSON.stringify({ engines: [{ id: 'one', name: 'One', command: testEngine, args: ['--family', 'gnubg'], instances: INSTANCES }] }),
);
const [match] = await runGnubgMatches([{ seed: 25, length, names: ['Alice', 'Bob'] }]);
const file = join(workDir, 'long.mat');
writeFileSync(file, match!.text);
const review = replayMatchText(parseMatchText(match!.text)).review;
const turns = review.games.reduce((sum, game) => sum + game.turns.length, 0);
const doc = buildMatchDocument({ id: '0b6f3c1e-2a4d-4e5f-8a9b-1c2d3e4f5a6b', review, evals: [], source: MatchSource.Imported });
const requests = turnRequests(review);

const { display, stop } = await startDisplay();
const session = await startSession({ display, workDir });
const { driver } = session;
// The baseline's requests are sent from one script; the driver's default limit can be too short.
await driver.manage().setTimeouts({ script: 300_000 });
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const page = <T,>(script: string, ...args: unknown[]) => driver.executeAsyncScript<T>(script, ...args);

const imports: number[] = [];
const saves: number[] = [];
const stores: number[] = [];
const analyses: number[] = [];
const engineOnly: number[] = [];
try {
  // The store opens beside the window at start-up (the start-up benchmark's business): the
  // first import waits for nothing but itself.
  await session.call('list_matches');
  await driver.executeScript('[...document.querySelectorAll(".top-bar button")].find((b) => b.textContent === "Review").click()');
  for (let round = 0; round < rounds; round++) {
    if (round > 0) await driver.executeScript('[...document.querySelectorAll(".top-bar button")].find((b) => b.textContent === "Review").click()');
    await waitFor('the library', async () => ((await driver.findElements({ css: '[data-testid=import-file]' })).length > 0 ? true : undefined));
    await driver.executeScript(`
      window.__krBench = {};
      document.querySelector('[data-testid=import-file]').addEventListener('change', () => {
        window.__krBench.chosen = performance.now();
        const seen = new MutationObserver(() => {
          if (document.querySelector('.review-game .board svg')) { window.__krBench.shown = performance.now(); seen.disconnect(); }
        });
        seen.observe(document.body, { childList: true, subtree: true });
      }, { capture: true, once: true });`);
    await driver.findElement({ css: '[data-testid=import-file]' }).sendKeys(file);
    const times = await waitFor('the game view', async () =>
      (await driver.executeScript<{ chosen?: number; shown?: number }>('return window.__krBench')).shown ? driver.executeScript<{ chosen: number; shown: number }>('return window.__krBench') : undefined,
    60_000);
    imports.push(times.shown - times.chosen);

    const [saved, savedAndLoaded] = await page<[number, number]>(
      `const [doc, done] = arguments;
       (async () => {
         const id = crypto.randomUUID();
         const t0 = performance.now();
         await window.__KR_HOST__.invoke('save_match', { doc: { ...doc, match: { ...doc.match, id } } });
         const t1 = performance.now();
         await window.__KR_HOST__.invoke('load_match', { id });
         const t2 = performance.now();
         await window.__KR_HOST__.invoke('delete_match', { id });
         return [t1 - t0, t2 - t0];
       })().then(done, (e) => done([-1, -1]));`,
      doc,
    );
    saves.push(saved);
    stores.push(savedAndLoaded);

    const analyze = await driver.findElement({ css: '[data-testid=analyze-match]' });
    await waitFor('the grader', async () => ((await analyze.isEnabled()) ? true : undefined));
    const started = await driver.executeScript<number>('return performance.now()');
    await analyze.click();
    const ended = await waitFor(
      'the grading run',
      async () =>
        driver.executeScript<number | null>(
          'const b = document.querySelector("[data-testid=analyze-match]"); return b && b.textContent === "Re-analyze" ? performance.now() : null',
        ).then((value) => value ?? undefined),
      600_000,
    );
    analyses.push(ended - started);

    engineOnly.push(
      await page<number>(
        engineRequestsScript('one'),
        requests,
        INSTANCES,
      ),
    );
  }
} finally {
  await session.stop();
  stop();
  rmSync(workDir, { recursive: true, force: true });
}

const perTurn = (median(analyses) - median(engineOnly)) / turns;
console.log(`match: ${review.games.length} games, ${turns} turns, ${(match!.text.length / 1024).toFixed(0)} KB; ${rounds} rounds`);
console.log(`imports in round order: ${imports.map((ms) => ms.toFixed(0)).join(', ')} ms (the first is the page's and the store's first)`);
console.log(
  `import to screen: median ${median(imports).toFixed(0)} ms (min ${Math.min(...imports).toFixed(0)}); ` +
    `store save alone ${median(saves).toFixed(0)} ms, save + load ${median(stores).toFixed(0)} ms; ` +
    `ratio to the save ${(median(imports) / median(saves)).toFixed(2)}`,
);
console.log(
  `analysis: median ${median(analyses).toFixed(0)} ms; the same engine requests alone ${median(engineOnly).toFixed(0)} ms; ` +
    `interface overhead ${perTurn.toFixed(2)} ms per graded turn; ratio ${(median(analyses) / median(engineOnly)).toFixed(2)}`,
);
