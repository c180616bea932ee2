import { describe, expect, it } from 'vitest';
import { readDescription, type EngineDescription, type EngineLevel } from './engines';
import { evaluationEngineIdFor, evaluationEngineName, evaluationEnginePlies, evaluationEngineRow } from './evaluationEngines';
import { canonicalDepthOf, defaultCubeLevel, defaultMoveLevel, labelOfLevel, levelSupports, nameOfLevel } from './levels';

function described(conventions: object, levels: object[], family = 'test'): EngineDescription {
  return readDescription({ engine: { family }, conventions, levels });
}

const ply = (depth: number | null, extra: object = {}) => ({ id: `${depth}ply`, kind: 'ply', plyDepth: depth, ...extra });

describe('canonical depth', () => {
  it.each([
    ['XG-style counting', { plyCounting: 'XG' }, 3, 2],
    ['vantor counting', { plyCounting: 'open VANTOR style' }, 3, 2],
    ['gnubg counting', { plyCounting: 'gnubg' }, 3, 3],
    ['plyBase 0', { plyBase: 0 }, 3, 3],
    ['plyBase over counting', { plyBase: 1, plyCounting: 'gnubg' }, 3, 2],
    ['no convention', {}, 3, null],
    ['unknown counting', { plyCounting: 'other' }, 3, null],
    ['no plyDepth', { plyBase: 0 }, null, null],
    ['a plyBase that is no number', { plyBase: '1', plyCounting: 'gnubg' }, 3, 3],
  ])('%s', (_what, conventions, depth, expected) => {
    const description = described(conventions, [ply(depth)]);
    expect(canonicalDepthOf(description, description.levels[0]!)).toBe(expected);
  });
});

describe('default levels', () => {
  const moveOnly = { methods: ['evaluateMoves'] };
  const cubeOnly = { methods: ['evaluateCube'] };
  it.each([
    ['depths 1, 2, 3 give 2', [ply(1), ply(2), ply(3)], '2ply'],
    ['depths 1 and 3 give the deeper', [ply(1), ply(3)], '3ply'],
    ['a tie of equal depths keeps the earlier', [ply(2, { id: 'a' }), ply(2, { id: 'b' })], 'a'],
    ['levels that cannot rank moves are passed over', [ply(2, cubeOnly), ply(4, moveOnly)], '4ply'],
    ['no level can rank moves: all levels count', [ply(3, cubeOnly), ply(2, cubeOnly)], '2ply'],
    ['no canonical depth: the first candidate', [ply(null, { id: 'x' }), ply(null, { id: 'y' })], 'x'],
  ])('move level: %s', (_what, levels, expected) => {
    expect(defaultMoveLevel(described({ plyBase: 0 }, levels))?.id).toBe(expected);
  });

  it.each([
    ['depths 1, 3, 4 give the only even one', [ply(1), ply(3), ply(4)], '4ply'],
    ['depths 1 and 3 give 3', [ply(1), ply(3)], '3ply'],
    ['depths 2 and 4 give 2', [ply(4), ply(2)], '2ply'],
    ['depth 0 is not preferred as even', [ply(0), ply(1)], '1ply'],
    ['levels without the cube method are passed over', [ply(2, moveOnly), ply(3)], '3ply'],
    ['no canonical depth: the first candidate', [ply(null, { id: 'x' }), ply(null, { id: 'y' })], 'x'],
    ['no cube-capable level: none', [ply(2, moveOnly)], undefined],
  ])('cube level: %s', (_what, levels, expected) => {
    expect(defaultCubeLevel(described({ plyBase: 0 }, levels))?.id).toBe(expected);
  });

  it('an engine without levels has no default level', () => {
    expect(defaultMoveLevel(described({}, []))).toBeNull();
    expect(defaultCubeLevel(described({}, []))).toBeNull();
  });
});

describe('level labels and support', () => {
  const level = (fields: Partial<EngineLevel>): EngineLevel => ({ id: '2ply', kind: 'ply', plyDepth: 2, ...fields });
  it.each([
    [level({}), '2-ply', 'Grinder 2-ply'],
    [level({ id: 'world-class', plyDepth: null }), 'World-class', 'Grinder World-class'],
    [level({ displayName: 'Expert' }), 'Expert', 'Expert'],
    [level({ id: '12ply' }), '12-ply', 'Grinder 12-ply'],
    [level({ id: 'ply2' }), 'Ply2', 'Grinder Ply2'],
  ])('%o', (subject, label, name) => {
    expect(labelOfLevel(subject)).toBe(label);
    expect(nameOfLevel('Grinder', subject)).toBe(name);
  });

  it('a level without a methods list supports every method', () => {
    expect(levelSupports(level({}), 'evaluateCube')).toBe(true);
    expect(levelSupports(level({ methods: ['evaluateMoves'] }), 'evaluateCube')).toBe(false);
  });
});

describe('evaluation-engine ids', () => {
  it.each([
    ['xg', { id: 'r', kind: 'roller', plyDepth: 7 }, 7],
    ['xg', { id: 'r', kind: 'roller_plus' }, 8],
    ['xg', ply(3), 5],
    ['gnubg', ply(0), 34],
    ['gnubg', ply(1), 35],
    ['gnubg', ply(2), 1],
    ['gnubg', ply(5), null],
    ['gnubg', { id: 'r', kind: 'roller' }, null],
    ['vodediro', ply(2), 30],
    ['vodediro', { id: '3t', kind: 'roller_plus' }, 33],
    ['vodediro', { id: 'r', kind: 'rollout' }, null],
    ['bgvantor', ply(2), null],
    ['other', ply(2), null],
    ['toString', ply(2), null],
  ])('%s %o gives %s', (family, rawLevel, expected) => {
    const description = described({ plyCounting: 'xg' }, [rawLevel], family);
    expect(evaluationEngineIdFor(description, description.levels[0]!)).toBe(expected);
  });

  it('looks rows up by id', () => {
    expect(evaluationEngineRow(31)?.family).toBe('vodediro');
    expect([evaluationEngineName(32), evaluationEnginePlies(32)]).toEqual(['Open Vantor 2T', 0]);
    expect([evaluationEngineName(3), evaluationEnginePlies(3)]).toEqual(['GNU Backgammon (4-ply)', 4]);
    expect([evaluationEngineRow(null), evaluationEngineName(9), evaluationEnginePlies(null)]).toEqual([null, '', 0]);
  });
});
