// The cube, the tutor, background grading and the match's life cycle on the Play screen's game,
// with scripted dice, a bot that plays the first legal play and a fake cube grader; saved
// matches go through the real match document and come back through a resume.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { BotOption } from '../analysis/engine/bots';
import type { CubeAnalysis } from '../analysis/engine/engines';
import type { Grader } from '../analysis/engine/graders';
import type { MoveRow, TurnGrade } from '../analysis/figures/turnGrade';
import { CubeOwner, type PositionRecord, Side, Turn, TurnAction, WinType, applyPlay, generatePlays, startPosition } from '../game';
import type { SaveMatchInput } from '../library/matchArchive';
import { buildMatchDocument } from '../library/matchDocument';
import { readMatchDocument } from '../library/matchDocumentReader';
import { botDoubles, botTakes } from './botCube';
import { PlayGame } from './playGame.svelte';
import type { BotMover } from './seats';
import { storedAt } from './testing/storedMatch';
import { OpponentMode } from './opponentMode';
import { BotSpeed } from './turnCycle';

vi.mock('../host/logger', async (actual) => ({
  ...(await actual<typeof import('../host/logger')>()),
  uiLogger: { info: vi.fn(), warn: vi.fn(), error: vi.fn() },
}));

const BOT: BotOption = { id: 'e:l', name: 'Greedy', engineId: 'e', family: 'test', levelId: 'l', canonicalDepth: 0, plyDepth: 0, evaluationEngineId: 7 };
const GRADER: Grader = { engineId: 'g', engineName: 'G', family: 'test', level: 'l', levelLabel: 'L', name: 'G L', canonicalDepth: 0, plyDepth: 0, evaluationEngineId: 7 };

function cube(fields: Partial<CubeAnalysis>): CubeAnalysis {
  return {
    NoDoubleEquity: 0.5, TakeEquity: 0.7, DropEquity: 1, DoubleTakeGain: null, DoubleDropGain: null, RecommendedAction: null,
    TooGoodToDouble: false, OurWinProb: null, OurGammonProb: null, OurBackgammonProb: null, OppWinProb: null, OppGammonProb: null, OppBackgammonProb: null,
    ...fields,
  };
}

const NO_DOUBLE = cube({ NoDoubleEquity: 0.3, TakeEquity: 0.2, DropEquity: 1 });

function grade(fields: Partial<TurnGrade>): TurnGrade {
  return { moveRows: [], moveError: null, moveEngine: 'G L', moveEngineId: 7, cube: null, cubeError: null, cubeEngine: '', cubeEngineId: null, cubeAction: TurnAction.Normal, failure: null, ...fields };
}

const row = (rank: number, equity: number, isPlayed = false): MoveRow => ({
  rank, notation: `play ${rank}`, equity, errorVsBest: equity - 0.5, winProb: 0.5, winGammon: 0, winBackgammon: 0, loseGammon: 0, loseBackgammon: 0, isPlayed, isSelected: false,
});

interface Setup {
  dice?: [number, number][];
  /** The cube grader's answer when Bottom is on roll (a take decision on the local double), by the cube's value. */
  cubeAnswer?: CubeAnalysis | Error | ((cubeValue: number) => CubeAnalysis);
  /** Its answer when the bot is on roll (the bot's own double decision); no double by default. */
  botCube?: CubeAnalysis;
  grades?: (record: { action: TurnAction }) => TurnGrade | Promise<TurnGrade>;
  save?: (input: SaveMatchInput) => Promise<string>;
  /** The graders the engine list resolves to; GRADER for both by default. */
  graders?: { move: Grader | null; cube: Grader | null };
  /** The bot's play; the first legal play by default. */
  botMove?: BotMover;
}

