/**
 * The bare driver of a grading run: the program's own grading of a match (`gradeGames`, with the
 * graders the chosen bot gives), its requests sent straight to N engine processes over their
 * pipes (`EnginePipes`), with no window and no core between. So it sends the requests the real
 * run sends, with their keys, as many in flight per process as the run keeps, and asks again
 * about the same plays, but nothing else is paid on the way.
 *
 * With KR_RECORD it writes down the requests it sent, in order, each with its key and how many
 * were out when it went (`RecordedRequest`), for `replayRequests.mts` to send again with no
 * grading around them.
 *
 * Run by `bare_grading.bench.mts` in a process of its own, once per figure:
 *   KR_MATCH=file.mat KR_ENGINE=command KR_PROCESSES=N [KR_RECORD=file.json] npx tsx bareGrading.mts
 * It starts the engines and waits for each to answer before the clock starts, then prints one
 * line of JSON: the run's start and end (epoch ms) and the driver's own processor seconds
 * during it. The engines get the rest of the environment (their HOME, their busy log).
 */
import { readFileSync, writeFileSync } from 'node:fs';
import { EnginePipes, type RecordedRequest } from './enginePipes.mts';

const count = Number(process.env.KR_PROCESSES);
const engineId = 'bare';
const engines = [{ id: engineId, name: 'GNU Backgammon (bare)', instances: count }];
const pipes = new EnginePipes(process.env.KR_ENGINE!, count, process.env);
const recorded: RecordedRequest[] = [];
let out = 0;
/** A request of the run, written down as it goes. */
function sent(method: string, params: unknown, key: string | undefined): Promise<unknown> {
  out++;
  recorded.push({ method, params, key, out });
  return pipes.request(method, params, key).finally(() => out--);
}

// The page's own command table over the pipes: only what a grading run calls.
(globalThis as { window?: unknown }).window = {
  __KR_HOST__: {
    invoke: (command: string, args: { method: string; params?: unknown; sameProcessAs?: string }) =>
      command === 'engine_request' ? sent(args.method, args.params, args.sameProcessAs) : Promise.reject(new Error(`not a grading command: ${command}`)),
    shell: () => Promise.reject(new Error('no shell')),
    log: () => Promise.resolve(),
    listen: () => () => undefined,
  },
};

const { parseMatchText } = await import('../../ui/library/index.ts');
const { replayMatchText } = await import('../../ui/game/index.ts');
const { gradeGames, gradersForBot, noteEngineList } = await import('../../ui/analysis/index.ts');

try {
  const review = replayMatchText(parseMatchText(readFileSync(process.env.KR_MATCH!, 'utf8'))).review;
  await pipes.started('describe');
  noteEngineList(engines);
  const graders = await gradersForBot(engineId, engines[0]!.name, '2ply');
  const games = review.games.map((game) => game.turns);
  recorded.length = 0;
  const cpuBefore = process.cpuUsage();
  const from = performance.timeOrigin + performance.now();
  const grades = await gradeGames(games, engines, undefined, graders);
  const to = performance.timeOrigin + performance.now();
  const cpu = process.cpuUsage(cpuBefore);
  const failed = grades.flat().filter((grade) => grade === null || grade.failure !== null).length;
  if (process.env.KR_RECORD) writeFileSync(process.env.KR_RECORD, JSON.stringify(recorded));
  console.log(JSON.stringify({ from, to, cpuSeconds: (cpu.user + cpu.system) / 1e6, failed }));
} finally {
  pipes.close();
}
