import { plyDescription, useFakeCore, testEngineAnswer } from '../testing/fakeCore';
import { beforeEach, describe, expect, it } from 'vitest';
import {
  CubeOwner,
  type ParsedTurn,
  Side,
  Turn,
  TurnAction,
  decodeMatchId,
  idsToPosition,
  parsePlayNotation,
  replayMatchText,
  type TurnRecord,
} from '../../game';
import { cubeActionError } from '../figures/cube';
import { readCubeAnalysis, readMoveAnalysis, type CubeAnalysis } from '../engine/engines';
import type { Grader } from '../engine/graders';
import { gradeGames, gradeMatch, gradeTurn } from './grading';
import { moveRowsOf, playedPlayTest } from '../figures/rankedPlays';
import { gradeErrors, worstError } from '../figures/turnGrade';
import { BEST_PLAY, SECOND_PLAY, SECOND_PLAY_ERROR, sampleTurns, positionOnRoll, turnOf } from '../testing/turns';

const core = useFakeCore();

function grader(engineId: string, level = '2ply'): Grader {
  return {
    engineId,
    engineName: engineId.toUpperCase(),
    family: 'test',
    level,
    levelLabel: level,
    name: `${engineId.toUpperCase()} ${level}`,
    canonicalDepth: 2,
    plyDepth: 2,
    evaluationEngineId: null,
  };
}

function cube(noDouble: number, take: number, drop: number): CubeAnalysis {
  return readCubeAnalysis({ NoDoubleEquity: noDouble, TakeEquity: take, DropEquity: drop });
}

describe('cubeActionError', () => {
  it.each([
    // A double the engine rates as no double costs best - min(DT, DP).
    [cube(0.5, 0.2, 1.0), TurnAction.Double, 0.3],
    [cube(0.5, 0.2, 1.0), TurnAction.Take, 0],
    [cube(0.5, 0.2, 1.0), TurnAction.Drop, 0.8],
    [cube(0.5, 0.2, 1.0), TurnAction.Normal, 0],
    [cube(0.4, 0.5, 1.0), TurnAction.Double, 0],
    [cube(0.4, 0.5, 1.0), TurnAction.Take, 0],
    [cube(0.4, 0.5, 1.0), TurnAction.Drop, 0.5],
    [cube(0.4, 0.5, 1.0), TurnAction.Normal, 0.1],
    [cube(0.4, 0.5, 1.0), TurnAction.Resign, 0.1],
    // Too good: the drop is cheaper than the take, so dropping is right and taking costs.
    [cube(1.2, 1.4, 1.0), TurnAction.Take, 0.4],
    [cube(1.2, 1.4, 1.0), TurnAction.Drop, 0],
    [cube(1.2, 1.4, 1.0), TurnAction.Double, 0.2],
  ])('%o %s costs %s', (analysis, action, expected) => {
    expect(cubeActionError(analysis, action)).toBeCloseTo(expected, 12);
  });

  it('is absent when the engine left out an equity', () => {
    expect(cubeActionError({ ...cube(0.4, 0.5, 1), TakeEquity: null }, TurnAction.Double)).toBeNull();
  });
});

describe('move rows', () => {
  const alternative = (Rank: number | null, MoveNotation: string) => readMoveAnalysis({ Alternatives: [{ Rank, MoveNotation }] }).Alternatives[0]!;

  it('shows each play one checker at a time, in rank order, with the played and selected rows marked', () => {
    const { points } = positionOnRoll(Side.Bottom, 4, 4);
    const rows = moveRowsOf(
      points,
      Side.Bottom,
      [alternative(2, '13/9(2)  6/2(2)'), alternative(null, 'not  a\tplay'), alternative(1, '24/20 20/16 13/9 13/9')],
      '24/16 13/9(2)',
      1,
    );
    expect(rows.map((row) => [row.rank, row.notation, row.isPlayed, row.isSelected])).toEqual([
      [1, '24/16 13/9 13/9', true, false],
      [2, '13/9 13/9 6/2 6/2', false, true],
      [null, 'not a play', false, false],
    ]);
  });
});