function gameWith(setup: Setup = {}) {
  const queue = [...(setup.dice ?? [])];
  const saves: SaveMatchInput[] = [];
  const cubeAnalysis = vi.fn(async (_grader: Grader, position: PositionRecord) => {
    if (position.turn === Turn.Top) return setup.botCube ?? NO_DOUBLE;
    if (setup.cubeAnswer instanceof Error) throw setup.cubeAnswer;
    if (typeof setup.cubeAnswer === 'function') return setup.cubeAnswer(position.cubeValue);
    return setup.cubeAnswer ?? cube({});
  });
  const gradeTurn = vi.fn(async (_move: Grader, _cube: Grader | null, record: { action: TurnAction }) => (setup.grades ? setup.grades(record) : grade({})));
  const botMove = vi.fn(setup.botMove ?? (async (position: PositionRecord, die1: number, die2: number) => generatePlays(position.points, Side.Top, die1, die2)[0]?.moves ?? []));
  const graders = setup.graders ?? { move: GRADER, cube: GRADER };
  const game = new PlayGame({
    dice: { roll: () => queue.shift() ?? [] },
    botMove,
    cubeAnalysis,
    gradeTurn,
    saveMatch: setup.save ?? (async (input) => (saves.push(input), input.id ?? '')),
    newMatchId: () => 'match-1',
    graders: { moveGrader: async () => graders.move, cubeGrader: async () => graders.cube, botGraders: () => Promise.reject(new Error('no grading bot here')) },
  });
  game.botSpeed = BotSpeed.Fast;
  // The graders come as the screen's engine list gives them.
  void game.useEngines([]);
  return { game, saves, cubeAnalysis, gradeTurn, botMove, queue };
}

/** Enters the first legal play of the local player and finalizes. */
async function playLocal(game: PlayGame): Promise<void> {
  const { die1, die2 } = game.live.position.dice;
  const play = generatePlays(game.live.position.points, Side.Bottom, die1, die2)[0]!;
  game.enter(applyPlay(game.live, play.moves), false);
  await game.finalize();
}

const settle = (ms = 5_000) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the bot's cube rules", () => {
  test.each<[string, Partial<CubeAnalysis>, boolean, boolean]>([
    ['a double/take position: the bot doubles and takes', { NoDoubleEquity: 0.5, TakeEquity: 0.7, DropEquity: 1 }, true, true],
    ['a double/drop position: the bot doubles and drops', { NoDoubleEquity: 0.8, TakeEquity: 1.2, DropEquity: 1 }, true, false],
    ['no double, take', { NoDoubleEquity: 0.3, TakeEquity: 0.2, DropEquity: 1 }, false, true],
    ['taking no better than dropping: the bot drops', { NoDoubleEquity: 0.5, TakeEquity: 1, DropEquity: 1 }, true, false],
    ['too good to double: no double whatever the equities', { NoDoubleEquity: 0.5, TakeEquity: 0.7, DropEquity: 1, TooGoodToDouble: true }, false, true],
    ['a gain within a millionth is no gain', { NoDoubleEquity: 0.5, TakeEquity: 0.5000005, DropEquity: 1 }, false, true],
    ['missing equities: no double, and the double is taken', { NoDoubleEquity: null, TakeEquity: null }, false, true],
  ])('%s', (_name, fields, doubles, takes) => {
    expect(botDoubles(cube(fields))).toBe(doubles);
    expect(botTakes(cube(fields))).toBe(takes);
  });
});

