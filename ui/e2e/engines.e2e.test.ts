import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { pageAnswer, programPath, running, startDisplay, startSession, waitFor, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

const testEngine = join(dirname(programPath), 'tests', 'engines', 'kr-test-engine');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
const startShared = () => startSession({ display: display.display, workDir });
let workDir: string;

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-engines-'));
  writeFileSync(
    join(workDir, 'engines.local.json'),
    JSON.stringify({
      engines: [
        { id: 'quick', name: 'Quick Engine', command: testEngine, args: [], instances: 2 },
        // Each process answers only once two requests have reached the engine at once.
        {
          id: 'pair',
          name: 'Paired Engine',
          command: testEngine,
          args: ['--barrier', `${join(workDir, 'barrier')}:2`],
          instances: 2,
        },
      ],
    }),
  );
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  rmSync(workDir, { recursive: true, force: true });
});

describe('engines through the window', () => {
  it('lists the developer file and answers engine requests', async () => {
    const engines = (await session.call('list_engines')).ok as { id: string }[];
    expect(engines.map((e) => e.id)).toEqual(['quick', 'pair']);
    expect(((await session.call('engine_source')).ok as { active: string }).active).toBe('dev');
    const described = await session.call('engine_request', { engineId: 'quick', method: 'describe' });
    expect(described.err).toBeUndefined();
    expect(described.ok).toBeTypeOf('object');
    expect((await session.call('engine_request', { engineId: 'nope', method: 'describe' })).err).toMatch(/unknown engine "nope"/);
  });

  it('runs two requests side by side', async () => {
    // Requests queued one behind the other would leave the first waiting at the engine's
    // barrier until it gives up and answers with an error.
    const both = await pageAnswer(
      session.driver,
      'the answers of both processes',
      `const done = arguments[0];
       const one = () => window.__KR_HOST__.invoke('engine_request', { engineId: 'pair', method: 'process' });
       Promise.all([one(), one()]).then((r) => done(r.map((answer) => answer.pid)), (e) => done(String(e)));`,
    );
    expect(both).toHaveLength(2);
    const [first, second] = both as number[];
    expect(first).toBeTypeOf('number');
    expect(first).not.toBe(second);
  });

  it('replaces a killed engine on the next request', async () => {
    const pidOf = async () =>
      ((await session.call('engine_request', { engineId: 'quick', method: 'process' })).ok as { pid: number }).pid;
    const first = await pidOf();
    const second = await pidOf();
    expect(second).not.toBe(first);
    process.kill(first, 'SIGKILL');
    await waitFor('the killed engine process to end', async () => (running(first) ? undefined : true));
    const pids = [await pidOf(), await pidOf()];
    expect(pids).not.toContain(first);
    expect(pids).toContain(second);
  });
});