describe('the played play', () => {
  // Bottom with checkers on its bar, 24, 23, 13, 8 and 6 and nothing borne off; Top's blot on 20.
  const points = positionOnRoll(Side.Bottom, 0, 0).points.slice();
  points[25] = { owner: Side.Bottom, count: 1 };
  points[24] = { owner: Side.Bottom, count: 1 };
  points[23] = { owner: Side.Bottom, count: 1 };
  points[20] = { owner: Side.Top, count: 1 };
  points[19] = { owner: Side.Top, count: 4 };

  it.each([
    ['13/11 24/23', '24/23 13/11', true],
    ['23/15', '23/18 18/15', true],
    ['23/15', '23/20* 20/15', false],
    ['bar/23 13/8', '25/23 13/8', true],
    ['bar/23 13/8', '13/8 bar/23', true],
    ['8/5(2)', '8/5 8/5', true],
    ['8/5(2)', '8/5 6/3', false],
    ['24/20* 20/16', '24/16', false],
    ['24/20* 20/16', '24/20* 20/16', true],
    ['', '', false],
    ['13/11 24/23', 'not a play', false],
  ])('%o and %o are the same play: %s', (played, ranked, same) => {
    expect(playedPlayTest(points, Side.Bottom, played)(ranked)).toBe(same);
  });
});

describe('gradeTurn', () => {
  beforeEach(() => core().answers.set('t', testEngineAnswer));

  it('ranks the plays with the played one marked and grades the cube before the roll', async () => {
    const grade = await gradeTurn(grader('t'), grader('t', '1ply'), turnOf({ notation: SECOND_PLAY }));
    expect(grade.moveRows.map((row) => [row.rank, row.notation, row.isPlayed])).toEqual([
      [1, '8/5 6/5', false],
      [2, '13/11 13/10', true],
    ]);
    expect(grade).toMatchObject({
      moveError: SECOND_PLAY_ERROR,
      moveEngine: 'T 2ply',
      cubeError: expect.closeTo(0.1, 12),
      cubeEngine: 'T 1ply',
      cubeAction: TurnAction.Normal,
      failure: null,
    });
    const cubeRequest = core().requests.find((request) => request.method === 'evaluateCube')!;
    expect(cubeRequest.params).toMatchObject({ level: '1ply' });
    const sent = decodeMatchId(String(cubeRequest.params!.matchId));
    expect([sent.die1, sent.die2, sent.doubleOffered]).toEqual([0, 0, false]);
    expect(core().requests.find((request) => request.method === 'evaluateMoves')!.params).toMatchObject({ level: '2ply', die1: 3, die2: 1 });
  });

  it.each([
    ['an illegal edit', { illegalEdit: true, notation: '(edit)' }, [] as string[]],
    ['a cube action', { action: TurnAction.Double, die1: 0, die2: 0, notation: '' }, ['evaluateCube']],
    ['no notation', { notation: '' }, ['evaluateCube']],
    [
      'a player who may not double',
      { positionBefore: positionOnRoll(Side.Bottom, 3, 1, { cubeOwner: CubeOwner.Top, cubeValue: 2 }) },
      ['evaluateMoves'],
    ],
    ['a take though the taker may not double', { action: TurnAction.Take, die1: 0, die2: 0, notation: '', positionBefore: positionOnRoll(Side.Bottom, 0, 0, { cubeOwner: CubeOwner.Top }) }, ['evaluateCube']],
  ])('asks only what applies to %s', async (_what, fields: Partial<TurnRecord>, methods) => {
    const grade = await gradeTurn(grader('t'), grader('t'), turnOf(fields));
    expect(core().requests.map((request) => request.method).sort()).toEqual(methods);
    expect(grade.failure).toBeNull();
    if (!methods.includes('evaluateMoves')) expect([grade.moveRows, grade.moveError]).toEqual([[], null]);
  });

  it('no cube grader: no cube request and an empty cube engine', async () => {
    const grade = await gradeTurn(grader('t'), null, turnOf());
    expect(core().requests.map((request) => request.method)).toEqual(['evaluateMoves']);
    expect([grade.cube, grade.cubeError, grade.cubeEngine, grade.cubeEngineId]).toEqual([null, null, '', null]);
  });

  it('a failing part logs, names the grader, and the other part is still graded', async () => {
    core().answers.set('t', (method, params) => {
      if (method === 'evaluateMoves') throw 'engine error: {"code":1,"message":"no"}';
      return testEngineAnswer(method, params);
    });
    const grade = await gradeTurn(grader('t'), grader('t'), turnOf());
    expect(grade.failure).toBe('T 2ply could not answer: engine error: no');
    expect(grade.moveRows).toEqual([]);
    expect(grade.cube?.NoDoubleEquity).toBe(0.4);
    expect(console.error).toHaveBeenCalledWith('[kr]', `T 2ply could not rank the plays for ${BEST_PLAY}`, expect.any(Error));

    core().answers.set('t', (method, params) => {
      if (method === 'evaluateCube') throw 'engine error: cube';
      return testEngineAnswer(method, params);
    });
    const cubeless = await gradeTurn(grader('t'), grader('t', '1ply'), turnOf());
    expect([cubeless.failure, cubeless.moveError]).toEqual(['T 1ply could not answer: engine error: cube', 0]);
    expect(console.error).toHaveBeenCalledWith('[kr]', 'T 1ply could not evaluate the cube decision', expect.any(Error));
  });

  it('an answer of the wrong shape grades as absent, never throws', async () => {
    core().answers.set('t', (method) =>
      method === 'evaluateMoves'
        ? { Alternatives: [{ Rank: '1', MoveNotation: BEST_PLAY, ErrorVsBest: 'none' }, 7] }
        : { NoDoubleEquity: 'high', TakeEquity: 0.5, DropEquity: 1 },
    );
    const grade = await gradeTurn(grader('t'), grader('t'), turnOf());
    expect(grade.moveRows).toHaveLength(1);
    expect(grade.moveRows[0]).toMatchObject({ rank: null, isPlayed: true, errorVsBest: null });
    expect([grade.moveError, grade.cubeError, grade.failure]).toEqual([null, null, null]);
  });
});