/** A bot match where the local player opens with 3-1 and the bot answers 5-2; the local player is then to roll. */
async function afterTwoTurns(setup: Setup = {}) {
  const made = gameWith({ ...setup, dice: [[3, 1], [5, 2], ...(setup.dice ?? [])] });
  made.game.startMatch({ matchLength: 3, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
  await settle(0);
  await playLocal(made.game);
  await settle();
  expect(made.game.turns).toHaveLength(2);
  expect(made.game.mayDoubleNow).toBe(true);
  return made;
}

describe('doubling against the bot', () => {
  test('a taken double: the cube goes to the bot at 2 and the doubler, who may not double now, is rolled for', async () => {
    const { game, cubeAnalysis } = await afterTwoTurns({ dice: [[6, 4]] });
    game.askDouble();
    expect(game.shownConfirmation).toBe('double');
    await game.confirmDouble();
    expect(game.offer?.offerer).toBe(Side.Bottom);
    expect(game.busy).toBe(true);
    await settle(150 + 299);
    expect(game.offer).not.toBeNull();
    await settle(1);
    expect(game.turns.slice(-2).map((turn) => [turn.action, turn.cubeValue])).toEqual([[TurnAction.Double, 2], [TurnAction.Take, 2]]);
    expect(game.turns.at(-1)!.positionBefore).toMatchObject({ turn: Turn.Bottom, cubeValue: 1, dice: { isDoubleOffered: true } });
    expect(game.live.position).toMatchObject({ cubeValue: 2, cubeOwner: CubeOwner.Top });
    expect(game.live.position.dice.isDoubleOffered).not.toBe(true);
    // The take decision asked for the position with the doubler on roll and no offer mark.
    const [, asked] = cubeAnalysis.mock.calls.find(([, position]) => position.turn === Turn.Bottom)!;
    expect(asked).toMatchObject({ turn: Turn.Bottom, cubeValue: 1 });
    expect(asked.dice.isDoubleOffered).not.toBe(true);
    await settle();
    expect(game.live.position).toMatchObject({ turn: Turn.Bottom, dice: { die1: 6, die2: 4, needsToRoll: false } });
    // Once for the bot's own double on its first turn, once for the take.
    expect(cubeAnalysis).toHaveBeenCalledTimes(2);
  });

  test('a dropped redouble ends the game with the doubler winning the cube value as a single game', async () => {
    // The bot doubles on its second turn and the local player takes; the redouble to 4 is dropped.
    const { game } = gameWith({ dice: [[1, 3], [4, 2], [6, 5]], botCube: cube({}), cubeAnswer: () => cube({ NoDoubleEquity: 0.9, TakeEquity: 1.4, DropEquity: 1 }) });
    game.startMatch({ matchLength: 5, bottomScore: 2, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle();
    await game.roll();
    await playLocal(game);
    await settle();
    await game.answer(true);
    await settle();
    expect(game.live.position).toMatchObject({ cubeValue: 2, cubeOwner: CubeOwner.Bottom, turn: Turn.Bottom });
    await game.confirmDouble();
    await settle();
    expect(game.turns.at(-1)).toMatchObject({ action: TurnAction.Drop, player: Side.Top, cubeValue: 2 });
    expect(game.result).toEqual({ winner: Side.Bottom, winType: WinType.Single, points: 2 });
    expect(game.live.position).toMatchObject({ bottomScore: 4, topScore: 0 });
    expect(game.matchOver).toBe(false);
    expect(game.headline).toBe('You win 2');
    game.nextGame();
    expect(game.live.position.crawford).toBe(true);
  });

  test('without a cube grader the bot takes every double and never doubles', async () => {
    const { game, cubeAnalysis } = gameWith({ dice: [[3, 1], [5, 2], [6, 4]], botCube: cube({}), cubeAnswer: cube({ TakeEquity: 1.4 }), graders: { move: GRADER, cube: null } });
    game.startMatch({ matchLength: 0, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle(0);
    await playLocal(game);
    await settle();
    expect(game.offer).toBeNull();
    await game.confirmDouble();
    await settle();
    expect(game.turns.map((turn) => turn.action)).toContain(TurnAction.Take);
    expect(cubeAnalysis).not.toHaveBeenCalled();
  });

  test("the bot's double: offered on its turn, the local player takes and rolls", async () => {
    const { game } = gameWith({ dice: [[1, 3], [4, 2], [6, 5]], botCube: cube({}) });
    game.startMatch({ matchLength: 0, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle(); // the bot opens with 3-1
    await game.roll(); // 4-2
    await playLocal(game);
    await settle();
    expect(game.offer?.offerer).toBe(Side.Top);
    expect(game.localAnswerDue).toBe(true);
    expect(game.busy).toBe(false);
    await game.answer(true);
    expect(game.live.position).toMatchObject({ cubeValue: 2, cubeOwner: CubeOwner.Bottom, turn: Turn.Top });
    await settle();
    // The bot rolls its 6-5 after the take and the turn comes back to the new cube owner.
    expect(game.turns.at(-1)).toMatchObject({ player: Side.Top, die1: 6, die2: 5 });
  });
});

describe('the tutor', () => {
  const checkerGrade = (loss: number) => grade({ moveRows: [row(1, 0.5), row(2, 0.5 - loss, true)], moveError: loss });

  test.each<[number, boolean]>([
    [0.015, false],
    [0.02, true],
  ])('in tutor mode warning for errors, a play losing %s opens the card: %s', async (loss, opens) => {
    const { game } = gameWith({ dice: [[3, 1]], grades: () => checkerGrade(loss) });
    game.tutor = { mode: 'tutor', warn: 'error', scope: 'all' };
    game.startMatch({ matchLength: 0, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle(0);
    await playLocal(game);
    expect(game.tutorRequest !== null).toBe(opens);
    expect(game.turns).toHaveLength(opens ? 0 : 1);
  });

  test('a ranking without a real choice never opens the card', async () => {
    const { game } = gameWith({ dice: [[3, 1]], grades: () => grade({ moveRows: [row(1, 0.5), row(2, 0.5, true)], moveError: 0.3 }) });
    game.tutor = { mode: 'teaching', warn: 'error', scope: 'all' };
    game.startMatch({ matchLength: 0, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle(0);
    await playLocal(game);
    expect(game.tutorRequest).toBeNull();
    expect(game.turns).toHaveLength(1);
  });

  test('Reconsider takes the moves back; the committed record carries the first attempt, a second one does not replace it', async () => {
    let loss = 0.1;
    const { game } = gameWith({ dice: [[3, 1]], grades: () => checkerGrade(loss) });
    game.tutor = { mode: 'tutor', warn: 'error', scope: 'all' };
    game.startMatch({ matchLength: 0, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle(0);
    await playLocal(game);
    const first = game.live.position;
    game.reconsider();
    expect(game.live.entry.applied).toHaveLength(0);
    expect(game.pendingFirstAttempt).toMatchObject({ decision: 'checkerPlay', equityLost: 0.1 });
    loss = 0.05;
    await playLocal(game);
    game.reconsider();
    expect(game.pendingFirstAttempt?.equityLost).toBe(0.1);
    loss = 0;
    await playLocal(game);
    expect(game.turns[0]!.firstAttempt).toMatchObject({ decision: 'checkerPlay', equityLost: 0.1 });
    expect(game.pendingFirstAttempt).toBeNull();
    expect(first).toBeDefined();
  });

  test('Stop tutoring switches to free play and the decision stands', async () => {
    const { game } = gameWith({ dice: [[3, 1]], grades: () => checkerGrade(0.1) });
    game.tutor = { mode: 'tutor', warn: 'error', scope: 'all' };
    game.startMatch({ matchLength: 0, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle(0);
    await playLocal(game);
    game.stopTutoring();
    expect(game.tutor.mode).toBe('free');
    expect(game.turns).toHaveLength(1);
    expect(game.grades[0]?.moveError).toBe(0.1);
  });

  test('a missed double in a trivial cube situation opens no card, even in teaching mode', async () => {
    const trivial = grade({ cube: cube({ NoDoubleEquity: 0.5, TakeEquity: 0.5, DropEquity: 1 }), cubeError: 0 });
    const { game } = await afterTwoTurns({ dice: [[6, 4]], grades: () => trivial });
    game.tutor = { mode: 'teaching', warn: 'error', scope: 'double' };
    await game.requestRoll();
    expect(game.tutorRequest).toBeNull();
    expect(game.live.position.dice.needsToRoll).toBe(false);
  });
});

describe('grading in the background', () => {
  test.each<[string, string, boolean]>([
    ["the bot's engine, one process: the bot asks first", BOT.engineId, true],
    ['another engine: graded at once', 'g', false],
  ])('the turn just played, graded on %s', async (_name, engineId, botFirst) => {
    const { game, gradeTurn, botMove } = gameWith({ dice: [[3, 1], [5, 2]], graders: { move: { ...GRADER, engineId }, cube: null } });
    game.startMatch({ matchLength: 3, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle(0);
    await playLocal(game);
    await settle();
    expect(game.turns).toHaveLength(2);
    expect(gradeTurn.mock.invocationCallOrder[0]! > botMove.mock.invocationCallOrder[0]!).toBe(botFirst);
    // Both turns are graded in the end, ours first.
    expect(gradeTurn.mock.calls.map(([, , record]) => record)).toEqual(game.turns);
    expect(game.grades.every((shown) => shown !== null)).toBe(true);
    expect(game.pendingGrades.size).toBe(0);
  });

  test('a grade that arrives after the next game began is stored with the finished game', async () => {
    let release: (grade: TurnGrade) => void = () => {};
    const { game } = gameWith({ dice: [[6, 5]], grades: () => new Promise<TurnGrade>((done) => (release = done)) });
    // Bottom's last checker and a 6-5: the play wins the game.
    const points = startPosition().points.map((slot, index) => (index === 2 ? { owner: Side.Bottom, count: 1 } : index === 24 ? { owner: Side.Top, count: 1 } : { owner: null, count: 0 }));
    const position: PositionRecord = { ...startPosition(), points, matchLength: 0, turn: Turn.Bottom };
    expect(game.resume('match-1', storedAt(position, { name: BOT.name, engineId: BOT.evaluationEngineId }), [BOT])).toBe(true);
    await game.roll();
    await settle();
    expect(game.result).not.toBeNull();
    expect(game.pendingGrades.size).toBe(1);
    game.nextGame();
    release(grade({ moveError: 0.033 }));
    await settle(0);
    // The winning turn follows the resumed game's one turn.
    expect(game.finished[0]!.grades[1]?.moveError).toBe(0.033);
    expect(game.grades[1] ?? null).toBeNull();
    expect(game.pendingGrades.size).toBe(0);
  });
});

/** Saves the game's match now and reads the saved document back as a resume would. */
async function savedAndRead(game: PlayGame, saves: SaveMatchInput[]) {
  expect(await game.close()).toBeNull();
  const input = saves.at(-1)!;
  const read = readMatchDocument(JSON.parse(JSON.stringify(buildMatchDocument({ ...input, id: input.id! }))));
  return { input, read };
}

describe('saving and resuming', () => {
  test('the save holds source played, both seats with the bot engine, and the match comes back with its cube taken', async () => {
    const { game, saves } = await afterTwoTurns({ dice: [[6, 4]] });
    await game.confirmDouble();
    await settle(450);
    expect(game.turns.at(-1)?.action).toBe(TurnAction.Take);
    // The bot's turn after the take ends with the close, so the save holds the take last.
    const { input, read } = await savedAndRead(game, saves);
    expect(input).toMatchObject({ id: 'match-1', source: 'played', endedUtc: null });
    expect(input.seats).toEqual([
      { name: 'You', engine_id: null, sort_order: 0 },
      { name: 'Greedy', engine_id: 7, sort_order: 1 },
    ]);
    const again = gameWith({ dice: [[2, 1]] }).game;
    expect(again.resume('match-1', read, [BOT])).toBe(true);
    expect(again.opponentMode).toBe(OpponentMode.Bot);
    expect(again.live.position).toMatchObject({ cubeValue: 2, cubeOwner: CubeOwner.Top, turn: Turn.Bottom });
    expect(again.offer).toBeNull();
  });

  test('an unanswered double comes back as the pending offer', async () => {
    const { game, saves } = gameWith({ dice: [[1, 3], [4, 2]], botCube: cube({}) });
    game.startMatch({ matchLength: 0, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle();
    await game.roll();
    await playLocal(game);
    await settle();
    expect(game.offer?.offerer).toBe(Side.Top);
    const { read } = await savedAndRead(game, saves);
    const again = gameWith().game;
    again.resume('match-1', read, [BOT]);
    expect(again.offer?.offerer).toBe(Side.Top);
    expect(again.localAnswerDue).toBe(true);
    expect(again.live.position).toMatchObject({ cubeValue: 1, turn: Turn.Top });
    expect(again.live.position.dice.isDoubleOffered).toBe(true);
  });

  test('a dropped game comes back finished at its result card, and nothing is played on', async () => {
    const { game, saves } = await afterTwoTurns({ cubeAnswer: cube({ NoDoubleEquity: 0.9, TakeEquity: 1.4, DropEquity: 1 }) });
    await game.confirmDouble();
    await settle();
    expect(game.result).not.toBeNull();
    const { read } = await savedAndRead(game, saves);
    const again = gameWith().game;
    again.resume('match-1', read, [BOT]);
    await settle();
    expect(again.result).toEqual({ winner: Side.Bottom, winType: WinType.Single, points: 1 });
    expect(again.boardViewChosen).toBe(false);
    expect(again.headline).toBe('You win 1');
    expect(again.live.position.bottomScore).toBe(1);
    expect(again.turns).toHaveLength(read.review.games[0]!.turns.length);
  });

  test('a stored gammon keeps its win type; a resume without the bot keeps the seat engine for the next save', async () => {
    const { game, saves } = await afterTwoTurns();
    const { input } = await savedAndRead(game, saves);
    const { review, evals } = { review: { ...input.review, games: [{ ...input.review.games[0]!, winner: Side.Bottom, pointsWon: 2 }] }, evals: input.evals };
    const read = readMatchDocument(JSON.parse(JSON.stringify(buildMatchDocument({ ...input, review, evals, id: 'match-1' }))));
    const made = gameWith();
    made.game.resume('match-1', read, []);
    expect(made.game.result).toMatchObject({ winType: WinType.Gammon, points: 2 });
    expect(made.game.headline).toBe('Bottom win a gammon (2)'.replace('Bottom', 'You'));
    expect(made.game.opponentMode).toBe(OpponentMode.TwoPlayer);
    expect(made.game.errorLine).toBe('Greedy is not among the running bots — resumed with both seats yours. Start it and reopen the match to play on against it.');
    await made.game.close();
    expect(made.saves.at(-1)?.seats?.[1]).toEqual({ name: 'Greedy', engine_id: 7, sort_order: 1 });
  });

  test('a played turn is saved 800 ms after it, not sooner', async () => {
    // The bot rolls and then thinks on, so that the local turn is the last change.
    const { game, saves } = gameWith({ dice: [[3, 1], [5, 2]], botMove: () => new Promise(() => {}) });
    game.startMatch({ matchLength: 3, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle(0);
    await playLocal(game);
    await settle(799);
    expect(saves).toHaveLength(0);
    await settle(1);
    expect(saves).toHaveLength(1);
    expect(saves[0]!.review.games[0]!.turns).toHaveLength(1);
  });

  test('a new match with only the opening roll done is not saved', async () => {
    const { game, saves } = gameWith({ dice: [[3, 1]] });
    game.startMatch({ matchLength: 3, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await settle();
    expect(await game.close()).toBeNull();
    expect(saves).toHaveLength(0);
  });
});
