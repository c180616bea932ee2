/**
 * Opening a stored graded match on the Review screen, in the real window, this build against
 * another (the previous version's), alternating in one run on one display:
 *
 * - a 7-point match GNU Backgammon played against itself (seeded), graded on every turn with
 *   ten ranked plays and a cube answer, is saved through `save_match` into a new store;
 * - the program is started again on that store, the Review screen opened, and the match's row
 *   clicked: timed in the page from the click to the first frame drawn after the game view's
 *   board shows its checkers and its move log its turns. Back to the library and again, OPENS
 *   times in one start: the first open is the one after the program's start, the last the one
 *   once the screen has been used.
 *
 *   cd ui && BASELINE=/path/to/previous/korvane-desktop npx tsx ../bench/review/open.window.bench.mts
 *   (ROUNDS starts of each program, 5 by default; OPENS opens per start, 3 by default; PROGRAM
 *   for a build other than this one)
 */
import { mkdtempSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { programPath, removeHome, startDisplay, startSession, waitFor, type Session } from '../../ui/e2e/harness';
import { replayMatchText } from '../../ui/game/index';
import { MatchSource, buildMatchDocument, parseMatchText } from '../../ui/library/index';
import { runGnubgMatches } from '../../ui/library/testing/gnubg';
import type { TurnGrade } from '../../ui/analysis/figures/turnGrade';

const rounds = Number(process.env.ROUNDS ?? 5);
const opens = Number(process.env.OPENS ?? 3);
const program = process.env.PROGRAM ?? programPath;
const baseline = process.env.BASELINE;
if (!baseline) throw new Error('BASELINE names the previous version\'s korvane-desktop');

// The match and its grades, made once: ten ranked plays and a cube answer on every turn with
// both dice, as a grading run of the whole match leaves them.
const [played] = await runGnubgMatches([{ seed: 7, length: 7, names: ['Alice', 'Bob'] }]);
const review = replayMatchText(parseMatchText(played!.text)).review;
const evals = review.games.map((game) =>
  game.turns.map((turn, at): TurnGrade | null => {
    if (turn.die1 === 0 || turn.die2 === 0) return null;
    const moveRows = Array.from({ length: 10 }, (_, rank) => ({
      rank: rank + 1,
      notation: rank === 0 && turn.notation !== '' ? turn.notation : `${24 - rank}/${18 - rank} 13/${8 + (rank % 4)}`,
      equity: 0.2 - rank * 0.013,
      errorVsBest: rank * 0.013,
      winProb: 0.52,
      winGammon: 0.14,
      winBackgammon: 0.01,
      loseGammon: 0.12,
      loseBackgammon: 0.01,
      isPlayed: rank === 0,
      isSelected: false,
    }));
    return {
      moveRows,
      moveError: (at % 7) * 0.011,
      moveEngine: 'GNU Backgammon (2-ply)',
      moveEngineId: 1,
      cube: {
        NoDoubleEquity: 0.2,
        TakeEquity: -0.4,
        DropEquity: 1,
        DoubleTakeGain: -0.6,
        DoubleDropGain: 0.8,
        RecommendedAction: 0,
        TooGoodToDouble: false,
        OurWinProb: 0.55,
        OurGammonProb: 0.14,
        OurBackgammonProb: 0.01,
        OppWinProb: 0.45,
        OppGammonProb: 0.12,
        OppBackgammonProb: 0.01,
      },
      cubeError: null,
      cubeEngine: 'GNU Backgammon (2-ply)',
      cubeEngineId: 1,
      cubeAction: turn.action,
      failure: null,
    };
  }),
);
const doc = buildMatchDocument({
  id: '5d0c6b3e-7a1f-4c2d-9e8b-3f4a5b6c7d8e',
  review,
  evals,
  source: MatchSource.Imported,
  endedUtc: '2026-12-16T12:00:00.000Z',
});
const turns = review.games.reduce((sum, game) => sum + game.turns.length, 0);
const docBytes = JSON.stringify(doc).length;

// One open in the page: the row clicked, then frames watched until the board shows checkers
// and the move log turns; the figure is the frame after that (the one that shows them).
const openScript = `const done = arguments[0];
  const row = document.querySelector('button[title="Review this match"]');
  if (!row) return done({ error: 'no match row' });
  const started = performance.now();
  const seen = {};
  row.click();
  const since = () => Math.round(performance.now() - started);
  const deadline = started + 30000;
  const watch = () => {
    if (seen.view === undefined && document.querySelector('.review-game')) seen.view = since();
    if (seen.board === undefined && document.querySelector('.review-game svg.board circle')) seen.board = since();
    if (seen.log === undefined && document.querySelector('.review-game ol.log li')) seen.log = since();
    if (seen.board !== undefined && seen.log !== undefined) {
      return requestAnimationFrame(() => done({ ms: performance.now() - started, seen }));
    }
    if (performance.now() > deadline) return done({ error: 'the game view was not drawn within 30 s' });
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);`;

async function clickTopBar(session: Session, label: string): Promise<void> {
  const buttons = await session.driver.findElements({ css: '.top-bar .screens button' });
  for (const button of buttons) {
    if ((await button.getText()) === label) return button.click();
  }
  throw new Error(`no top-bar button ${label}`);
}

async function libraryShown(session: Session): Promise<void> {
  await waitFor('the match library row', async () => ((await session.driver.findElements({ css: 'button[title="Review this match"]' })).length > 0 ? true : undefined), 60_000);
}

/** One start of `binary` on a store holding the match: the times of its opens. */
async function timedOpens(display: string, binary: string): Promise<number[]> {
  const home = mkdtempSync(join(tmpdir(), 'kr-bench-open-'));
  try {
    const filling = await startSession({ display, binary, home });
    try {
      const saved = await filling.call('save_match', { doc });
      if (saved.err !== undefined) throw new Error(`save_match: ${saved.err}`);
    } finally {
      await filling.stop();
    }
    const session = await startSession({ display, binary, home });
    try {
      await session.driver.manage().setTimeouts({ script: 60_000 });
      // The store has opened and answered once: its start belongs to start-up, not to the open.
      await session.call('list_matches');
      // No engine is installed: the dialog that says so is shown once, and closed.
      const notNow = await waitFor('the no-engine dialog', async () => {
        for (const button of await session.driver.findElements({ css: 'dialog button' })) {
          if ((await button.getText()) === 'Not now') return button;
        }
        return undefined;
      });
      await notNow.click();
      const times: number[] = [];
      for (let open = 0; open < opens; open++) {
        await clickTopBar(session, 'Review');
        await libraryShown(session);
        await new Promise((done) => setTimeout(done, 500));
        const result = await session.driver.executeAsyncScript<{ ms?: number; error?: string; seen?: Record<string, number> }>(openScript);
        if (result.error !== undefined) throw new Error(result.error);
        times.push(result.ms!);
        if (process.env.PHASES) console.log(`  ${binary === baseline ? 'previous' : 'this'} open ${open + 1}: ${result.ms!.toFixed(0)} ms; the frame of the view ${result.seen!.view} ms, its board ${result.seen!.board} ms, its log ${result.seen!.log} ms`);
        await new Promise((done) => setTimeout(done, 500));
      }
      return times;
    } finally {
      await session.stop();
    }
  } finally {
    removeHome(home);
  }
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const load = () => loadavg()[0]!.toFixed(1);

console.log(`match: ${review.games.length} games, ${turns} turns, document ${(docBytes / 1e6).toFixed(2)} MB; load average ${load()}`);
const { display, stop } = await startDisplay();
const runs: Record<'baseline' | 'program', number[][]> = { baseline: [], program: [] };
try {
  for (let round = 0; round < rounds; round++) {
    runs.baseline.push(await timedOpens(display, baseline));
    runs.program.push(await timedOpens(display, program));
    console.log(`round ${round + 1}: previous ${runs.baseline.at(-1)!.map((ms) => ms.toFixed(0)).join(', ')} ms; this ${runs.program.at(-1)!.map((ms) => ms.toFixed(0)).join(', ')} ms; load average ${load()}`);
  }
} finally {
  stop();
}
for (const open of [0, opens - 1]) {
  const previous = median(runs.baseline.map((times) => times[open]!));
  const current = median(runs.program.map((times) => times[open]!));
  console.log(`open ${open + 1} after start: previous version median ${previous.toFixed(0)} ms, this build ${current.toFixed(0)} ms (ratio ${(current / previous).toFixed(2)})`);
}
console.log(`load average at the end ${load()}`);