describe('a play the engine looked at less deeply than the best', () => {
  // The test engine's two plays, the second (played) at the depth given, its shallow figure a
  // blunder; asked about the position it leads to, the engine puts it 0.0002 behind the best.
  const answers = (bestDepth: number | null, playedDepth: number | null, methods?: string[]) => (method: string, params: Record<string, unknown> | undefined) => {
    if (method === 'describe') return { ...plyDescription('test', [2]), levels: [{ id: '2ply', kind: 'ply', plyDepth: 2, methods }] };
    if (method === 'evaluatePosition') return { Equity: -0.3, CubefulEquity: -0.1998, WinProb: 0.45, WinGammon: 0.1, WinBackgammon: 0.01, LoseGammon: 0.12, LoseBackgammon: 0.02 };
    if (method !== 'evaluateMoves') return testEngineAnswer(method, params);
    return {
      Alternatives: [
        { Rank: 1, MoveNotation: BEST_PLAY, Equity: 0.2, ErrorVsBest: 0, PlyDepth: bestDepth },
        { Rank: 2, MoveNotation: SECOND_PLAY, Equity: 0.106, ErrorVsBest: 0.094, PlyDepth: playedDepth },
      ],
    };
  };
  const asked = (method: string) => core().requests.filter((request) => request.method === method);

  // Positions asked about: the played play's where it may be shallower than the best, and the
  // best's too where it may be shallower than the level.
  it.each([
    ['shallower than the best', 2, 0, undefined, 0, 1],
    ['of a depth the engine does not say', null, null, undefined, 0, 2],
    ['deeply, the best shallower than the level', 0, 2, undefined, 0, 2],
    ['as deep as the best', 2, 2, undefined, 0.094, 0],
    ['of a level that evaluates no positions', 2, 0, ['evaluateMoves', 'evaluateCube'], 0.094, 0],
  ])('played %s: error %s', async (_what, bestDepth, playedDepth, methods, error, positions) => {
    core().answers.set('t', answers(bestDepth, playedDepth, methods));
    const grade = await gradeTurn(grader('t'), null, turnOf({ notation: SECOND_PLAY }));
    expect(grade.moveError).toBe(error);
    expect(asked('evaluatePosition')).toHaveLength(positions);
  });

  it('an engine that states no depth has its best asked about with the play made, both rows then at the level', async () => {
    core().answers.set('t', answers(null, null));
    const grade = await gradeTurn(grader('t'), null, turnOf({ notation: SECOND_PLAY }));
    const positions = asked('evaluatePosition').map((request) => {
      const { positionId, matchId } = request.params as { positionId: string; matchId: string };
      return idsToPosition(positionId, matchId).points;
    });
    // The boards the best and the played play leave, one request each.
    expect(new Set(positions.map((points) => JSON.stringify(points))).size).toBe(2);
    expect(grade.moveRows.map((row) => [row.equity, row.errorVsBest, row.plyDepth])).toEqual([
      [0.1998, 0, undefined],
      [0.1998, 0, undefined],
    ]);
  });

  it('a play left at a shallower depth than the level says so, and follows those looked at at the level', async () => {
    // The best and the played play at the level (the played one asked about again), a third at 0.
    core().answers.set('t', (method, params) =>
      method === 'evaluateMoves'
        ? {
            Alternatives: [
              { Rank: 1, MoveNotation: BEST_PLAY, Equity: 0.2, ErrorVsBest: 0, PlyDepth: 2 },
              { Rank: 2, MoveNotation: '24/21 24/23', Equity: 0.15, ErrorVsBest: 0.05, PlyDepth: 0 },
              { Rank: 3, MoveNotation: SECOND_PLAY, Equity: 0.106, ErrorVsBest: 0.094, PlyDepth: 0 },
            ],
          }
        : answers(2, 0)(method, params),
    );
    const grade = await gradeTurn(grader('t'), null, turnOf({ notation: SECOND_PLAY }));
    expect(grade.moveRows.map((row) => [row.rank, row.isPlayed, row.plyDepth])).toEqual([
      [1, false, undefined],
      [3, true, undefined],
      [2, false, 0],
    ]);
    expect(grade.moveError).toBe(0);
  });

  it('asks about the position the play leads to, the opponent to roll, and grades the played row by it', async () => {
    core().answers.set('t', answers(2, 0));
    const grade = await gradeTurn(grader('t'), null, turnOf({ notation: SECOND_PLAY }));
    const [request] = asked('evaluatePosition');
    const { positionId, matchId } = request!.params as { positionId: string; matchId: string };
    expect(request!.params).toMatchObject({ level: '2ply' });
    const after = idsToPosition(positionId, matchId);
    expect([after.turn, after.dice.die1, after.points[13], after.points[11], after.points[10]]).toEqual([
      Turn.Top,
      0,
      { owner: Side.Bottom, count: 3 },
      { owner: Side.Bottom, count: 1 },
      { owner: Side.Bottom, count: 1 },
    ]);
    // In the process the next turn's cube request about that position goes to.
    expect(request!.sameProcessAs).toBe(`${positionId}:${matchId}`);
    expect(grade.moveRows[1]).toMatchObject({ isPlayed: true, equity: 0.1998, errorVsBest: 0.0002, winProb: 0.55, winGammon: 0.12, loseGammon: 0.1, loseBackgammon: 0.01 });
    expect(grade.moveRows[0]).toMatchObject({ equity: 0.2, errorVsBest: 0 });
  });

  it('the best play and a play that ends the game are not asked about', async () => {
    core().answers.set('t', answers(2, 0));
    await gradeTurn(grader('t'), null, turnOf({ notation: BEST_PLAY }));
    // Bottom's last two checkers, on its 3 and 1 points: the 3-1 bears both off.
    const points = positionOnRoll(Side.Bottom, 0, 0).points.map((slot) => (slot.owner === Side.Bottom ? { owner: null, count: 0 } : slot));
    points[3] = { owner: Side.Bottom, count: 1 };
    points[1] = { owner: Side.Bottom, count: 1 };
    core().answers.set('t', (method, params) =>
      method === 'evaluateMoves'
        ? { Alternatives: [{ Rank: 1, MoveNotation: '3/2 2/off', Equity: 1, ErrorVsBest: 0, PlyDepth: 2 }, { Rank: 2, MoveNotation: '3/off 1/off', Equity: 1, ErrorVsBest: 0, PlyDepth: 0 }] }
        : answers(2, 0)(method, params),
    );
    const ending = await gradeTurn(grader('t'), null, turnOf({ notation: '3/off 1/off', positionBefore: positionOnRoll(Side.Bottom, 3, 1, { points }) }));
    expect(ending.moveError).toBe(0);
    expect(asked('evaluatePosition')).toHaveLength(0);
  });

  it('an engine that cannot answer about the position fails the checker play with its text', async () => {
    core().answers.set('t', (method, params) => {
      if (method === 'evaluatePosition') throw 'engine error: no positions';
      return answers(2, 0)(method, params);
    });
    const grade = await gradeTurn(grader('t'), null, turnOf({ notation: SECOND_PLAY }));
    expect([grade.moveError, grade.failure]).toEqual([null, 'T 2ply could not answer: engine error: no positions']);
  });
});

