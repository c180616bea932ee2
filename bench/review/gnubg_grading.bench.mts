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
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { startDisplay, startSession } from '../../ui/e2e/harness';
import { replayMatchText } from '../../ui/game/index';
import { parseMatchText } from '../../ui/library/index';
import { runGnubgMatches } from '../../ui/library/testing/gnubg';
import { busyBetween, freshPool, gnubgAnalysis, importOnReview, programAnalysis, writeEngineList } from './gnubgGrading.mts';
import { busiestThreads, secondsBetween, totalOf, windowProcessTimes } from './processCpu.mts';

const rounds = Number(process.env.ROUNDS ?? 3);
const processCounts = (process.env.PROCESSES ?? '4,8').split(',').map(Number);
const lengths = (process.env.LENGTHS ?? '9,11').split(',').map(Number);
const workDir = mkdtempSync(join(tmpdir(), 'kr-bench-gnubg-grading-'));
const busyDir = join(workDir, 'busy');
mkdirSync(busyDir);
writeEngineList(workDir, processCounts);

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

const { display, stop } = await startDisplay();
const session = await startSession({
  display,
  workDir,
  env: { KR_GNUBG_BUSY_DIR: busyDir, KR_GNUBG_PLY_DEPTHS: process.env.PLY_DEPTHS ?? 'gnubg' },
});
await session.driver.manage().setTimeouts({ script: 600_000 });
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

const loads: string[] = [];
type Figure = { gnubg: number[]; program: number[]; busy: number[]; work: number[]; webCores: number[] };
const figures = new Map<string, Figure>();
try {
  await session.call('list_matches');
  for (const match of files) {
    await importOnReview(session, match.file);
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
          const { ms, cpuMs } = await gnubgAnalysis(workDir, match.file, n);
          figure.gnubg.push(ms);
          gnubgCpu = cpuMs;
        };
        const runProgram = async () => {
          await freshPool(session, n);
          const before = windowProcessTimes(session.processes());
          const { from, to } = await programAnalysis(session, n);
          const after = windowProcessTimes(session.processes());
          figure.program.push(to - from);
          const { busy, cpuMs, idle, asked, last } = busyBetween(busyDir, from, to, n);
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
