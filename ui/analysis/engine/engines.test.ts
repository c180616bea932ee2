import { useFakeCore, plyDescription } from '../testing/fakeCore';
import { beforeEach, describe, expect, it } from 'vitest';
import {
  cachedDescription,
  describeEngine,
  engineRequest,
  listEngines,
  readCubeAnalysis,
  readDescription,
  readMoveAnalysis,
  readPositionEvaluation,
  requestMoveAnalysis,
} from './engines';

const core = useFakeCore();

describe('engine requests', () => {
  it('sends the method and params, and no params member for describe', async () => {
    core().engines = [{ id: 'e', name: 'E' }];
    core().answers.set('e', (method) => (method === 'describe' ? plyDescription('gnubg', [2]) : { Alternatives: [] }));
    await describeEngine('e');
    await requestMoveAnalysis('e', '2ply', 'P', 'M', 3, 1);
    expect(core().requests).toEqual([
      { engineId: 'e', method: 'describe', params: undefined },
      { engineId: 'e', method: 'evaluateMoves', params: { positionId: 'P', matchId: 'M', level: '2ply', die1: 3, die2: 1 } },
    ]);
  });

  it('rejects with an error carrying the core text', async () => {
    await expect(engineRequest('nope', 'describe')).rejects.toThrow(new Error('unknown engine "nope"'));
  });
});

describe("an engine's error answer, in words", () => {
  it.each([
    ['its message', 'engine error: {"code":-32601,"message":"no such method"}', 'engine error: no such method'],
    ['an error given as text', 'engine error: "busy"', 'engine error: busy'],
    ['no message at all', 'engine error: null', 'engine error: the engine gave no reason'],
    ['a message cut where it runs long', `engine error: {"message":"${'x'.repeat(400)}"}`, `engine error: ${'x'.repeat(300)}…`],
    ['any other failure as the core wrote it', 'cannot write to engine: Broken pipe', 'cannot write to engine: Broken pipe'],
  ])('%s', async (_, failure, shown) => {
    core().answers.set('e', () => {
      throw failure;
    });
    await expect(engineRequest('e', 'evaluateMoves')).rejects.toThrow(shown);
  });
});

describe('answer shapes', () => {
  it('a description keeps what is well formed and drops or empties the rest', () => {
    const description = readDescription({
      engine: { family: 7, name: 'N' },
      conventions: { plyBase: 'zero', plyCounting: 'xg' },
      levels: [
        { id: '2ply', kind: 'ply', plyDepth: '2', displayName: '<b>2</b>', methods: ['evaluateMoves', 3] },
        { id: 5, kind: 'ply' },
        'level',
        { id: 'roll', kind: null, plyDepth: Infinity, displayName: 12, methods: 'all' },
      ],
    });
    expect(description).toEqual({
      engine: { family: '', name: 'N' },
      conventions: { plyCounting: 'xg' },
      levels: [
        { id: '2ply', kind: 'ply', plyDepth: null, displayName: '<b>2</b>', methods: ['evaluateMoves'] },
        { id: 'roll', kind: '', plyDepth: null },
      ],
    });
    expect(readDescription('nonsense')).toEqual({ engine: { family: '' }, levels: [], conventions: {} });
    expect(readDescription({ levels: { id: '2ply' } }).levels).toEqual([]);
  });

  it('numbers that are not finite numbers become null', () => {
    expect(readPositionEvaluation({ Equity: '0.1', WinProb: NaN, WinGammon: 0.2, LoseGammon: null })).toEqual({
      Equity: null,
      CubefulEquity: null,
      WinProb: null,
      WinGammon: 0.2,
      WinBackgammon: null,
      LoseGammon: null,
      LoseBackgammon: null,
    });
    const moves = readMoveAnalysis({ Alternatives: [null, { Rank: 1, MoveNotation: ['8/5'], Equity: 0.2, ErrorVsBest: {} }] });
    expect(moves.Alternatives).toHaveLength(1);
    expect(moves.Alternatives[0]).toMatchObject({ Rank: 1, MoveNotation: '', Equity: 0.2, ErrorVsBest: null });
    expect(readMoveAnalysis({ Alternatives: 'none' }).Alternatives).toEqual([]);
    const cube = readCubeAnalysis({ NoDoubleEquity: 0.4, TakeEquity: 'x', RecommendedAction: 9, TooGoodToDouble: 'no' });
    expect(cube).toMatchObject({ NoDoubleEquity: 0.4, TakeEquity: null, RecommendedAction: null, TooGoodToDouble: null });
    expect(readCubeAnalysis({ RecommendedAction: 3, TooGoodToDouble: true })).toMatchObject({ RecommendedAction: 3, TooGoodToDouble: true });
  });
});

describe('description cache', () => {
  beforeEach(() => {
    core().engines = [{ id: 'e', name: 'E', command: '/engines/e/1.0.0/run', args: [], workingDir: '/engines/e/1.0.0', instances: 1 }];
    core().answers.set('e', () => plyDescription('gnubg', [2]));
  });
  const describes = () => core().requests.filter((request) => request.method === 'describe').length;

  it('two callers at once share one request, and a later caller the answer', async () => {
    await listEngines();
    const [a, b] = await Promise.all([cachedDescription('e'), cachedDescription('e')]);
    expect(a).toBe(b);
    await cachedDescription('e');
    expect(describes()).toBe(1);
  });

  it('a failed description is forgotten, so the next caller asks again', async () => {
    let fail = true;
    core().answers.set('e', () => {
      if (fail) throw 'engine error: {"code":1}';
      return plyDescription('gnubg', [2]);
    });
    await expect(cachedDescription('e')).rejects.toThrow('engine error: the engine gave no reason (code 1)');
    fail = false;
    await expect(cachedDescription('e')).resolves.toMatchObject({ engine: { family: 'gnubg' } });
    expect(describes()).toBe(2);
  });

  it('is dropped when the engine list shows another version of the engine or leaves it out', async () => {
    await listEngines();
    await cachedDescription('e');
    await listEngines();
    await cachedDescription('e');
    expect(describes()).toBe(1);

    core().engines = [{ ...core().engines[0]!, command: '/engines/e/1.1.0/run', workingDir: '/engines/e/1.1.0' }];
    core().answers.set('e', () => plyDescription('gnubg', [2, 3]));
    await listEngines();
    expect((await cachedDescription('e')).levels.map((level) => level.id)).toEqual(['2ply', '3ply']);
    expect(describes()).toBe(2);

    core().engines = [];
    await listEngines();
    core().engines = [{ id: 'e', name: 'E', command: '/engines/e/1.1.0/run', workingDir: '/engines/e/1.1.0' }];
    await listEngines();
    await cachedDescription('e');
    expect(describes()).toBe(3);
  });
});
