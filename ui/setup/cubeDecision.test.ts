import { useFakeCore } from '../analysis/testing/fakeCore';
import { describe, expect, it, vi } from 'vitest';
import { Turn } from '../game';
import type { ComparisonResult } from '../analysis/runs/comparison';
import { newPositionRecord } from './editor';
import { type CubeAnswer, CubeDecision, askCube } from './cubeDecision.svelte';

const core = useFakeCore();

const reference = (levelId: string): ComparisonResult => ({
  engineId: 'quick',
  engineName: 'Quick',
  family: 'test',
  levelId,
  levelLabel: levelId,
  canonicalDepth: 2,
  plyConvention: '',
});
const beforeTheRoll = { ...newPositionRecord(), dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false } };
const CUBE = { NoDoubleEquity: 0.4, TakeEquity: 0.5, DropEquity: 1.0, TooGoodToDouble: false };

describe('asking the engine about the cube', () => {
  it('asks the level that evaluated the position, or the engine cube level when that one evaluates no cubes', async () => {
    core().answers.set('quick', (method) =>
      method === 'describe'
        ? {
            engine: { family: 'test', name: 'Quick', version: '1.0.0' },
            conventions: { plyBase: 0 },
            levels: [
              { id: 'value', kind: 'ply', plyDepth: 1, methods: ['evaluatePosition'] },
              { id: '2ply', kind: 'ply', plyDepth: 2, methods: ['evaluatePosition', 'evaluateCube'] },
            ],
          }
        : CUBE,
    );
    expect(await askCube(reference('2ply'), beforeTheRoll)).toMatchObject({ engine: 'Quick 2-ply', cube: { NoDoubleEquity: 0.4, TakeEquity: 0.5, DropEquity: 1 } });
    expect(await askCube(reference('value'), beforeTheRoll)).toMatchObject({ engine: 'Quick 2-ply' });
    expect(core().requests.filter((request) => request.method === 'evaluateCube').map((request) => request.params?.level)).toEqual(['2ply', '2ply']);
  });
});

describe('the cube decision of the shown position', () => {
  it('keeps only the answer for the position shown, and says why an answer failed', async () => {
    const asked: { position: string; settle: (answer: CubeAnswer | Error) => void }[] = [];
    const decision = new CubeDecision(
      (_, position) =>
        new Promise((resolve, reject) => asked.push({ position: position.turn, settle: (answer) => (answer instanceof Error ? reject(answer) : resolve(answer)) })),
    );
    const answer = (engine: string): CubeAnswer => ({ engine, cube: { ...CUBE } as CubeAnswer['cube'] });
    decision.follow(reference('2ply'), beforeTheRoll);
    decision.follow(reference('2ply'), beforeTheRoll);
    decision.follow(reference('2ply'), { ...beforeTheRoll, turn: Turn.Top });
    expect(asked.map((ask) => ask.position)).toEqual([Turn.Bottom, Turn.Top]);
    asked[0]!.settle(answer('old'));
    await Promise.resolve();
    expect([decision.answer, decision.pending]).toEqual([null, true]);
    asked[1]!.settle(answer('new'));
    await vi.waitFor(() => expect(decision.answer?.engine).toBe('new'));
    expect(decision.pending).toBe(false);

    decision.follow(reference('3ply'), beforeTheRoll);
    expect(decision.answer).toBeNull();
    asked[2]!.settle(new Error('engine error: no cube here'));
    await vi.waitFor(() => expect(decision.error).toBe('The cube decision could not be evaluated: engine error: no cube here'));
    // No reference (the position changed and nothing evaluated it yet): nothing is shown.
    decision.follow(null, beforeTheRoll);
    expect([decision.answer, decision.error, decision.pending]).toEqual([null, null, false]);
  });
});