describe('gradeMatch', () => {
  // Each turn in a match of another length, so that no two ask about the same cube position
  // (a run asks about each once).
  const distinctTurns = (count: number) =>
    sampleTurns(count).map((turn, index) => ({ ...turn, positionBefore: { ...turn.positionBefore, matchLength: 5 + index } }));

  beforeEach(() => {
    for (const id of ['m', 'c']) core().answers.set(id, testEngineAnswer);
    // Uneven answer times, so that turns finish out of order.
    core().delayMs = (request) => [7, 1, 4, 2][request % 4]!;
  });

  it.each([
    ['instances 3', [{ id: 'm', name: 'M', instances: 3 }], 40, null, 6],
    ['instances absent', [{ id: 'm', name: 'M' }], 40, null, 2],
    ['instances 0', [{ id: 'm', name: 'M', instances: 0 }], 10, null, 2],
    ['no engine list', undefined, 10, null, 2],
    ['fewer turns than places', [{ id: 'm', name: 'M', instances: 3 }], 2, null, 2],
    ['the larger count of the two graders', [{ id: 'm', name: 'M', instances: 1 }, { id: 'c', name: 'C', instances: 4 }], 20, 'c', 8],
  ])('%s keeps two turns in progress per process, at most one a turn', async (_what, engines, count, cubeEngine, expected) => {
    const turns = distinctTurns(count);
    const progress: [number, number][] = [];
    const results = await gradeMatch(turns, engines, (done, total, sofar) => {
      progress.push([done, total]);
      expect(sofar).toHaveLength(total);
    }, { move: grader('m'), cube: cubeEngine === null ? null : grader(cubeEngine) });
    // The turns in progress show on the engine with more processes; the other gets no more
    // requests at once than it has processes.
    expect(core().mostInFlight.get(cubeEngine === null ? 'evaluateMoves' : 'evaluateCube')).toBe(expected);
    if (cubeEngine !== null) expect(core().mostInFlight.get('evaluateMoves')).toBe(2);
    expect(progress).toEqual(turns.map((_, index) => [index + 1, count]));
    expect(results.map((grade) => grade?.moveError)).toEqual(turns.map((turn) => (turn.notation === SECOND_PLAY ? SECOND_PLAY_ERROR : 0)));
  });

  it('never has more than two requests out per process of an engine', async () => {
    await gradeMatch(distinctTurns(12), [{ id: 'm', name: 'M', instances: 3 }], undefined, { move: grader('m'), cube: grader('m') });
    // Six turns in progress have twelve requests to make: six are out, the rest wait for a place.
    expect(core().mostInFlightToEngine.get('m')).toBe(6);
    core().mostInFlightToEngine.clear();
    await gradeMatch(distinctTurns(4), [{ id: 'm', name: 'M', instances: 1 }], undefined, { move: grader('m'), cube: grader('m') });
    expect(core().mostInFlightToEngine.get('m')).toBe(2);
  });

  it('once the last turn is claimed, keeps one request out per process', async () => {
    // The second turn is slow: the third is done meanwhile and the fourth, the last, is claimed
    // while the second is still out. It waits for that answer instead of queueing behind it.
    const delays = [1, 30, 1, 1];
    const outAtStart: number[] = [];
    core().delayMs = (request) => {
      outAtStart.push(core().inFlight.get('evaluateMoves')!);
      return delays[request]!;
    };
    await gradeMatch(distinctTurns(4), [{ id: 'm', name: 'M', instances: 1 }], undefined, { move: grader('m'), cube: null });
    expect(outAtStart).toEqual([1, 2, 2, 1]);
  });

  it('an unexpected failure leaves null for that turn and the run goes on', async () => {
    const turns = sampleTurns(3);
    const broken = { ...turns[1]!, positionBefore: undefined } as unknown as TurnRecord;
    const results = await gradeMatch([turns[0]!, broken, turns[2]!], undefined, undefined, { move: grader('m'), cube: grader('m') });
    expect(results.map((grade) => grade === null)).toEqual([false, true, false]);
    expect(console.error).toHaveBeenCalledWith('[kr]', 'turn 2 could not be evaluated', expect.any(TypeError));
  });

  it('uses the default graders of the list when none are given', async () => {
    core().engines = [{ id: 'm', name: 'Marker', instances: 2 }];
    const [grade] = await gradeMatch(sampleTurns(1), core().engines);
    expect([grade?.moveEngine, grade?.cubeEngine]).toEqual(['Marker 2-ply', 'Marker 2-ply']);
    await expect(gradeMatch(sampleTurns(1), [])).rejects.toThrow('no engine available to evaluate with');
  });
});

