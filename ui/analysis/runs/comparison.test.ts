import { plyDescription, testEngineAnswer, useFakeCore } from '../testing/fakeCore';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Side, Turn, TurnAction, positionToIds, setDoubleOffered, startPosition } from '../../game';
import { positionOnRoll, turnOf } from '../testing/turns';
import {
  compareCubes,
  compareMoves,
  compareOnPosition,
  comparePositions,
  decidedPosition,
  neededMethodFor,
  listComparisonBots,
  positionKey,
  previewArrows,
  referenceResult,
  type ComparisonResult,
} from './comparison';
import { EngineMethod, type MoveAlternative, type PositionEvaluation } from '../engine/engines';

const core = useFakeCore();

function alternative(rank: number | null, notation: string, equity: number | null, errorVsBest: number | null = 0): MoveAlternative {
  return { Rank: rank, MoveNotation: notation, Equity: equity, ErrorVsBest: errorVsBest, WinProb: 0.5, WinGammon: 0.1, WinBackgammon: 0, LoseGammon: 0.1, LoseBackgammon: 0, PlyDepth: null };
}

function result(fields: Partial<ComparisonResult>): ComparisonResult {
  return { engineId: 'e', engineName: 'E', family: 'gnubg', levelId: '2ply', levelLabel: '2-ply', canonicalDepth: 2, plyConvention: '', ...fields };
}

const moves = (...alternatives: MoveAlternative[]) => ({ moves: { Alternatives: alternatives } });
const evaluation = (equity: number | null): { position: PositionEvaluation } => ({
  position: { Equity: equity, CubefulEquity: equity, WinProb: 0.5, WinGammon: 0.1, WinBackgammon: 0, LoseGammon: 0.1, LoseBackgammon: 0 },
});

const points = startPosition().points;

describe('previewArrows', () => {
  afterEach(() => vi.restoreAllMocks());

  it("draws the shown turn's arrows once played, and logs a notation that cannot be replayed", () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const turn = turnOf({ player: Side.Bottom, notation: '8/5 6/5' });
    expect(previewArrows(true, null, true, turn)?.arrows).toHaveLength(2);
    expect(previewArrows(true, null, false, turn)).toBeNull();
    expect(previewArrows(true, null, true, { ...turn, notation: '20/15' })).toEqual({ arrows: [], side: Side.Bottom });
    expect(error).toHaveBeenCalledWith('[kr]', 'could not draw the arrows for', '20/15', 'the bottom player has no checker to move from point 20');
  });
});

describe('referenceResult', () => {
  it.each([
    ['of gnubg 3, vodediro 1 and vodediro 2: vodediro 2', [result({ family: 'gnubg', canonicalDepth: 3 }), result({ family: 'vodediro', canonicalDepth: 1 }), result({ engineId: 'v2', family: 'vodediro', canonicalDepth: 2 })], 'v2'],
    ['without the family: the deepest, no depth counting -1', [result({ engineId: 'a', canonicalDepth: null }), result({ engineId: 'b', canonicalDepth: 0 })], 'b'],
    ['the earlier on a tie', [result({ engineId: 'a' }), result({ engineId: 'b' })], 'a'],
    ['a failed deep level is passed over', [result({ engineId: 'x', canonicalDepth: 5, error: 'down' }), result({ engineId: 'y' })], 'y'],
  ])('%s', (_what, analyses, expected) => {
    expect(referenceResult(analyses)?.engineId).toBe(expected);
  });

  it('none without an answer', () => {
    expect(referenceResult(null)).toBeNull();
    expect(referenceResult([result({ error: 'down' })])).toBeNull();
  });
});

describe('compareMoves', () => {
  it('agrees when both bots put 13/9 6/5 first, and reports two best moves when one prefers 24/18', () => {
    const a = result({ engineId: 'a', ...moves(alternative(1, '13/9 6/5', 0.1), alternative(2, '24/18', 0.05, 0.05)) });
    const b = result({ engineId: 'b', ...moves(alternative(1, '13/9 6/5', 0.12), alternative(2, '24/18', 0.02, 0.1)) });
    const agreed = compareMoves([a, b], points, Side.Bottom);
    expect([agreed.agree, agreed.bestMove, agreed.rows.map((row) => row.contested)]).toEqual([true, '13/9 6/5', [false, false]]);

    const c = result({ engineId: 'c', ...moves(alternative(1, '24/18', 0.2), alternative(2, '13/9 6/5', 0.1, 0.1)) });
    const split = compareMoves([a, c], points, Side.Bottom);
    expect([split.agree, split.distinctBest, split.rows.map((row) => row.contested)]).toEqual([false, 2, [true, true]]);
  });

  it('leaves an empty cell where one bot did not list the play, and keys plays by the board they reach', () => {
    const a = result({ engineId: 'a', ...moves(alternative(1, '8/5 6/5', 0.2), alternative(2, '13/10 13/11', 0.15, 0.05)) });
    // The same play written the other way round is the same candidate.
    const b = result({ engineId: 'b', ...moves(alternative(1, '6/5 8/5', 0.18)) });
    const table = compareMoves([a, b], points, Side.Bottom, '13/11 13/10');
    expect(table.rows.map((row) => [row.move, row.cells.map((cell) => cell?.rank ?? null), row.isPlayed])).toEqual([
      ['8/5 6/5', [1, 1], false],
      ['13/11 13/10', [2, null], true],
    ]);
  });

  it('hides a play ranked 6th by every bot until all are shown, but never the played one', () => {
    const plays = ['24/21 24/23', '13/10 13/12', '13/10 24/23', '13/12 24/21', '6/3 6/5', '8/5 8/7', '8/5 6/5'];
    const ranked = result({ ...moves(...plays.map((play, index) => alternative(index + 1, play, 0.3 - index / 100))) });
    const top = compareMoves([ranked], points, Side.Bottom);
    expect([top.shown.length, top.hidden]).toEqual([5, 2]);
    expect(compareMoves([ranked], points, Side.Bottom, '8/5 6/5').shown.map((row) => row.move)).toContain('8/5 6/5');
    expect(compareMoves([ranked], points, Side.Bottom, null, true).hidden).toBe(0);
  });

  it('sorts rows without ranks or equities last instead of breaking the sort, and counts no failed column', () => {
    const a = result({ engineId: 'a', ...moves(alternative(null, '24/21 24/23', null), alternative(1, '8/5 6/5', 0.2), alternative(2, '13/10 13/11', Number.NaN as unknown as null)) });
    const failed = result({ engineId: 'f', error: 'engine down' });
    const table = compareMoves([failed, a], points, Side.Bottom);
    expect(table.columns.map((column) => column.engineId)).toEqual(['a']);
    expect(table.rows.map((row) => row.move)).toEqual(['8/5 6/5', '13/11 13/10', '24/23 24/21']);
  });
});

