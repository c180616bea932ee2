import { useFakeCore, plyDescription } from '../testing/fakeCore';
import { describe, expect, it } from 'vitest';
import { Side, Turn, startPosition, type PositionRecord } from '../../game';
import { boardOf } from '../../game/testing/boards';
import { botMove } from './botMove';
import { listBotOptions, pickDefaultBot, type BotOption } from './bots';
import { noteEngineList } from './engines';
import { graderForLevel } from './graders';

const core = useFakeCore();

function option(fields: Partial<BotOption>): BotOption {
  return {
    id: 'e:l',
    name: 'E',
    engineId: 'e',
    family: 'gnubg',
    levelId: 'l',
    canonicalDepth: 2,
    plyDepth: 2,
    evaluationEngineId: null,
    ...fields,
  };
}

describe('pickDefaultBot', () => {
  it.each([
    ['a vodediro option wins a tie of depth', [option({ id: 'g' }), option({ id: 'v', family: 'vodediro' })], 'v'],
    ['depths 3 and 1: the deeper', [option({ id: 'a', canonicalDepth: 1 }), option({ id: 'b', canonicalDepth: 3 })], 'b'],
    ['nearest to 2 before the family', [option({ id: 'v', family: 'vodediro', canonicalDepth: 3 }), option({ id: 'g' })], 'g'],
    ['the smaller plyDepth on a tie', [option({ id: 'p3', plyDepth: 3 }), option({ id: 'p2', plyDepth: 2 })], 'p2'],
    ['no plyDepth counts 99', [option({ id: 'none', plyDepth: null }), option({ id: 'p9', plyDepth: 9 })], 'p9'],
    ['no canonical depth counts 99 away', [option({ id: 'x', canonicalDepth: null }), option({ id: 'y', canonicalDepth: 9 })], 'y'],
    ['otherwise the input order', [option({ id: 'first' }), option({ id: 'second' })], 'first'],
  ])('%s', (_what, options, expected) => {
    const before = options.map((o) => o.id);
    expect(pickDefaultBot(options)?.id).toBe(expected);
    expect(options.map((o) => o.id)).toEqual(before);
  });

  it('none for an empty list', () => {
    expect(pickDefaultBot([])).toBeNull();
  });
});

describe('listBotOptions', () => {
  it('lists every level that ranks moves and names engines that could not be described', async () => {
    core().engines = [
      { id: 'a', name: 'Alpha' },
      { id: 'b', name: 'Broken' },
      { id: 'v', name: 'Vantor' },
    ];
    core().answers.set('a', () => ({
      ...plyDescription('gnubg', [1, 2]),
      levels: [
        { id: '1ply', kind: 'ply', plyDepth: 1, displayName: 'Quick' },
        { id: 'cube', kind: 'ply', plyDepth: 2, methods: ['evaluateCube'] },
        { id: '2ply', kind: 'ply', plyDepth: 2 },
      ],
    }));
    core().answers.set('b', () => {
      throw 'engine error: {"code":-32601}';
    });
    core().answers.set('v', () => plyDescription('vodediro', [3], { plyCounting: 'vantor' }));
    const { options, failures } = await listBotOptions(core().engines);
    expect(options).toEqual([
      { id: 'a:1ply', name: 'Alpha Quick', engineId: 'a', family: 'gnubg', levelId: '1ply', canonicalDepth: 1, plyDepth: 1, evaluationEngineId: 35 },
      { id: 'a:2ply', name: 'Alpha 2-ply', engineId: 'a', family: 'gnubg', levelId: '2ply', canonicalDepth: 2, plyDepth: 2, evaluationEngineId: 1 },
      { id: 'v:3ply', name: 'Vantor 3-ply', engineId: 'v', family: 'vodediro', levelId: '3ply', canonicalDepth: 2, plyDepth: 3, evaluationEngineId: 31 },
    ]);
    expect(failures).toEqual([{ engineId: 'b', engineName: 'Broken', reason: 'engine error: the engine gave no reason (code -32601)' }]);
    expect(console.error).toHaveBeenCalledWith('[kr]', 'engine "Broken" could not be asked what it can do', expect.any(Error));
    expect(pickDefaultBot(options)?.id).toBe('v:3ply');
  });

  it('a level it offers is never refused by a grader holding an older description', async () => {
    core().engines = [{ id: 'a', name: 'Alpha', command: '/e/a/1/run' }];
    core().answers.set('a', () => plyDescription('gnubg', [2]));
    noteEngineList(core().engines);
    await graderForLevel('a', 'Alpha', '2ply');
    core().answers.set('a', () => plyDescription('gnubg', [2, 3]));
    const { options } = await listBotOptions(core().engines);
    await expect(graderForLevel('a', 'Alpha', options[1]!.levelId)).resolves.toMatchObject({ level: '3ply' });
  });
});

describe('botMove', () => {
  const bot = option({ name: 'Alpha 2-ply', engineId: 'a', levelId: '2ply' });
  const onRoll: PositionRecord = { ...startPosition(), turn: Turn.Bottom, dice: { die1: 3, die2: 1, needsToRoll: false, movesCompleted: false } };
  const answering = (...notations: string[]) =>
    core().answers.set('a', () => ({ Alternatives: notations.map((MoveNotation, i) => ({ Rank: i + 1, MoveNotation })) }));

  it('maps the first alternative onto a generated play', async () => {
    answering('8/5  6/5', '24/21 24/23');
    const moves = await botMove(onRoll, 3, 1, bot);
    expect(moves.map(({ from, to }) => [from, to]).sort()).toEqual([[6, 5], [8, 5]]);
    expect(core().requests[0]).toMatchObject({ method: 'evaluateMoves', params: { level: '2ply', die1: 3, die2: 1 } });
  });

  it('maps a play named from the other side', async () => {
    answering('8/5 6/5');
    const moves = await botMove({ ...onRoll, turn: Turn.Top }, 3, 1, bot);
    expect(moves.map(({ from, to }) => [from, to]).sort()).toEqual([[17, 20], [19, 20]]);
  });

  it('asks nothing and plays nothing when the roll has no legal play', async () => {
    const closed: PositionRecord = { ...onRoll, points: boardOf({ 25: 1, 10: 14 }, { 19: 2, 20: 2, 21: 2, 22: 2, 23: 2, 24: 2, 1: 3 }) };
    expect(closed.points[25]).toEqual({ owner: Side.Bottom, count: 1 });
    await expect(botMove(closed, 3, 1, bot)).resolves.toEqual([]);
    expect(core().requests).toEqual([]);
  });

  it.each([
    ['no alternatives', [], 'Alpha 2-ply returned no move'],
    ['a play that is not legal', ['24/20 24/23'], `could not map Alpha 2-ply's move "24/20 24/23"`],
    ['no notation', [''], `could not map Alpha 2-ply's move ""`],
  ])('fails on %s', async (_what, notations, text) => {
    answering(...notations);
    await expect(botMove(onRoll, 3, 1, bot)).rejects.toThrow(text);
  });
});
