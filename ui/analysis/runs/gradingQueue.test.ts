import { describe, expect, it } from 'vitest';
import type { TurnRecord } from '../../game';
import type { EngineInfo } from '../../host/commands';
import type { Grader } from '../engine/graders';
import type { TurnGrade } from '../figures/turnGrade';
import { gradeOf, turnOf } from '../testing/turns';
import { type GradeOutcome, GradingQueue } from './gradingQueue.svelte';

function grader(engineId: string): Grader {
  return { engineId, engineName: engineId, family: 'gnubg', level: '2ply', levelLabel: '2-ply', name: `${engineId} 2-ply`, canonicalDepth: 2, plyDepth: 2, evaluationEngineId: null };
}

/** A queue whose grade requests the test answers one by one. */
function setUp(options: { move?: Grader | null; busyEngine?: string | null; engines?: EngineInfo[] } = {}) {
  const asked: { turn: TurnRecord; answer: (grade: TurnGrade) => void; fail: (error: Error) => void }[] = [];
  const settled: [number, GradeOutcome['kind']][] = [];
  const state = { busyEngine: options.busyEngine ?? null };
  const move = options.move === undefined ? grader('g') : options.move;
  const queue = new GradingQueue<number>({
    grade: (_move, _cube, turn) => new Promise<TurnGrade>((answer, fail) => asked.push({ turn, answer, fail })),
    graders: () => ({ move, cube: null }),
    settle: (key, _turn, outcome) => settled.push([key, outcome.kind]),
    busyEngine: () => state.busyEngine,
    engines: () => options.engines ?? [],
  });
  return { queue, asked, settled, state };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the background grading queue', () => {
  it('starts the turns in the order they came once the step has finished, and unmarks each as it answers', async () => {
    const { queue, asked, settled } = setUp();
    const turns = [turnOf({ notation: 'a' }), turnOf({ notation: 'b' })];
    turns.forEach((turn, index) => queue.add(index, turn));
    expect(asked).toHaveLength(0);
    expect([...queue.pending]).toEqual([0, 1]);
    await settle();
    expect(asked.map((entry) => entry.turn)).toEqual(turns);
    asked[1]!.fail(new Error('engine gone'));
    asked[0]!.answer(gradeOf());
    await settle();
    expect(settled).toEqual([[1, 'failed'], [0, 'graded']]);
    expect(queue.pending.size).toBe(0);
  });

  it('drops the answers for a game that has been left', async () => {
    const { queue, asked, settled } = setUp();
    queue.add(0, turnOf());
    await settle();
    queue.clear();
    queue.add(0, turnOf({ notation: 'next game' }));
    asked[0]!.answer(gradeOf());
    await settle();
    expect(settled).toEqual([]);
    expect([...queue.pending]).toEqual([0]);
  });

  it('at the next game drops the turns not started yet, and still hands over the answers to come', async () => {
    const { queue, asked, settled, state } = setUp({ busyEngine: 'g' });
    queue.add(0, turnOf());
    await settle();
    state.busyEngine = null;
    queue.work();
    queue.add(1, turnOf());
    queue.clearWaiting();
    expect(queue.pending.size).toBe(0);
    await settle();
    expect(asked).toHaveLength(1);
    asked[0]!.answer(gradeOf());
    await settle();
    expect(settled).toEqual([[0, 'graded']]);
  });

  it('keeps a key asked about again marked until its last answer', async () => {
    const { queue, asked } = setUp();
    queue.add(0, turnOf({ notation: 'taken back' }));
    await settle();
    queue.add(0, turnOf({ notation: 'entered anew' }));
    await settle();
    asked[0]!.answer(gradeOf());
    await settle();
    expect([...queue.pending]).toEqual([0]);
    asked[1]!.answer(gradeOf());
    await settle();
    expect(queue.pending.size).toBe(0);
  });

  it('without a checker-play grader every waiting turn is settled as ungraded', async () => {
    const { queue, asked, settled } = setUp({ move: null });
    queue.add(0, turnOf());
    queue.add(1, turnOf());
    await settle();
    expect([asked.length, settled, queue.pending.size]).toEqual([0, [[0, 'noGrader'], [1, 'noGrader']], 0]);
  });

  it.each([
    ['the busy engine runs one process', 'g', [{ id: 'g', name: 'G', instances: 1 }], true],
    ['its process count is not known', 'g', [], true],
    ['it runs several processes', 'g', [{ id: 'g', name: 'G', instances: 2 }], false],
    ['no grader uses the busy engine', 'other', [], false],
  ])('waits while a grading engine is busy when %s', async (_, busyEngine, engines, waits) => {
    const { queue, asked, state } = setUp({ busyEngine, engines });
    queue.add(0, turnOf());
    await settle();
    expect(asked).toHaveLength(waits ? 0 : 1);
    state.busyEngine = null;
    queue.work();
    expect(asked).toHaveLength(1);
  });
});
