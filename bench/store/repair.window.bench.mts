/**
 * The figures an earlier version stored, worked out again after an upgrade, in the real window:
 * a store of MATCHES graded matches (2,000 by default; each GAMES games of random legal plays,
 * 3 by default, every turn graded), its scripts' fingerprint made that of another version, then
 * the program started on it. Timed: the page's pass over every marked match (from the moment its
 * progress line shows until it is gone), against the baseline of `load_match` of every one of
 * those matches from the page in the same window, which a pass cannot do without; and how soon
 * the match list answers while the pass runs.
 *
 *   cd ui && npx tsx ../bench/store/repair.window.bench.mts   (MATCHES, GAMES, ROUNDS: 1)
 */
import { mkdtempSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { pageAnswer, removeHome, startDisplay, startSession, waitFor, type Session } from '../../ui/e2e/harness';
import { replayMatchText } from '../../ui/game/index';
import { MatchSource, buildMatchDocument, formatMatchText, parseMatchText } from '../../ui/library/index';
import { gradesFor } from '../../ui/library/testing/fixtures';
import { StoreProcess } from '../../ui/library/testing/storeTool';
import { randomMatch } from '../library/randomMatch';

const MATCHES = Number(process.env.MATCHES ?? 2_000);
const GAMES = Number(process.env.GAMES ?? 3);
const ROUNDS = Number(process.env.ROUNDS ?? 1);
const load = () => loadavg()[0]!.toFixed(1);

/** The id of match `n`: a UUID whose last twelve digits count. */
const idOf = (n: number) => `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;

const { review } = replayMatchText(parseMatchText(formatMatchText(randomMatch(GAMES))));
const turns = review.games.reduce((sum, game) => sum + game.turns.length, 0);
const docText = JSON.stringify(buildMatchDocument({ id: idOf(0), review, evals: gradesFor(review, 1, 1), source: MatchSource.Imported }));

/** A store of the graded matches in `home`, left as a store an earlier version built. */
async function fillStore(home: string): Promise<void> {
  const appDir = join(home, 'app');
  const store = new StoreProcess(appDir);
  await store.opened();
  for (let n = 1; n <= MATCHES; n++) await store.call('save_match', { doc: JSON.parse(docText.replaceAll(idOf(0), idOf(n))) });
  await store.stop();
  writeFileSync(join(appDir, 'store', 'schema.sha256'), '0'.repeat(64));
}

/** Whether the pass's progress line shows, asked of the page (its own query: no driver lookup). */
const progressShown = (session: Session) =>
  pageAnswer<boolean>(session.driver, 'the progress line', `arguments[0](document.querySelector('[data-testid=stale-figures-note][role=status]') !== null);`);

/** The home screen's progress line of the pass: seen, then gone; with the list's answer meanwhile. */
async function timedPass(session: Session): Promise<{ passMs: number; listMs: number }> {
  await waitFor('the progress line of the pass', async () => ((await progressShown(session)) ? true : undefined), 600_000);
  const seen = performance.now();
  const listMs = await pageAnswer<number>(
    session.driver,
    'the match list while the pass runs',
    `const done = arguments[0]; const started = performance.now();
     window.__KR_HOST__.invoke('list_matches', {}).then(() => done(performance.now() - started), () => done(-1));`,
  );
  await waitFor('the end of the pass', async () => ((await progressShown(session)) ? undefined : true), 3_600_000);
  return { passMs: performance.now() - seen, listMs };
}

/** `load_match` of every match, one after another, from the page. */
async function timedLoads(session: Session): Promise<number> {
  return pageAnswer<number>(
    session.driver,
    'the loads of every match',
    `const [count, done] = arguments; const started = performance.now();
     (async () => {
       for (let n = 1; n <= count; n++) {
         await window.__KR_HOST__.invoke('load_match', { id: '00000000-0000-4000-8000-' + n.toString(16).padStart(12, '0') });
       }
     })().then(() => done(performance.now() - started), () => done(-1));`,
    [MATCHES],
    3_600_000,
  );
}

console.log(`${MATCHES} graded matches of ${GAMES} games, ${turns} turns each; load average at the start ${load()}`);
const { display, stop } = await startDisplay();
try {
  for (let round = 1; round <= ROUNDS; round++) {
    const home = mkdtempSync(join(tmpdir(), 'kr-bench-repair-'));
    try {
      await fillStore(home);
      console.log(`round ${round}: store filled; load average ${load()}`);
      const session = await startSession({ display, home });
      try {
        await session.driver.manage().setTimeouts({ script: 3_600_000 });
        const { passMs, listMs } = await timedPass(session);
        const loadsMs = await timedLoads(session);
        if (loadsMs < 0) throw new Error('a load_match failed');
        console.log(
          `round ${round}: pass ${(passMs / 1000).toFixed(1)} s (${(passMs / MATCHES).toFixed(1)} ms a match); ` +
            `baseline, load_match of each ${(loadsMs / 1000).toFixed(1)} s; ratio ${(passMs / loadsMs).toFixed(2)}; ` +
            `the list answered in ${listMs.toFixed(0)} ms during the pass; load average ${load()}`,
        );
      } finally {
        await session.stop();
      }
    } finally {
      removeHome(home);
    }
  }
} finally {
  stop();
}