describe('gradeGames', () => {
  beforeEach(() => {
    core().answers.set('m', testEngineAnswer);
    core().delayMs = (request) => [7, 1, 4, 2][request % 4]!;
  });

  it('goes on into the next game while the last turns of a game are still out', async () => {
    // Games of two turns each: a run per game would never have more than two turns in progress.
    // (Six out at once while a turn is left to claim: the fourth game's second.)
    const games = [sampleTurns(2), sampleTurns(2), sampleTurns(2), sampleTurns(2)];
    const progress: [number, number, number][] = [];
    const results = await gradeGames(games, [{ id: 'm', name: 'M', instances: 3 }], (game, done, total, sofar) => {
      progress.push([game, done, total]);
      expect(sofar).toHaveLength(total);
    }, { move: grader('m'), cube: null });
    expect(core().mostInFlight.get('evaluateMoves')).toBe(6);
    expect(results.map((grades) => grades.map((grade) => grade?.moveError))).toEqual(
      games.map((turns) => turns.map((turn) => (turn.notation === SECOND_PLAY ? SECOND_PLAY_ERROR : 0))),
    );
    // Each game reports its own count, up to its own total.
    for (const game of games.keys()) {
      expect(progress.filter(([at]) => at === game).map(([, done, total]) => [done, total])).toEqual([[1, 2], [2, 2]]);
    }
  });

  it('a stopped run claims no further turn', async () => {
    let graded = 0;
    const results = await gradeGames([sampleTurns(10)], [{ id: 'm', name: 'M', instances: 1 }], () => graded++, { move: grader('m'), cube: null }, () => graded >= 3);
    // Two turns start, each of the first two answers claims one more, and none after the third.
    expect(core().requests).toHaveLength(4);
    expect(results[0]!.filter((grade) => grade !== null)).toHaveLength(4);
  });

  it('an empty game gets an empty list and no report', async () => {
    const progress: number[] = [];
    const results = await gradeGames([[], sampleTurns(1)], undefined, (game) => progress.push(game), { move: grader('m'), cube: null });
    expect(results.map((grades) => grades.length)).toEqual([0, 1]);
    expect(progress).toEqual([1]);
  });
});

