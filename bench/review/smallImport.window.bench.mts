/**
 * Small match files imported in the real window, the page's frame clock watched from the file
 * chosen to the game view drawn whole: the longest gap between two animation frames is the time
 * the window stopped drawing. Goal: no gap over 100 ms. The files: the library's small match, the
 * same with both games numbered 1 (the import renumbers them, with a note), and the small match
 * with a player's name too long to keep (cut, with a note).
 *
 * The first import after the start also pays for WebDriver's handing the file over and for the
 * game view's first drawing (see the long session's figures): it is made first, of the plain
 * file, and reported apart. Then each file is imported ROUNDS times in turn.
 *
 *   cd ui && ROUNDS=3 npx tsx ../bench/review/smallImport.window.bench.mts
 */
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../../ui/e2e/harness';
import { type FramesSeen, framesSeen, openReview, startWindow, watchFrames } from './windowFrames.mts';
import { SMALL_MATCH_TEXT } from '../../ui/library/testing/fixtures';

const rounds = Number(process.env.ROUNDS ?? 3);
const workDir = mkdtempSync(join(tmpdir(), 'kr-bench-small-import-'));
const files = {
  plain: SMALL_MATCH_TEXT,
  'two games numbered 1': SMALL_MATCH_TEXT.replace(' Game 2', ' Game 1'),
  'a name cut': SMALL_MATCH_TEXT.replaceAll(' Ann : ', ` ${'Ann'.repeat(45)} : `),
};
const paths = Object.fromEntries(
  Object.entries(files).map(([name, text], index) => {
    const path = join(workDir, `small-${index}.mat`);
    writeFileSync(path, text);
    return [name, path];
  }),
);

const { session, driver, stop } = await startWindow(workDir);
const found = (css: string) => async () => ((await driver.findElements({ css })).length > 0 ? true : undefined);

/** Imports the file from the library, watching the frames until the game view is whole. */
async function importFile(path: string): Promise<FramesSeen> {
  await openReview(driver);
  await waitFor('the library', found('[data-testid=import-file]'));
  const input = await driver.findElement({ css: '[data-testid=import-file]' });
  await watchFrames(driver);
  await input.sendKeys(path);
  await waitFor('the whole game view', found('.review-game .evaluation button'), 120_000);
  return framesSeen(driver);
}

const seen = (figure: FramesSeen) => `${figure.took.toFixed(0)} ms, longest frame gap ${figure.longest.toFixed(0)} ms`;
try {
  await session.call('list_matches');
  console.log(`first import after the start (plain): ${seen(await importFile(paths.plain!))}, load ${loadavg()[0]!.toFixed(1)}`);
  const figures = new Map<string, string[]>();
  for (let round = 0; round < rounds; round++) {
    for (const [name, path] of Object.entries(paths)) {
      figures.set(name, [...(figures.get(name) ?? []), `${seen(await importFile(path))} (load ${loadavg()[0]!.toFixed(1)})`]);
    }
  }
  for (const [name, runs] of figures) console.log(`${name}: ${runs.join('; ')}`);
} finally {
  await stop();
  rmSync(workDir, { recursive: true, force: true });
}