describe('comparePositions', () => {
  it.each([
    [0.12, 0.155, false],
    [0.12, 0.16, true],
  ])('equities %s and %s: diverge %s', (first, second, diverge) => {
    const compared = comparePositions([result(evaluation(first)), result(evaluation(second))]);
    expect(compared.diverge).toBe(diverge);
    expect(compared.spread).toBeCloseTo(second - first, 9);
  });

  it('a spread of 0 without equities, and failed results left out', () => {
    expect(comparePositions([result(evaluation(null)), result({ error: 'x' })])).toMatchObject({ spread: 0, diverge: false, highest: null });
  });
});

describe('listComparisonBots and compareOnPosition', () => {
  it('lists each engine with its levels and default, leaving out one that cannot describe itself', async () => {
    core().answers.set('g', (method) => (method === 'describe' ? plyDescription('gnubg', [0, 1, 2]) : null));
    core().answers.set('bad', () => {
      throw 'crashed';
    });
    const bots = await listComparisonBots([
      { id: 'g', name: 'Gnu' },
      { id: 'bad', name: 'Bad' },
    ]);
    expect(bots.map((bot) => [bot.engineId, bot.defaultLevelId, bot.levels.map((level) => level.canonicalDepth)])).toEqual([['g', '2ply', [0, 1, 2]]]);
  });

  it('gives one result per target in order, with the failures as text', async () => {
    core().engines = [{ id: 't', name: 'Test' }];
    core().answers.set('t', testEngineAnswer);
    core().answers.set('m', (method) =>
      method === 'describe' ? { engine: { family: 'x' }, conventions: {}, levels: [{ id: 'm1', kind: 'ply', plyDepth: 1, methods: ['evaluateMoves'] }] } : null,
    );
    const targets = [
      { engineId: 't', engineName: 'Test', levelId: '2ply' },
      { engineId: 't', engineName: 'Test', levelId: '9ply' },
      { engineId: 'm', engineName: 'Movers', levelId: 'm1' },
    ];
    const noDice = await compareOnPosition(startPosition(), targets);
    expect(noDice.map((entry) => entry.error ?? entry.position?.Equity)).toEqual([0.125, 'engine t has no level 9ply', "m1 can't evaluate a position"]);
    const withDice = await compareOnPosition(positionOnRoll(Side.Bottom, 3, 1), targets.slice(0, 1));
    expect(withDice[0]!.moves?.Alternatives.map((entry) => entry.MoveNotation)).toEqual(['8/5 6/5', '13/10 13/11']);
    expect(core().requests.at(-1)!.params).toMatchObject({ die1: 3, die2: 1, level: '2ply' });
  });

  it('asks for the cube decision of a double offered, at the doubler\'s position it is decided on', async () => {
    core().answers.set('t', testEngineAnswer);
    const doubler = { ...startPosition(), turn: Turn.Top, dice: { die1: 0, die2: 0, needsToRoll: false, movesCompleted: false } };
    const [answer] = await compareOnPosition(setDoubleOffered(doubler, true), [{ engineId: 't', engineName: 'Test', levelId: '2ply' }]);
    expect(core().requests.at(-1)).toMatchObject({ method: 'evaluateCube', params: positionToIds(doubler) });
    expect(answer!.position).toBeUndefined();
    const compared = compareCubes([answer!, { ...answer!, cube: { ...answer!.cube!, NoDoubleEquity: 2 } }]);
    expect([compared.columns.length, compared.agree, compared.actions.length]).toEqual([2, false, 2]);
  });

  it('weighs the cube at a double, as at its answer, and a roll at a play', () => {
    const doubler = { ...startPosition(), turn: Turn.Top, dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false } };
    const double = turnOf({ player: Side.Top, action: TurnAction.Double, die1: 0, die2: 0, notation: '', positionBefore: doubler });
    expect(neededMethodFor(decidedPosition(double))).toBe(EngineMethod.EvaluateCube);
    // What the engines are asked about is the doubler's position itself.
    expect(positionToIds(setDoubleOffered(decidedPosition(double), false))).toEqual(positionToIds(doubler));
    const roll = turnOf({});
    expect(decidedPosition(roll)).toBe(roll.positionBefore);
    expect(neededMethodFor(decidedPosition(roll))).toBe(EngineMethod.EvaluateMoves);
  });
});

describe('positionKey', () => {
  it('writes the side, the dice and each slot; a dash-free mark without a position', () => {
    const key = positionKey(positionOnRoll(Side.Bottom, 3, 1));
    expect(key.startsWith('bottom:3-1:0,2top,')).toBe(true);
    expect(positionKey(null)).toBe('∅');
  });
});
