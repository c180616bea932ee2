import { describe, expect, it } from 'vitest';
import { CubeOwner, DecisionKind, Side, TurnAction, type TurnRecord } from '../../game';
import type { TurnGrade } from './turnGrade';
import { matchTotals, prProgression, type GradingTurn } from './metrics';
import {
  Perspective,
  gameTotals,
  gradingEngineLabel,
  gradingTurnsOfGames,
  hasImprovements,
  improvementCounts,
  matchPrProgression,
  matchTotalsOf,
  toGradingTurn,
  totalsWithCurrentGame,
} from './perspective';
import { gradeOf, turnOf } from '../testing/turns';

const { Bottom, Top } = Side;

function checker(player: Side, error: number | null, equities = [0.3, 0.2]): GradingTurn {
  return { player, action: TurnAction.Normal, cubeOwner: CubeOwner.Center, checkerEquities: equities, checkerError: error, cube: null };
}

function cubeTurn(player: Side, action: TurnAction, cube: [number, number, number] | null, fields: Partial<GradingTurn> = {}): GradingTurn {
  return {
    player,
    action,
    cubeOwner: CubeOwner.Center,
    checkerEquities: [],
    checkerError: null,
    cube: cube === null ? null : { noDouble: cube[0], take: cube[1], drop: cube[2] },
    ...fields,
  };
}

describe('checker decisions', () => {
  it.each([
    ['a forced play', [0.3], 0],
    ['alternatives of one equity', [0.3, 0.3, 0.3], 0],
    ['alternatives a millipoint apart', [0.301, 0.3], 1],
    ['alternatives less than a millipoint apart', [0.3009, 0.3], 0],
  ])('%s', (_what, equities, decisions) => {
    expect(matchTotals([checker(Bottom, 0.0, equities)], 0).bottom.chequerDecisions).toBe(decisions);
  });

  it.each([
    ['money play', 0, 0.06, 'errors'],
    ['a 1-point match weighs an error half again', 1, 0.06, 'blunders'],
    ['a 3-point match', 3, 0.06, 'errors'],
    ['a loss of exactly 0.08', 0, 0.08, 'blunders'],
    ['a loss of exactly 0.02', 0, 0.02, 'errors'],
    ['a loss below 0.02', 0, 0.0199, null],
    ['a negative error counts by its size', 0, -0.09, 'blunders'],
  ] as const)('%s', (_what, matchLength, error, counted) => {
    const { bottom } = matchTotals([checker(Bottom, error)], matchLength);
    expect(bottom.chequerError).toBeCloseTo(Math.abs(error) * (matchLength === 1 ? 1.5 : 1), 12);
    expect([bottom.blunders, bottom.errors]).toEqual([counted === 'blunders' ? 1 : 0, counted === 'errors' ? 1 : 0]);
  });
});

