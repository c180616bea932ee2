/**
 * Each player's checker-play and cube error totals as the program grades a match at 2 plies,
 * beside GNU Backgammon's own `analyse match` at 2 plies with the same checker-play filter.
 *
 * The program's side is the real window, driven as a user drives Review: the match file is
 * imported through the library's file input, the bot "gnubg×N 2-ply" chosen, "Analyze match"
 * clicked and awaited, and "Save match" clicked. The totals are then read in the page from the
 * saved match, loaded as reopening it loads it, through the same functions the scorecard's
 * figures come from (`totals.page.ts`: `loadMatch`, `matchTotalsOf`, `gameTotals`): so they are
 * what the program states, live and after reopening alike (a grade is kept as the store keeps
 * it, in whole millipoints, from the moment it is made). The engine is `gnubg_engine.sh`, a pool
 * of N processes answering with gnubg's evaluations.
 *
 * gnubg's side is `gnubg_analyse.py` (`set threads N`), with the checker-play filter set to the
 * one `gnubg_engine.py` asks for; its totals are the match statistics' error totals in equity
 * (EMG, `gnubg.match(statistics=1)`: the same figures as "Error total EMG" of
 * `show statistics match`), beside the sum of the cube errors those statistics list by kind
 * (missed doubles, wrong doubles, takes and passes), which is not their cube total; each checker
 * play's error is the analysis's best equity less the equity of the play made. In a 1-point
 * match the program weighs every error by 1.5: the difference of the totals is taken of its
 * figure over that weight.
 *
 * Beside the totals, the turns that differ by more than 0.001: checker plays matched in order
 * game by game, and each game's cube totals.
 *
 *   cd ui && npx tsx ../bench/review/gnubg_totals.mts /work/shared/data/mat-real      (files or folders; PROCESSES=8, PLY_DEPTHS)
 *   cd ui && MATCH_FILES=a.mat,b.mat npx tsx ../bench/review/gnubg_totals.mts
 */
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { errorWeight } from '../../ui/analysis/figures/metrics';
import { LONG_STEP_DEADLINE_MS, pageAnswer, pageBundle, startDisplay, startSession, waitFor } from '../../ui/e2e/harness';
import { runGnubgScript } from '../../ui/game/testing/gnubg';
import type { gradedTotals } from './totals.page';

const processes = Number(process.env.PROCESSES ?? 8);
const named = [...process.argv.slice(2), ...(process.env.MATCH_FILES ?? '').split(',').filter((path) => path !== '')];
const files = named.flatMap((path) =>
  statSync(path).isDirectory()
    ? readdirSync(path)
        .filter((name) => name.endsWith('.mat'))
        .sort()
        .map((name) => join(path, name))
    : [path],
);
if (files.length === 0) throw new Error('name the match files (or their folder) as arguments or in MATCH_FILES');

const engineScript = fileURLToPath(new URL('./gnubg_engine.sh', import.meta.url));
const analyseScript = fileURLToPath(new URL('./gnubg_analyse.py', import.meta.url));
const pageEntry = fileURLToPath(new URL('./totals.page.ts', import.meta.url));
const engineId = `gnubg${processes}`;
const workDir = mkdtempSync(join(tmpdir(), 'kr-bench-gnubg-totals-'));
writeFileSync(
  join(workDir, 'engines.local.json'),
  JSON.stringify({ engines: [{ id: engineId, name: `GNU Backgammon ×${processes}`, command: engineScript, instances: processes }] }),
);

type Ours = Awaited<ReturnType<typeof gradedTotals>>;
type GnubgSide = 'X' | 'O';
type GnubgTotals = Record<GnubgSide, { checker: number; cube: number; cubeByKind: number }>;
interface Gnubg {
  players: Record<GnubgSide, string>;
  totals: GnubgTotals;
  games: { totals: GnubgTotals; plays: { player: GnubgSide; dice: [number, number] | null; error: number | null }[] }[];
}

