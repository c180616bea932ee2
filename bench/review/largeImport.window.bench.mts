/**
 * A 3.4 MB money session of 2,400 games imported and opened again in the real window, with the
 * page's own frame clock watched throughout: every gap between two animation frames is noted,
 * and the longest is the time the window stopped drawing. Goal: no gap over 100 ms, the import
 * under 5 s on a quiet machine. The session is made in the script (`ui/library/testing/moneySession.ts`).
 *
 * The file is imported a second time at the end: the game view is then drawn by code that has run
 * before, so that import's gaps are the file's own work, apart from what the view's first drawing
 * after the program starts costs. Mesa's shader cache is kept in a folder of the benchmark's own,
 * as a user's machine keeps it: the first run on a machine also compiles the renderer's shaders.
 *
 *   cd ui && npx tsx ../bench/review/largeImport.window.bench.mts      (KR_BENCH_GAMES)
 */
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../../ui/e2e/harness';
import { framesSeen, openReview, startWindow, watchFrames } from './windowFrames.mts';
import { moneySessionText } from '../../ui/library/testing/moneySession';

const games = Number(process.env.KR_BENCH_GAMES ?? 2_400);
const workDir = mkdtempSync(join(tmpdir(), 'kr-bench-large-'));
const file = join(workDir, 'session.mat');
const text = moneySessionText(games);
writeFileSync(file, text);

const { session, driver, stop } = await startWindow(workDir);

const boardShown = () =>
  waitFor('the game view', async () => ((await driver.findElements({ css: '.review-game .board svg' })).length > 0 ? true : undefined), 600_000);
/** The game view drawn whole: its last pane, the evaluation's controls, is in. */
const viewDrawn = () =>
  waitFor('the whole game view', async () => ((await driver.findElements({ css: '.review-game .evaluation button' })).length > 0 ? true : undefined), 600_000);
/** Watches the frames from `begin` until the game view is whole, and reports them. */
const watchUntilDrawn = async (name: string, begin: () => Promise<unknown>) => {
  await watchFrames(driver);
  await begin();
  await boardShown();
  // The frames go on being watched until the view is whole: its last panes come after the board.
  const board = await framesSeen(driver, true);
  await viewDrawn();
  const whole = await framesSeen(driver);
  console.log(
    `${name}: ${board.took.toFixed(0)} ms to the board (${whole.took.toFixed(0)} ms to the whole view); longest frame gap ${whole.longest.toFixed(0)} ms; ` +
      `gaps over 100 ms: ${whole.over.join(', ') || 'none'} (to the board: ${board.over.join(', ') || 'none'})`,
  );
};
const importFile = async (name: string) => {
  await openReview(driver);
  await waitFor('the library', async () => ((await driver.findElements({ css: '[data-testid=import-file]' })).length > 0 ? true : undefined));
  await watchUntilDrawn(name, () => driver.findElement({ css: '[data-testid=import-file]' }).sendKeys(file));
};

try {
  await session.call('list_matches');
  console.log(`${games} games, ${(text.length / 1e6).toFixed(2)} MB`);
  await importFile('import');

  await openReview(driver);
  await waitFor('the stored match', async () => ((await driver.findElements({ css: 'li[data-match-id] .open' })).length > 0 ? true : undefined), 120_000);
  await watchUntilDrawn('open', () => driver.executeScript('document.querySelector("li[data-match-id] .open").click()'));

  await importFile('import again, the game view drawn before');
} finally {
  await stop();
  rmSync(workDir, { recursive: true, force: true });
}