describe('cube decisions', () => {
  const trivial: [number, number, number] = [0.5, 0.2, 1.0];

  it('a no-double in a trivial situation is not counted; a double there is, with its error', () => {
    expect(matchTotals([cubeTurn(Bottom, TurnAction.Normal, trivial)], 0).bottom.cubeDecisions).toBe(0);
    const { bottom } = matchTotals([cubeTurn(Bottom, TurnAction.Double, trivial)], 0);
    expect([bottom.cubeDecisions, bottom.blunders]).toEqual([1, 1]);
    expect(bottom.cubeError).toBeCloseTo(0.3, 12);
  });

  it.each([
    ['equal no-double and take', [0.5, 0.5005, 1], true],
    ['far too good to double (drop)', [0.95, 1.2, 0.7], true],
    ['both very negative', [-0.95, -0.92, 1], true],
    ['a close decision', [0.4, 0.5, 1], false],
  ] as const)('%s is trivial: %s', (_what, equities, isTrivial) => {
    const { bottom } = matchTotals([cubeTurn(Bottom, TurnAction.Normal, [...equities])], 0);
    expect(bottom.cubeDecisions).toBe(isTrivial ? 0 : 1);
  });

  it('the cube owned by the other side is no decision for the player', () => {
    const owned = cubeTurn(Bottom, TurnAction.Normal, [0.4, 0.5, 1], { cubeOwner: CubeOwner.Top });
    expect(matchTotals([owned], 0).bottom.cubeDecisions).toBe(0);
    expect(matchTotals([{ ...owned, cubeOwner: CubeOwner.Bottom }], 0).bottom.cubeDecisions).toBe(1);
  });

  it('the answer to a double is graded against the doubler analysis, once', () => {
    const sequence = [
      cubeTurn(Top, TurnAction.Drop, null), // no pending analysis yet: nothing
      cubeTurn(Bottom, TurnAction.Double, [0.4, 0.5, 1.0]), // a right double: 0
      checker(Top, 0.0), // a turn between keeps the pending analysis
      cubeTurn(Top, TurnAction.Drop, null), // a wrong drop: 1.0 - 0.5
      cubeTurn(Top, TurnAction.Take, null), // the analysis was used up
      cubeTurn(Top, TurnAction.Double, [0.4, 0.5, 1.0], { cubeOwner: CubeOwner.Top }),
      cubeTurn(Bottom, TurnAction.Take, null, { cubeErrorOverride: 0.03 }),
    ];
    const { bottom, top } = matchTotals(sequence, 0);
    expect([bottom.cubeDecisions, bottom.cubeError, bottom.errors]).toEqual([2, 0.03, 1]);
    expect([top.cubeDecisions, top.cubeError, top.blunders, top.chequerDecisions]).toEqual([2, 0.5, 1, 1]);
  });

  it('an override replaces the doubler error', () => {
    const { bottom } = matchTotals([cubeTurn(Bottom, TurnAction.Double, [0.4, 0.5, 1.0], { cubeErrorOverride: 0.1 })], 1);
    expect(bottom.cubeError).toBeCloseTo(0.15, 12);
  });
});

describe('summaries', () => {
  it('a side with no decisions has no ratings', () => {
    const { top } = matchTotals([checker(Bottom, 0.01)], 0);
    expect([top.pr, top.errorRate, top.prChequer, top.prCube, top.totalDecisions]).toEqual([null, null, null, null, 0]);
  });

  it('PR and error rate are the mean error times 500 and 1000', () => {
    const turns = [checker(Bottom, 0.04), checker(Bottom, 0.0), cubeTurn(Bottom, TurnAction.Normal, [0.45, 0.5, 1.0])];
    const { bottom } = matchTotals(turns, 0);
    expect(bottom.totalDecisions).toBe(3);
    expect(bottom.pr).toBeCloseTo((0.09 / 3) * 500, 9);
    expect(bottom.errorRate).toBeCloseTo((0.09 / 3) * 1000, 9);
    expect(bottom.prChequer).toBeCloseTo(10, 9);
    expect(bottom.prCube).toBeCloseTo(25, 9);
  });

  it('the running PR is null until a side has a decision', () => {
    const series = prProgression([checker(Bottom, 0.02), checker(Top, 0.0, [0.1]), checker(Top, 0.04)], 0);
    expect(series.map((point) => [point.turn, point.bottom, point.top])).toEqual([
      [0, 10, null],
      [1, 10, null],
      [2, 10, 20],
    ]);
  });
});

const grade = gradeOf;