async function gnubgAnalysis(file: string): Promise<Gnubg> {
  const home = mkdtempSync(join(workDir, 'gnubg-home-'));
  const out = join(home, 'out.json');
  try {
    await runGnubgScript(analyseScript, home, { KR_MATCH: file, KR_THREADS: String(processes), KR_OUT: out });
    return JSON.parse(readFileSync(out, 'utf8')) as Gnubg;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

const load = () => loadavg()[0]!.toFixed(1);
/** The engines' requests so far, by method, with the processor seconds they took (`gnubg_engine.py`). */
const busyDir = join(workDir, 'busy');
mkdirSync(busyDir);
function engineWork(): Map<string, { count: number; cpu: number }> {
  const work = new Map<string, { count: number; cpu: number }>();
  for (const name of readdirSync(busyDir)) {
    for (const line of readFileSync(join(busyDir, name), 'utf8').split('\n')) {
      const [, , cpu, method] = line.trim().split(' ');
      if (method === undefined) continue;
      const entry = work.get(method) ?? { count: 0, cpu: 0 };
      work.set(method, { count: entry.count + 1, cpu: entry.cpu + Number(cpu) });
    }
  }
  return work;
}
/** What the engines did between two readings of `engineWork`, as a line. */
function workBetween(before: Map<string, { count: number; cpu: number }>, after: Map<string, { count: number; cpu: number }>): string {
  let cpu = 0;
  const counts = [...after].map(([method, entry]) => {
    const earlier = before.get(method) ?? { count: 0, cpu: 0 };
    cpu += entry.cpu - earlier.cpu;
    return `${entry.count - earlier.count} ${method}`;
  });
  return `${counts.join(', ')}; ${cpu.toFixed(1)} processor s`;
}

const { display, stop } = await startDisplay();
// The engines' PlyDepth as PLY_DEPTHS says ("gnubg", "level" or "none"; see gnubg_engine.py).
const engineEnv = { KR_GNUBG_BUSY_DIR: busyDir, KR_GNUBG_PLY_DEPTHS: process.env.PLY_DEPTHS ?? 'gnubg' };
const [session, bundle] = await Promise.all([startSession({ display, workDir, env: engineEnv }), pageBundle(pageEntry, 'KrTotals')]);
const { driver } = session;
const buttonText = (css: string) => driver.executeScript<string | null>(`return document.querySelector(arguments[0])?.textContent?.trim() ?? null`, css);
const matchIds = async () => {
  const rows = await session.call('list_matches');
  if (rows.err) throw new Error(rows.err);
  return new Set((rows.ok as { id: string }[]).map((row) => row.id));
};

/** Imports `file` in Review, grades it with the pool at 2 plies, saves it; its id in the store. */
async function gradeInReview(file: string): Promise<{ id: string; notes: string[] }> {
  const before = await matchIds();
  await driver.executeScript('[...document.querySelectorAll(".top-bar button")].find((b) => b.textContent === "Review").click()');
  await waitFor('the library', async () => ((await driver.findElements({ css: '[data-testid=import-file]' })).length > 0 ? true : undefined));
  await driver.findElement({ css: '[data-testid=import-file]' }).sendKeys(file);
  await waitFor('the imported match', async () => ((await buttonText('[data-testid=analyze-match]')) === 'Analyze match' ? true : undefined), LONG_STEP_DEADLINE_MS);
  // What the Review screen says beside the match: the import's notes, then a run's failures.
  const said = () =>
    driver.executeScript<string[]>(
      'return [...document.querySelectorAll("[data-testid=import-message], [data-testid=import-notes], .match-section .error, [data-testid=ungraded-turns]")].map((e) => e.textContent.trim())',
    );
  const notes = await said();
  await driver.executeScript(
    `const select = document.querySelector('select[title^="Which bot grades"]');
     select.value = arguments[0]; select.dispatchEvent(new Event('change', { bubbles: true }));`,
    `${engineId}:2ply`,
  );
  const button = await driver.findElement({ css: '[data-testid=analyze-match]' });
  // The engine's own name for its 2-ply level, once the chosen bot's graders are resolved.
  await waitFor('the grader', async () => ((await button.isEnabled()) && (await button.getAttribute('title'))?.endsWith('with gnubg 2-ply') ? true : undefined));
  await button.click();
  await waitFor('the grading run', async () => ((await buttonText('[data-testid=analyze-match]')) === 'Re-analyze' ? true : undefined), 3_600_000);
  const failed = (await said()).filter((text) => !notes.includes(text));
  if (failed.length > 0) throw new Error(`grading ${basename(file)}: ${failed.join(' ')}`);
  await driver.executeScript('[...document.querySelectorAll(".match-section button")].find((b) => b.textContent.trim() === "Save match").click()');
  await waitFor('the save', async () => {
    const saved = await driver.executeScript<boolean>(
      'const b = [...document.querySelectorAll(".match-section button")].find((b) => b.title === "Save this match to your archive"); return !b.disabled && b.textContent.trim() === "Save match"',
    );
    return saved ? true : undefined;
  }, LONG_STEP_DEADLINE_MS);
  const added = [...(await matchIds())].filter((id) => !before.has(id));
  if (added.length !== 1) throw new Error(`importing ${basename(file)} stored ${added.length} matches`);
  return { id: added[0]!, notes };
}

const rows: string[][] = [['file', 'player', 'checker: ours', 'gnubg', 'difference', 'cube: ours', 'gnubg', 'difference', 'gnubg by kind', 'difference']];
const differences: string[] = [];
const loads: string[] = [];
const f = (x: number) => x.toFixed(4);
try {
  await driver.executeScript(bundle);
  await session.call('list_matches');
  for (const file of files) {
    const name = basename(file);
    const startedAt = load();
    const workBefore = engineWork();
    // gnubg's analysis runs beside the program's: the totals do not depend on the machine's load.
    const [gnubg, graded] = await Promise.all([gnubgAnalysis(file), gradeInReview(file)]);
    const ours = await pageAnswer<Ours | { error: string }>(
      driver,
      `the totals of ${name}`,
      `const [id, done] = arguments; window.KrTotals.gradedTotals(id).then(done, (e) => done({ error: String(e) }));`,
      [graded.id],
      LONG_STEP_DEADLINE_MS,
    );
    if ('error' in ours) throw new Error(`reading ${name} back: ${String(ours.error)}`);
    loads.push(`${name} ${startedAt}–${load()}`);
    console.log(`${name}: the engines answered ${workBetween(workBefore, engineWork())}`);
    if (graded.notes.length > 0) console.log(`${name}: ${graded.notes.join(' ')}`);
    const weight = errorWeight(ours.matchLength);
    // gnubg's X and O named as the program names its sides.
    const sideOf = (player: GnubgSide): 'bottom' | 'top' => (gnubg.players[player] === ours.players.top ? 'top' : 'bottom');
    if (sideOf('X') === sideOf('O')) throw new Error(`${name}: gnubg's players ${JSON.stringify(gnubg.players)} are not the program's ${JSON.stringify(ours.players)}`);
    for (const player of ['X', 'O'] as const) {
      const mine = ours.totals[sideOf(player)];
      const theirs = gnubg.totals[player];
      rows.push([
        name,
        gnubg.players[player],
        f(mine.checker),
        f(theirs.checker),
        f(mine.checker / weight - theirs.checker),
        f(mine.cube),
        f(theirs.cube),
        f(mine.cube / weight - theirs.cube),
        f(theirs.cubeByKind),
        f(mine.cube / weight - theirs.cubeByKind),
      ]);
    }
    if (ours.games.length !== gnubg.games.length) differences.push(`${name}: ${ours.games.length} games in the program, ${gnubg.games.length} in gnubg`);
    ours.games.forEach((game, at) => {
      const theirs = gnubg.games[at];
      if (theirs === undefined) return;
      for (const player of ['X', 'O'] as const) {
        const mine = game.totals[sideOf(player)].cube;
        const { cube, cubeByKind } = theirs.totals[player];
        if (Math.abs(mine / weight - cube) > 0.001 || Math.abs(mine / weight - cubeByKind) > 0.001)
          differences.push(`${name} game ${at + 1}, ${gnubg.players[player]}: cube ${f(mine)} / ${f(cube)} (by kind ${f(cubeByKind)})`);
      }
      if (game.plays.length !== theirs.plays.length)
        differences.push(`${name} game ${at + 1}: ${game.plays.length} checker plays in the program, ${theirs.plays.length} in gnubg`);
      game.plays.forEach((play, index) => {
        const other = theirs.plays[index];
        if (other === undefined) return;
        const sameDice = other.dice !== null && [...other.dice].sort().join() === [...play.dice].sort().join() && sideOf(other.player) === play.side;
        // A turn's own error is unweighted: the weight applies where the totals add them up.
        const error = (play.error ?? 0) - (other.error ?? 0);
        if (!sameDice) differences.push(`${name} game ${at + 1} play ${index + 1}: the program has ${play.side} ${play.dice.join('')}, gnubg ${other.player} ${other.dice?.join('')}`);
        else if (Math.abs(error) > 0.001)
          differences.push(
            `${name} game ${at + 1} play ${index + 1} (${gnubg.players[other.player]} ${play.dice.join('')}: ${play.notation}): checker ${f(play.error ?? 0)} / ${f(other.error ?? 0)}`,
          );
      });
    });
  }
} finally {
  await session.stop();
  stop();
  rmSync(workDir, { recursive: true, force: true });
}

const widths = rows[0]!.map((_, column) => Math.max(...rows.map((row) => row[column]!.length)));
for (const row of rows) console.log(row.map((cell, column) => (column < 2 ? cell.padEnd(widths[column]!) : cell.padStart(widths[column]!))).join('  '));
console.log(
  `errors in equity (EMG); difference = ours (over 1.5 in a 1-point match) − gnubg's; gnubg by kind: the sum of the cube errors its statistics list by kind; ${processes} engine processes, gnubg ${processes} threads`,
);
console.log(`load average (1 min) at each file's start–end: ${loads.join(', ')}`);
console.log(differences.length === 0 ? 'no turn differs by more than 0.001' : `differing by more than 0.001 (ours / gnubg's):\n  ${differences.join('\n  ')}`);
