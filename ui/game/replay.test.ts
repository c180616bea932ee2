import { afterEach, describe, expect, test, vi } from 'vitest';
import { CubeOwner, Side, Turn, checkersOnBoard, startPosition } from './board';
import { decodeMatchId, formatXgid, positionToIds } from './ids';
import { parsePlayNotation } from './notation';
import { ReplayBoard, arrowsForTurn, chainedNotation, movePreview, replayMatchText } from './replay';
import { setDoubleOffered } from './rules';
import { boardOf } from './testing/boards';
import { type ParsedGame, type ParsedMatch, type ParsedTurn, TurnAction } from './turns';

const roll = (player: 0 | 1, die1: number, die2: number, notation: string): ParsedTurn => ({
  player,
  die1,
  die2,
  action: TurnAction.Normal,
  moves: parsePlayNotation(notation),
  notation,
});
const cube = (player: 0 | 1, action: TurnAction, cubeValue?: number): ParsedTurn => ({
  player,
  die1: 0,
  action,
  moves: [],
  ...(cubeValue === undefined ? {} : { cubeValue }),
});
const game = (gameNumber: number, score1Before: number, score2Before: number, turns: ParsedTurn[]): ParsedGame => ({
  gameNumber,
  score1Before,
  score2Before,
  turns,
});

// A match to 3 as a match text states it: a hit, an entry, a double and a take, then a drop.
const FIXTURE: ParsedMatch = {
  matchLength: 3,
  player1: 'Ann',
  player2: 'Bob',
  games: [
    {
      ...game(1, 0, 0, [
        roll(0, 3, 1, '8/5 6/5'),
        roll(1, 4, 2, '8/4 6/4'),
        roll(0, 6, 4, '24/18 13/9'),
        roll(1, 6, 6, '13/7*(2) 8/2(2)'),
        roll(0, 5, 2, 'bar/20 13/11'),
        cube(1, TurnAction.Double),
        cube(0, TurnAction.Take),
        roll(1, 2, 1, '24/23 6/4'),
      ]),
      winnerPlayer: 1,
      pointsWon: 2,
    },
    { ...game(2, 0, 2, [roll(0, 6, 5, '24/13'), cube(1, TurnAction.Double), cube(0, TurnAction.Drop)]), winnerPlayer: 1, pointsWon: 1 },
  ],
};

describe('the replay board', () => {
  test('moves in player-relative numbering: Top’s point 18 is slot 7', () => {
    const board = new ReplayBoard();
    board.initStartingPosition();
    for (const move of parsePlayNotation('8/5 6/5')) board.applyMove(move.from, move.to, 0);
    expect(board.applyMove(24, 18, 1)).toEqual({ ok: true, fromSlot: 1, toSlot: 7, fromBar: false, toOff: false, isHit: false });
    expect(board.toPoints()[7]).toEqual({ owner: Side.Top, count: 1 });
    expect(board.toPoints()[5]).toEqual({ owner: Side.Bottom, count: 2 });
  });

  test('a move from an empty point takes the checker further from home along its line', () => {
    const board = new ReplayBoard();
    board.loadPoints(boardOf({ 13: 1 }, { 1: 1 }));
    // 9/5 written for a checker still on 13: the search looks at 13 (9 + 4).
    expect(board.applyMove(9, 5, 0)).toMatchObject({ ok: true, fromSlot: 13, toSlot: 5 });
    expect(board.toPoints()).toEqual(boardOf({ 5: 1 }, { 1: 1 }));
  });

  test('cube: a double without a value doubles, a take by player 1 gives Top the cube', () => {
    const { review } = replayMatchText({
      matchLength: 0,
      games: [game(1, 0, 0, [cube(0, TurnAction.Double), cube(1, TurnAction.Take), cube(1, TurnAction.Double, 8)])],
    });
    const turns = review.games[0]!.turns;
    expect(turns.map((turn) => [turn.cubeValue, turn.cubeOwner])).toEqual([
      [2, CubeOwner.Center],
      [2, CubeOwner.Top],
      [8, CubeOwner.Top],
    ]);
  });

  test.each([
    { name: 'a checker from an empty point', move: [20, 15, 0], reason: 'the bottom player has no checker to move from point 20' },
    { name: 'a checker from an empty bar', move: [25, 22, 1], reason: 'the top player has no checker on the bar' },
    { name: 'a move onto two opposing checkers', move: [24, 19, 1], reason: 'point 19 is held by the other side' },
    { name: 'a move backwards', move: [5, 9, 0], reason: '5/9 is not a move' },
    { name: 'a point off the board', move: [31, 25, 0], reason: '31/25 is not a move' },
  ])('refuses $name and changes nothing', ({ move, reason }) => {
    const board = new ReplayBoard();
    board.initStartingPosition();
    const [from, to, player] = move as [number, number, 0 | 1];
    expect(board.applyMove(from, to, player)).toEqual({ ok: false, reason });
    expect(board.toPoints()).toEqual(startPosition().points);
  });
});

