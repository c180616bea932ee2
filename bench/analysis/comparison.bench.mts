// Comparison of four engine levels on one position, with engines that answer at once: from
// the run to the full table (the requests through the page's command transport, the answers
// read, the candidate rows keyed, sorted and judged), against the baseline of the same four
// requests answered by the same stand-in bridge and nothing else.
//
//   cd ui && npx tsx ../bench/analysis/comparison.bench.mts

const ANSWERS: Record<string, unknown> = {
  describe: {
    engine: { family: 'gnubg', name: 'Bench', version: '1' },
    conventions: { plyBase: 0 },
    levels: [2, 3, 4, 5].map((depth) => ({ id: `${depth}ply`, kind: 'ply', plyDepth: depth })),
  },
  evaluateMoves: {
    Alternatives: ['8/5 6/5', '13/10 13/11', '24/21 24/23', '13/10 24/23', '13/12 24/21', '6/3 6/5', '8/5 8/7', '24/20', '13/9', '6/2'].map(
      (notation, index) => ({ Rank: index + 1, MoveNotation: notation, Equity: 0.2 - index / 50, ErrorVsBest: index / 50, WinProb: 0.55, WinGammon: 0.15, WinBackgammon: 0.01, LoseGammon: 0.1, LoseBackgammon: 0.005 }),
    ),
  },
};

// The engine's own time is nil: each answer is a fresh copy, as the bridge would parse one.
const answer = (args: Record<string, unknown>) => Promise.resolve(structuredClone(ANSWERS[String(args.method)]));
(globalThis as { window?: unknown }).window = {
  __KR_HOST__: {
    invoke: (command: string, args: Record<string, unknown>) =>
      command === 'list_engines' ? Promise.resolve([{ id: 'bench', name: 'Bench' }]) : answer(args),
    shell: () => Promise.reject(new Error('no shell')),
    log: () => Promise.resolve(),
    listen: () => () => undefined,
  },
};

const { Side, Turn, startPosition } = await import('../../ui/game/index.ts');
const { compareMoves, compareOnPosition, listComparisonBots } = await import('../../ui/analysis/index.ts');

const position = { ...startPosition(), turn: Turn.Bottom, dice: { die1: 3, die2: 1, needsToRoll: false, movesCompleted: false } };
const bots = await listComparisonBots();
const targets = bots[0]!.levels.map((level) => ({ engineId: 'bench', engineName: 'Bench', levelId: level.levelId }));

async function run(): Promise<void> {
  const results = await compareOnPosition(position, targets);
  compareMoves(results, position.points, Side.Bottom, '13/10 13/11');
}
async function baseline(): Promise<void> {
  await Promise.all(targets.map((target) => answer({ method: 'evaluateMoves', level: target.levelId })));
}

async function median(work: () => Promise<void>, runs: number): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    await work();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)]!;
}

for (let i = 0; i < 200; i++) await run();
const runs = Number(process.env.RUNS ?? 500);
const ours = await median(run, runs);
const bare = await median(baseline, runs);
console.log(`4 levels, ${runs} runs: comparison ${ours.toFixed(3)} ms, bare requests ${bare.toFixed(3)} ms, beyond the engines ${(ours - bare).toFixed(3)} ms`);