describe('the cube decision a turn is graded by', () => {
  // A 3-point match at 0-0: Bottom doubles after two rolls each, Top takes, and after Bottom's
  // next roll Top redoubles to 4 and Bottom drops. The cube answers are GNU Backgammon's at 2
  // plies (`hint`) for the positions a correct grading asks about; any other position asked
  // about has no answer.
  const play = (player: 0 | 1, die1: number, die2: number, notation: string): ParsedTurn => ({
    player, die1, die2, action: TurnAction.Normal, moves: parsePlayNotation(notation), notation,
  });
  const cubeTurn = (player: 0 | 1, action: TurnAction, cubeValue?: number): ParsedTurn => ({
    player, die1: 0, action, moves: [], ...(cubeValue === undefined ? {} : { cubeValue }),
  });
  const game = replayMatchText({
    matchLength: 3,
    games: [
      {
        gameNumber: 1,
        score1Before: 0,
        score2Before: 0,
        turns: [
          play(0, 5, 3, '8/3 6/3'),
          play(1, 6, 4, '24/18 13/9'),
          play(0, 6, 1, '13/7* 8/7'),
          play(1, 4, 3, '25/21 13/10'),
          cubeTurn(0, TurnAction.Double, 2),
          cubeTurn(1, TurnAction.Take),
          play(0, 6, 2, '24/18 13/11'),
          cubeTurn(1, TurnAction.Double, 4),
          cubeTurn(0, TurnAction.Drop),
        ],
      },
    ],
  }).review.games[0]!.turns;
  const GNUBG_2PLY: Record<string, [number, number, number]> = {
    // Bottom's double: no double +0.455, double/take +0.363, double/pass +1.000.
    '4HPFASKMt+ABMA:MAFgAAAAAAAA': [0.455, 0.363, 1],
    // Top's redouble with the cube on 2: no redouble +0.217, take +0.085, pass +1.000.
    'jLfIQSDgc8UBIg:UQlgAAAAAAAA': [0.217, 0.085, 1],
  };
  const gnubgCube = (method: string, params: Record<string, unknown> | undefined) => {
    if (method !== 'evaluateCube') return testEngineAnswer(method, params);
    const equities = GNUBG_2PLY[`${String(params?.positionId)}:${String(params?.matchId)}`];
    if (equities === undefined) return { NoDoubleEquity: 0.098, TakeEquity: 0.098, DropEquity: 1 };
    const [NoDoubleEquity, TakeEquity, DropEquity] = equities;
    return { NoDoubleEquity, TakeEquity, DropEquity };
  };
  const cubeAsked = () => core().requests.filter((request) => request.method === 'evaluateCube').map((request) => `${String(request.params!.positionId)}:${String(request.params!.matchId)}`);

  beforeEach(() => core().answers.set('g', gnubgCube));

  it.each([
    ['replayed, the double already on the board', (index: number) => game[index]!],
    // The Play and Transcribe screens log an answer with the offer position itself.
    ['as the Play screen logs it', (index: number) => ({ ...game[index]!, positionBefore: game[index - 1]!.positionBefore, positionAfter: game[index - 1]!.positionBefore })],
  ])('a take and a drop, %s, are graded by the doubler\'s analysis of the double', async (_shape, answerAt) => {
    const double = await gradeTurn(grader('g'), grader('g'), game[4]!);
    const take = await gradeTurn(grader('g'), grader('g'), answerAt(5));
    expect(cubeAsked()).toEqual(['4HPFASKMt+ABMA:MAFgAAAAAAAA', '4HPFASKMt+ABMA:MAFgAAAAAAAA']);
    expect(double.cubeError).toBeCloseTo(0.092, 12);
    // The right answer to the double costs nothing, and the panel shows the doubler's verdict.
    expect([take.cube?.NoDoubleEquity, take.cubeError, take.cubeAction]).toEqual([0.455, 0, TurnAction.Take]);

    const drop = await gradeTurn(grader('g'), grader('g'), answerAt(8));
    expect(cubeAsked().at(-1)).toBe('jLfIQSDgc8UBIg:UQlgAAAAAAAA');
    // Dropping where taking keeps 0.085 gives up 1.000 - 0.085.
    expect(drop.cubeError).toBeCloseTo(0.915, 12);
  });

  it('a run asks about the position of a double once, for the double and its answer', async () => {
    const grades = await gradeMatch(game, undefined, undefined, { move: grader('g'), cube: grader('g') });
    const asked = cubeAsked();
    expect(asked.filter((position) => position === '4HPFASKMt+ABMA:MAFgAAAAAAAA')).toHaveLength(1);
    expect(new Set(asked).size).toBe(asked.length);
    // The take is graded from the double's answer; the redouble and the drop from theirs.
    const near = (value: number) => expect.closeTo(value, 12);
    expect(grades.map((grade) => grade?.cubeError)).toEqual([null, 0, 0, 0, near(0.092), 0, null, near(0.132), near(0.915)]);
  });

  it('a turn\'s cube request names the position the checker play before it led to, as that play does, until the last turn is claimed', async () => {
    // The game twice, the second time in a longer match: the first copy is graded while turns
    // remain to be claimed, the last of the second after every turn is claimed.
    const longer = game.map((turn) => ({ ...turn, positionBefore: { ...turn.positionBefore, matchLength: 5 } }));
    await gradeGames([game, longer], undefined, undefined, { move: grader('g'), cube: grader('g') });
    const named = (method: string) => core().requests.filter((request) => request.method === method);
    const inFirst = (request: { params?: Record<string, unknown> }) => decodeMatchId(String(request.params!.matchId)).matchLength === 3;
    const cubes = named('evaluateCube').filter(inFirst);
    expect(cubes.map((request) => request.sameProcessAs)).toEqual(cubeAsked().slice(0, cubes.length));
    // Here every cube decision follows a checker play (the three after the opening, the double
    // and the redouble) and every play leads to one: the keys pair up.
    expect(new Set(named('evaluateMoves').filter(inFirst).map((request) => request.sameProcessAs))).toEqual(new Set(cubes.map((request) => request.sameProcessAs)));
    // The last turn's requests go to whichever process is free.
    expect(core().requests.at(-1)!.sameProcessAs).toBeUndefined();
  });

  it('the opening roll has no cube decision; the reply to it has', async () => {
    const [opening, reply] = await gradeMatch(game.slice(0, 2), undefined, undefined, { move: grader('g'), cube: grader('g') });
    expect(cubeAsked()).toEqual(['jGfwATDgc/ABMA:cAlgAAAAAAAA']);
    expect([opening?.cube, opening?.cubeError]).toEqual([null, null]);
    expect(reply?.cube).not.toBeNull();
    expect(core().requests.filter((request) => request.method === 'evaluateMoves')).toHaveLength(2);
  });
});

describe('grade errors', () => {
  it.each([
    [{ move: 0.05, cube: -0.07 }, 0.07],
    [{ move: 0.05, cube: null }, 0.05],
    [{ move: null, cube: null }, null],
  ])('worst of %o is %s', (errors, worst) => {
    expect(worstError(errors)).toBe(worst);
  });

  it('reads absent grades as absent errors', () => {
    expect(gradeErrors(null)).toEqual({ move: null, cube: null });
    expect(worstError(null)).toBeNull();
  });
});