describe('replaying a match', () => {
  test('the fixture match: positions follow one another and the cube and hits are where the text puts them', () => {
    const { review, refused } = replayMatchText(FIXTURE);
    expect(refused).toEqual([]);
    expect(review).toMatchObject({ matchLength: 3, player1: 'Ann', player2: 'Bob' });
    const [first, second] = review.games;
    expect(first).toMatchObject({ gameNumber: 1, winner: Side.Top, pointsWon: 2 });
    expect(second).toMatchObject({ gameNumber: 2, winner: Side.Top, pointsWon: 1 });
    const turns = first!.turns;
    expect(turns[0]!.positionBefore.points).toEqual(startPosition().points);
    for (let k = 1; k < turns.length; k++) expect(turns[k]!.positionBefore.points).toEqual(turns[k - 1]!.positionAfter.points);
    for (const turn of turns) {
      expect(checkersOnBoard(turn.positionAfter.points, Side.Bottom)).toBe(15);
      expect(checkersOnBoard(turn.positionAfter.points, Side.Top)).toBe(15);
    }
    // Top's 6-6 hit the checker Bottom left on 18; Bottom entered on 20.
    expect(turns[3]!.positionAfter.points[25]).toEqual({ owner: Side.Bottom, count: 1 });
    expect(turns[3]!.positionAfter.points[18]).toEqual({ owner: Side.Top, count: 2 });
    expect(turns[4]!.positionAfter.points[20]).toEqual({ owner: Side.Bottom, count: 1 });
    expect(turns[6]).toMatchObject({ player: Side.Bottom, action: TurnAction.Take, cubeValue: 2, cubeOwner: CubeOwner.Bottom });
    expect(turns[7]!.positionBefore).toMatchObject({ cubeValue: 2, cubeOwner: CubeOwner.Bottom, turn: 'top' });
    expect(turns[1]).toMatchObject({ player: Side.Top, die1: 4, die2: 2, notation: '8/4 6/4' });
    expect(turns[1]!.positionBefore.dice).toEqual({ die1: 4, die2: 2, needsToRoll: false, movesCompleted: false });
    expect(turns[1]!.positionAfter.dice.movesCompleted).toBe(true);
    // Game 2 starts at 0-2 in a match to 3: Top is one short, so it is the Crawford game.
    expect(second!.turns[0]!.positionBefore).toMatchObject({ bottomScore: 0, topScore: 2, crawford: true });
    expect(first!.turns[0]!.positionBefore.crawford).toBe(false);
  });

  test('only the first game a side starts one point short is the Crawford game', () => {
    const { review } = replayMatchText({
      matchLength: 5,
      games: [game(1, 0, 0, [roll(0, 3, 1, '8/5 6/5')]), game(2, 4, 2, [roll(0, 3, 1, '8/5 6/5')]), game(3, 4, 3, [roll(0, 3, 1, '8/5 6/5')])],
    });
    expect(review.games.map((g) => g.turns[0]!.positionBefore.crawford)).toEqual([false, true, false]);
  });

  test('a damaged game is refused with the game and turn named; the other games are kept', () => {
    const damaged: ParsedMatch = {
      ...FIXTURE,
      games: [FIXTURE.games[0]!, game(2, 0, 2, [roll(0, 6, 5, '24/13'), roll(1, 4, 3, '6/2 6/3'), roll(0, 3, 3, '23/20')])],
    };
    const { review, refused } = replayMatchText(damaged);
    expect(review.games.map((g) => g.gameNumber)).toEqual([1]);
    expect(refused).toEqual([
      {
        gameNumber: 2,
        turn: 3,
        message: 'Game 2 could not be replayed: at turn 3, the bottom player has no checker to move from point 23.',
      },
    ]);
    const badDice = replayMatchText({ matchLength: 0, games: [game(4, 0, 0, [roll(1, 9, 1, '')])] });
    expect(badDice.refused[0]!.message).toBe('Game 4 could not be replayed: at turn 1, the dice 9-1 are not dice.');
  });
});