describe('perspectives', () => {
  const tutored: TurnRecord = turnOf({ firstAttempt: { decision: DecisionKind.CheckerPlay, notation: '24/21 24/23', equityLost: 0.1 } });
  const tutoredDouble: TurnRecord = turnOf({ action: TurnAction.Double, firstAttempt: { decision: DecisionKind.Double, notation: '', equityLost: 0.2 } });

  it('as played uses the grades; unaided the first attempts', () => {
    expect(toGradingTurn(tutored, grade({}))).toMatchObject({ checkerError: 0.01, checkerEquities: [0.3, 0.2], player: Side.Bottom, cubeOwner: CubeOwner.Center });
    expect(toGradingTurn(tutored, grade({}), Perspective.Unaided)).toMatchObject({ checkerError: 0.1 });
    expect(toGradingTurn(tutored, grade({}), Perspective.Unaided).cubeErrorOverride).toBeUndefined();
    const double = toGradingTurn(tutoredDouble, grade({ moveError: null }), Perspective.Unaided);
    expect([double.checkerError, double.cubeErrorOverride]).toEqual([null, 0.2]);
    expect(toGradingTurn(tutored, undefined)).toMatchObject({ checkerEquities: [], checkerError: null, cube: null });
  });

  it('cube equities with one left out count as no cube analysis', () => {
    const analysis = { NoDoubleEquity: 0.4, TakeEquity: null, DropEquity: 1 } as TurnGrade['cube'];
    expect(toGradingTurn(tutored, grade({ cube: analysis })).cube).toBeNull();
  });

  it('leaves out illegal edits and totals games with a current game', () => {
    const edit = turnOf({ illegalEdit: true, notation: '(edit)' });
    const games = [{ turns: [tutored, edit], evals: [grade({ moveError: 0.05 }), grade({ moveError: 0.5 })] }];
    expect(gradingTurnsOfGames(games)).toHaveLength(1);
    const byGame = [[grade({ moveError: 0.05 })]];
    expect(matchTotalsOf([{ turns: [tutored] }], byGame, 0).bottom.chequerError).toBeCloseTo(0.05, 12);
    expect(matchTotalsOf([{ turns: [tutored] }], byGame, 0, Perspective.Unaided).bottom.chequerError).toBeCloseTo(0.1, 12);
    expect(gameTotals([tutored], [grade({ moveError: 0.05 })], 1).bottom.chequerError).toBeCloseTo(0.075, 12);
    const current = totalsWithCurrentGame(games, [tutored], [grade({ moveError: 0.02 })], 0);
    expect([current.bottom.chequerDecisions, current.bottom.chequerError]).toEqual([2, 0.07]);
    expect(matchPrProgression([{ turns: [tutored] }], [undefined], 0)).toEqual([{ turn: 0, bottom: null, top: null }]);
  });

  it('names the grading engine by the first grade that has one', () => {
    expect(gradingEngineLabel([[null, grade({ cubeEngine: 'Cube 2-ply' })], [grade({ moveEngine: 'Move 2-ply' })]])).toBe('Cube 2-ply');
    expect(gradingEngineLabel([[grade({})], [grade({ moveEngine: 'Move 2-ply', cubeEngine: 'C' })]])).toBe('Move 2-ply');
    expect(gradingEngineLabel([[], undefined])).toBe('');
  });

  it('counts what the tutor saved', () => {
    const top = (fields: Partial<TurnRecord>) => turnOf({ player: Side.Top, ...fields });
    const games = [
      {
        turns: [
          tutored, // lost 0.1, finally 0.01: a blunder avoided, 0.09 saved
          tutoredDouble, // lost 0.2 on the double, finally 0.25 on the cube: unimproved
          top({ firstAttempt: { decision: DecisionKind.Take, notation: '', equityLost: 0.03 } }), // finally nothing lost
          top({ firstAttempt: { decision: DecisionKind.CheckerPlay, notation: '', equityLost: 0.01 } }),
          top({ illegalEdit: true, firstAttempt: { decision: DecisionKind.CheckerPlay, notation: '', equityLost: 0.5 } }),
          turnOf({}),
        ],
      },
    ];
    const grades = [[grade({}), grade({ cubeError: 0.25 }), grade({ cubeError: null }), grade({ moveError: 0.0 }), grade({}), grade({})]];
    const { bottom, top: topCounts } = improvementCounts(games, grades);
    expect(bottom).toMatchObject({ improved: 1, blundersAvoided: 1, errorsAvoided: 0, unimproved: 1 });
    expect(bottom.equitySaved).toBeCloseTo(0.09, 12);
    expect(topCounts).toMatchObject({ improved: 2, blundersAvoided: 0, errorsAvoided: 1, unimproved: 0 });
    expect(topCounts.equitySaved).toBeCloseTo(0.04, 12);
    expect([hasImprovements(bottom), hasImprovements({ ...bottom, improved: 0, unimproved: 0 })]).toEqual([true, false]);
  });
});
