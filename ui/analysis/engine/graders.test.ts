import { useFakeCore, plyDescription } from '../testing/fakeCore';
import { describe, expect, it } from 'vitest';
import { defaultGraders, defaultMoveGrader, findCubeGrader, graderForLevel, gradersForBot } from './graders';

const core = useFakeCore();

function engines(...described: [id: string, answer: unknown][]) {
  core().engines = described.map(([id]) => ({ id, name: id.toUpperCase() }));
  for (const [id, answer] of described) {
    core().answers.set(id, () => {
      if (answer instanceof Error) throw answer.message;
      return answer;
    });
  }
}

describe('default graders', () => {
  it('the first vodediro engine at once, else the deepest default level, the earlier on a tie', async () => {
    engines(['g', plyDescription('gnubg', [1, 3])], ['x', plyDescription('xg', [3])], ['v', plyDescription('vodediro', [2])]);
    expect(await defaultMoveGrader(core().engines)).toMatchObject({ engineId: 'v', level: '2ply' });
    engines(['g', plyDescription('gnubg', [1, 3])], ['x', plyDescription('xg', [3])], ['w', plyDescription('gnubg', [1])]);
    expect(await defaultMoveGrader(core().engines)).toMatchObject({ engineId: 'g', level: '3ply', canonicalDepth: 3 });
  });

  it('passes over an engine that cannot be described, and asks for the list when none is given', async () => {
    engines(['b', new Error('engine error: broken')], ['g', plyDescription('gnubg', [2])]);
    expect(await defaultMoveGrader()).toEqual({
      engineId: 'g',
      engineName: 'G',
      family: 'gnubg',
      level: '2ply',
      levelLabel: '2-ply',
      name: 'G 2-ply',
      canonicalDepth: 2,
      plyDepth: 2,
      evaluationEngineId: 1,
    });
    expect(console.error).toHaveBeenCalledWith('[kr]', 'engine "B" could not be asked what it can do; skipping it', expect.any(Error));
  });

  it('the cube grader skips engines without a cube-capable level', async () => {
    const movesOnly = { ...plyDescription('gnubg', []), levels: [{ id: '4ply', kind: 'ply', plyDepth: 4, methods: ['evaluateMoves'] }] };
    engines(['m', movesOnly], ['g', plyDescription('gnubg', [1, 3, 4])]);
    expect(await findCubeGrader(core().engines)).toMatchObject({ engineId: 'g', level: '4ply' });
    const graders = await defaultGraders(core().engines);
    expect([graders.move.engineId, graders.move.level, graders.cube?.level]).toEqual(['m', '4ply', '4ply']);
    engines(['m', movesOnly]);
    expect((await defaultGraders(core().engines)).cube).toBeNull();
  });

  it('fails when no engine can evaluate', async () => {
    engines(['b', new Error('engine error: broken')]);
    await expect(defaultGraders(core().engines)).rejects.toThrow('no engine available to evaluate with');
    engines();
    await expect(defaultGraders()).rejects.toThrow('no engine available to evaluate with');
  });
});

describe('graders for a bot', () => {
  it('grades moves at the bot level and cubes at the engine default cube level, with one describe', async () => {
    engines(['x', plyDescription('xg', [1, 2, 3], { plyCounting: 'xg' })]);
    const graders = await gradersForBot('x', 'X', '1ply');
    expect(graders.move).toMatchObject({ level: '1ply', canonicalDepth: 0, evaluationEngineId: null });
    expect(graders.cube).toMatchObject({ engineId: 'x', engineName: 'X', level: '3ply', name: 'X 3-ply', canonicalDepth: 2, evaluationEngineId: 5 });
    expect(core().requests).toHaveLength(1);
  });

  it('a level the engine does not have is refused by name', async () => {
    engines(['x', plyDescription('xg', [2])]);
    await expect(graderForLevel('x', 'X', '9ply')).rejects.toThrow('X has no level "9ply"');
  });
});