describe('a move named from a point without the mover\'s checker', () => {
  // 9/5(2) for 4-4 from the start: nothing stands on 9; the checkers that could have come
  // there are on 13, which is what a file writing only a checker's last step would mean.
  const written: ParsedMatch = { matchLength: 0, games: [game(1, 0, 0, [roll(0, 4, 4, '9/5(2)'), roll(1, 3, 1, '8/5 6/5')])] };

  test('continues the checker behind it, and is written again as played so that the stored turn holds up', () => {
    const { review, refused } = replayMatchText(written);
    expect(refused).toEqual([]);
    const [first, second] = review.games[0]!.turns;
    expect(first!.notation).toBe('13/5(2)');
    expect(first!.positionAfter.points[13]).toEqual({ owner: Side.Bottom, count: 3 });
    expect(first!.positionAfter.points[5]).toEqual({ owner: Side.Bottom, count: 2 });
    expect(second!.notation).toBe('8/5 6/5');
    const stored = replayMatchText({ matchLength: 0, games: [game(1, 0, 0, [roll(0, 4, 4, first!.notation), roll(1, 3, 1, '8/5 6/5')])] });
    expect(stored.refused).toEqual([]);
    expect(stored.review.games[0]!.turns.map((turn) => turn.positionAfter)).toEqual(review.games[0]!.turns.map((turn) => turn.positionAfter));
  });

  test('is refused at its own turn when what the checkers behind make is no play of the roll', () => {
    // Four checkers from 13 to 5 is twice the pips of 4-4.
    const { refused } = replayMatchText({ matchLength: 0, games: [game(1, 0, 0, [roll(0, 4, 4, '9/5(4)'), roll(1, 3, 1, '8/5 6/5')])] });
    expect(refused).toEqual([{ gameNumber: 1, turn: 1, message: 'Game 1 could not be replayed: at turn 1, 9/5(4) is not a legal play of 4-4.' }]);
  });
});

