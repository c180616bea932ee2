// Legal-play generation and the entry oracle under Node, side by side with GNU Backgammon's
// scripted generation over the same corpus. Run from ui/: npx tsx ../bench/game/plays.ts

import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { type BoardSlots, Side, encodePositionId, generatePlays, legalNextSteps, legalStepSequences } from '../../ui/game/index';
import { ALL_ROLLS, type CorpusPosition, randomCorpus } from '../../ui/game/testing/corpus';
import { spreadPosition, timeCall, worstDoubles } from './positions';

const GNUBG = '/usr/games/gnubg';
const CORPUS_SIZE = 10_000;
const GNUBG_POSITIONS = Number(process.env.KR_BENCH_GNUBG_POSITIONS ?? 300);
const here = fileURLToPath(new URL('.', import.meta.url));

const corpus = randomCorpus(424242, CORPUS_SIZE);

function generateAll(positions: CorpusPosition[]): { plays: number; seconds: number } {
  let plays = 0;
  const started = performance.now();
  for (const { points, side } of positions) {
    for (const [d1, d2] of ALL_ROLLS) plays += generatePlays(points, side, d1, d2).length;
  }
  return { plays, seconds: (performance.now() - started) / 1000 };
}

function bestOf(runs: number, positions: CorpusPosition[]): { plays: number; seconds: number } {
  let best = generateAll(positions);
  for (let k = 1; k < runs; k++) {
    const run = generateAll(positions);
    if (run.seconds < best.seconds) best = run;
  }
  return best;
}

function gnubgRate(positions: CorpusPosition[]): { plays: number; seconds: number } | null {
  if (!existsSync(GNUBG)) return null;
  const folder = mkdtempSync(join(tmpdir(), 'kr-bench-'));
  try {
    const input = join(folder, 'in.json');
    const output = join(folder, 'out.json');
    writeFileSync(input, JSON.stringify(positions.map(({ points, side }) => encodePositionId(points, side))));
    const run = spawnSync(GNUBG, ['-t', '-q', '-p', join(here, 'gnubg_generate.py')], {
      env: { ...process.env, HOME: folder, KR_BENCH_IN: input, KR_BENCH_OUT: output },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    if (run.status !== 0 || !existsSync(output)) throw new Error(`gnubg failed (${run.signal ?? run.status})`);
    return JSON.parse(readFileSync(output, 'utf8')) as { plays: number; seconds: number };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const rate = (run: { plays: number; seconds: number }) => run.plays / run.seconds;
const fixed = (value: number, digits = 3) => value.toFixed(digits);

generateAll(corpus); // warm-up
const full = bestOf(3, corpus);
console.log(`generatePlays, ${CORPUS_SIZE} positions x 21 rolls: ${full.plays} plays in ${fixed(full.seconds)} s = ${Math.round(rate(full))} plays/s`);

const worst = worstDoubles(corpus);
const spread = spreadPosition();
const slowCalls: [string, BoardSlots, Side, number][] = [
  [`worst corpus doubles (${worst.die}-${worst.die}, ${worst.plays} plays)`, worst.position.points, worst.position.side, worst.die],
  ['spread position 1-1', spread, Side.Bottom, 1],
  ['spread position 2-2', spread, Side.Bottom, 2],
];
for (const [name, points, side, die] of slowCalls) {
  const plays = generatePlays(points, side, die, die).length;
  const generation = timeCall(() => generatePlays(points, side, die, die), 200);
  const sequences = timeCall(() => legalStepSequences(points, side, die, die), 20);
  const next = timeCall(() => legalNextSteps(points, side, die, die, points, 0), 20);
  console.log(`${name}: ${plays} plays`);
  console.log(`  generatePlays      mean ${fixed(generation.mean)} ms, slowest ${fixed(generation.max)} ms`);
  console.log(`  legalStepSequences mean ${fixed(sequences.mean)} ms, slowest ${fixed(sequences.max)} ms`);
  console.log(`  legalNextSteps     mean ${fixed(next.mean)} ms, slowest ${fixed(next.max)} ms`);
}

const shared = corpus.slice(0, GNUBG_POSITIONS);
const ours = bestOf(3, shared);
const theirs = gnubgRate(shared);
console.log(`first ${GNUBG_POSITIONS} positions x 21 rolls: generatePlays ${Math.round(rate(ours))} plays/s`);
if (theirs === null) {
  console.log(`gnubg is not installed at ${GNUBG}: no ratio`);
} else {
  console.log(`  gnubg hint list ${Math.round(rate(theirs))} plays/s (${theirs.plays} plays in ${fixed(theirs.seconds)} s)`);
  console.log(`  ratio ${fixed(rate(ours) / rate(theirs), 1)} (ours / gnubg)`);
}
