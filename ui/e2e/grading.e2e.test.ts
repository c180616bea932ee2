// Grades whole lists of turns inside the real program's page: the analysis modules run there
// with the page's own command transport, against the project's test engine started by the core.
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { LONG_STEP_DEADLINE_MS, pageAnswer, pageBundle, programPath, startDisplay, startSession, waitFor, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

const testEngine = join(dirname(programPath), 'tests', 'engines', 'kr-test-engine');
const waitLauncher = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'engines', 'wait_launcher.sh');
/** Names the engine processes started behind the launcher, so that they can be found. */
const launchedMark = `launched-${process.pid}`;
const pageEntry = join(dirname(fileURLToPath(import.meta.url)), 'analysis.page.ts');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let startShared: () => Promise<Session>;
let workDir: string;
let barrier: string;

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-grading-'));
  barrier = join(workDir, 'barrier');
  writeFileSync(
    join(workDir, 'engines.local.json'),
    JSON.stringify({
      engines: [
        { id: 'one', name: 'One', command: testEngine, args: ['--delay-ms', '20'], instances: 1 },
        // Every process waits until three requests are in flight at once, or answers with an error.
        { id: 'three', name: 'Three', command: testEngine, args: ['--barrier', `${barrier}:3`], instances: 3 },
        // Behind a shell script that starts it and waits for it, and slow to answer.
        { id: 'launched', name: 'Launched', command: '/bin/sh', args: [waitLauncher, testEngine, '--family', launchedMark, '--delay-ms', '120000'], instances: 2 },
      ],
    }),
  );
  const bundle = pageBundle(pageEntry, 'KrAnalysis');
  startShared = async () => {
    const [started, script] = await Promise.all([startSession({ display: display.display, workDir }), bundle]);
    await started.driver.executeScript(script);
    return started;
  };
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  rmSync(workDir, { recursive: true, force: true });
});

interface Run {
  err?: string;
  results?: { moveError: number | null; cubeError: number | null; moveEngine: string; cubeEngine: string; failure: string | null }[];
  progress?: [number, number][];
}

/** Grades `count` opening turns in the page; `script` picks the graders from `A` and `engines`. */
function gradeInPage(count: number, graders: string): Promise<Run> {
  return pageAnswer(
    session.driver,
    `the grading of ${count} turns`,
    `const [count, done] = arguments;
     const A = window.KrAnalysis;
     const progress = [];
     (async () => {
       const engines = await A.listEngines();
       const graders = await (async () => (${graders}))();
       const results = await A.gradeMatch(A.sampleTurns(count), engines, (n, total) => progress.push([n, total]), graders);
       return { results, progress };
     })().then(done, (err) => done({ err: String(err && err.message || err) }));`,
    [count],
    LONG_STEP_DEADLINE_MS,
  );
}

const expectedMoveErrors = (count: number) => Array.from({ length: count }, (_, index) => (index % 3 === 2 ? 0.05 : 0));

describe('grading a match through the program', () => {
  it('one process: the default graders grade every turn, in order, with progress', async () => {
    const run = await gradeInPage(7, `{ move: await A.defaultMoveGrader([engines[0]]), cube: await A.findCubeGrader([engines[0]]) }`);
    expect(run.err).toBeUndefined();
    expect(run.results!.map((grade) => grade.failure)).toEqual(new Array(7).fill(null));
    expect(run.results!.map((grade) => grade.moveError)).toEqual(expectedMoveErrors(7));
    // The test engine's cube answer: no double 0.4, take 0.5, drop 1.0; not doubling costs 0.1.
    expect(run.results!.map((grade) => grade.cubeError)).toEqual(new Array(7).fill(0.1).map((x) => expect.closeTo(x, 12)));
    expect(run.results![0]).toMatchObject({ moveEngine: 'One 2-ply', cubeEngine: 'One 2-ply' });
    expect(run.progress).toEqual(Array.from({ length: 7 }, (_, index) => [index + 1, 7]));
  });

  it('three processes: three turns are in progress at once', async () => {
    const run = await gradeInPage(
      12,
      `{ move: { engineId: 'three', engineName: 'Three', family: 'test', level: '2ply', levelLabel: '2-ply',
                 name: 'Three 2-ply', canonicalDepth: 2, evaluationEngineId: null }, cube: null }`,
    );
    expect(run.err).toBeUndefined();
    expect(run.results!.map((grade) => grade.failure)).toEqual(new Array(12).fill(null));
    expect(run.results!.map((grade) => grade.moveError)).toEqual(expectedMoveErrors(12));
    expect(readdirSync(barrier).length).toBe(12);
  });

  it('an engine that cannot be asked leaves the run without graders', async () => {
    const run = await gradeInPage(2, `A.defaultGraders([{ id: 'gone', name: 'Gone' }])`);
    expect(run.err).toMatch(/^no engine available to evaluate with: engine "Gone" could not be asked what it can do \(.+\)$/);
  });

  // Last: the program ends.
  it('an engine behind a launcher that waits for it ends with the program, SIGTERM mid-grading', async () => {
    const running = () =>
      readdirSync('/proc')
        .filter((entry) => /^\d+$/.test(entry))
        .filter((pid) => {
          try {
            const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
            const state = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0];
            return cmdline.includes(launchedMark) && state !== 'Z';
          } catch {
            return false;
          }
        });
    // Never answered: the window goes with the program.
    const grading = session.driver.executeScript(
      `const A = window.KrAnalysis;
       A.listEngines().then((engines) => A.gradeMatch(A.sampleTurns(4), engines, () => {}, {
         move: { engineId: 'launched', engineName: 'Launched', family: 'test', level: '2ply', levelLabel: '2-ply',
                 name: 'Launched 2-ply', canonicalDepth: 2, evaluationEngineId: null }, cube: null }));`,
    );
    grading.catch(() => undefined);
    // Two launchers and the two engines each started.
    await waitFor('the engines behind their launchers', async () => (running().length >= 4 ? true : undefined));
    const began = Date.now();
    session.signal('SIGTERM');
    await session.ended();
    const took = Date.now() - began;
    console.log(`ended ${took} ms after SIGTERM; engine processes left: ${running().length}`);
    expect(took).toBeLessThan(15_000);
    expect(running()).toEqual([]);
  });
});