describe('take and drop turns', () => {
  // Top doubles, Bottom takes; later Bottom redoubles to 4 and Top drops.
  const { review } = replayMatchText({
    matchLength: 7,
    games: [
      game(1, 0, 0, [
        roll(0, 3, 1, '8/5 6/5'),
        cube(1, TurnAction.Double),
        cube(0, TurnAction.Take),
        roll(1, 4, 2, '8/4 6/4'),
        cube(0, TurnAction.Double),
        cube(1, TurnAction.Drop),
      ]),
    ],
  });
  const turns = review.games[0]!.turns;

  test.each([
    { name: 'a take of the first double', at: 2, doubler: Turn.Top, cubeValue: 1, cubeOwner: CubeOwner.Center, xgid: ':0:0:-1:D:' },
    { name: 'a drop of a redouble to 4', at: 5, doubler: Turn.Bottom, cubeValue: 2, cubeOwner: CubeOwner.Bottom, xgid: ':1:1:1:D:' },
  ])('$name is shown at the doubler\'s position with the double offered', ({ at, doubler, cubeValue, cubeOwner, xgid }) => {
    const answer = turns[at]!;
    const double = turns[at - 1]!;
    expect(answer.positionBefore).toMatchObject({ turn: doubler, cubeValue, cubeOwner, dice: { die1: 0, die2: 0, isDoubleOffered: true } });
    expect(answer.positionBefore.points).toEqual(double.positionBefore.points);
    const { matchId } = positionToIds(answer.positionBefore);
    expect(decodeMatchId(matchId)).toMatchObject({ doubleOffered: true, turn: doubler, cubeValue, cubeOwner });
    expect(formatXgid(answer.positionBefore)).toContain(xgid);
    // Without the offer it is the double's own position, where the answer's grade is kept.
    expect(positionToIds(setDoubleOffered(answer.positionBefore, false))).toEqual(positionToIds(double.positionBefore));
  });

  test('the take hands the cube over at its new value', () => {
    expect(turns[2]).toMatchObject({ cubeValue: 2, cubeOwner: CubeOwner.Bottom });
    expect(turns[2]!.positionAfter).toMatchObject({ cubeValue: 2, cubeOwner: CubeOwner.Bottom });
    expect(turns[3]!.positionBefore).toMatchObject({ turn: Turn.Top, cubeValue: 2, cubeOwner: CubeOwner.Bottom });
    expect(turns[5]).toMatchObject({ cubeValue: 4, cubeOwner: CubeOwner.Bottom });
  });
});

describe('arrows and chained notation', () => {
  afterEach(() => vi.restoreAllMocks());

  test('two checkers moving 13 to 9 give one arrow of two; bar and bear-off moves are marked', () => {
    const preview = movePreview(startPosition().points, Side.Bottom, '13/9(2)');
    expect(preview).toMatchObject({ ok: true, arrows: [{ from: 13, to: 9, fromBar: false, toOff: false, count: 2 }] });
    const top = movePreview(boardOf({}, { 0: 1, 23: 2 }), Side.Top, 'bar/22 2/off');
    expect(top).toMatchObject({
      ok: true,
      arrows: [
        { from: 0, to: 3, fromBar: true, toOff: false, count: 1 },
        { from: 23, to: 0, fromBar: false, toOff: true, count: 1 },
      ],
    });
    if (top.ok) expect(top.points).toEqual(boardOf({}, { 3: 1, 23: 1 }));
  });

  test('a turn whose notation cannot be played draws nothing and says why', () => {
    const { review } = replayMatchText(FIXTURE);
    const turn = review.games[0]!.turns[0]!;
    expect(arrowsForTurn(turn).arrows).toHaveLength(2);
    expect(arrowsForTurn({ ...turn, notation: '' })).toEqual({ arrows: [], failure: null });
    expect(arrowsForTurn({ ...turn, notation: '20/15' })).toEqual({
      arrows: [],
      failure: 'the bottom player has no checker to move from point 20',
    });
  });

  test.each([
    { name: 'an open board joins a checker’s moves', points: boardOf({ 24: 1 }, { 1: 1 }), notation: '24/20 20/16', chained: '24/16' },
    { name: 'a hit ends the chain', points: boardOf({ 24: 1 }, { 20: 1 }), notation: '24/20 20/16', chained: '24/20* 20/16' },
    { name: 'chains sort by start, then end', points: startPosition().points, notation: '6/5 13/7 8/5 7/6', chained: '13/6 8/5 6/5' },
    { name: 'a move that cannot be made gives nothing', points: startPosition().points, notation: '20/14', chained: '' },
  ])('chained notation: $name', ({ points, notation, chained }) => {
    expect(chainedNotation(points, Side.Bottom, notation)).toBe(chained);
  });
});
