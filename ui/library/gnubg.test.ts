// Match texts against GNU Backgammon: gnubg plays itself a few matches with fixed seeds; its
// match texts must read in to exactly what gnubg recorded and write out again as gnubg wrote
// them; and the texts our writer makes, with our own notation, must import into gnubg and
// come back through gnubg's export to the same games.

import { readFileSync } from 'node:fs';
import { beforeAll, describe, expect, test } from 'vitest';
import {
  type MatchReview,
  type ParsedMatch,
  type PlayMove,
  CubeOwner,
  Side,
  TurnAction,
  formatPlayNotation,
  positionToIds,
  replayMatchText,
} from '../game';
import { gnubgForComparison } from '../game/testing/gnubg';
import { exportMatchText, formatMatchText, parseMatchText } from './matchText';
import { buildMatchDocument } from './matchDocument';
import { readMatchDocument } from './matchDocumentReader';
import { MatchSource } from './matchSource';
import { type GnubgMatch, type GnubgRecordGame, runGnubgMatches } from './testing/gnubg';
import { readMatchImport } from '../review/matchImport';

const SELF_PLAY = [
  { seed: 11, length: 5, names: ['Alice', 'Bob'] as [string, string] },
  { seed: 12, length: 7, names: ['Carol', 'Dave'] as [string, string] },
  { seed: 2027, length: 3, names: ['Erin', 'Frank'] as [string, string] },
];

/** gnubg's text without its comment header, trailing spaces and closing blank lines. */
function normalised(text: string): string {
  const lines = text
    .split('\n')
    .filter((line) => !line.startsWith(';'))
    .map((line) => line.trimEnd());
  while (lines[0] === '') lines.shift();
  while (lines[lines.length - 1] === '') lines.pop();
  return `${lines.join('\n')}\n`;
}

const ACTIONS: Readonly<Record<string, TurnAction>> = { move: TurnAction.Normal, double: TurnAction.Double, take: TurnAction.Take, drop: TurnAction.Drop };

/** What gnubg recorded of a game, in the parsed match's terms. */
function recordedGame(game: GnubgRecordGame) {
  return {
    scores: [game.info['score-X'], game.info['score-O']],
    winner: game.info.winner === null ? undefined : game.info.winner === 'X' ? 0 : 1,
    pointsWon: game.info.winner === null ? undefined : game.info['points-won'],
    turns: game.game
      .filter((turn) => turn.action in ACTIONS)
      .map((turn) => ({
        player: turn.player === 'X' ? 0 : 1,
        dice: turn.dice ?? [0],
        action: ACTIONS[turn.action],
        moves: (turn.move ?? []).map(([from, to]) => [from, to]),
      })),
  };
}

function parsedGames(parsed: ParsedMatch) {
  return parsed.games.map((game) => ({
    scores: [game.score1Before, game.score2Before],
    winner: game.winnerPlayer,
    pointsWon: game.pointsWon,
    turns: game.turns.map((turn) => ({
      player: turn.player,
      dice: turn.die2 === undefined ? [turn.die1] : [turn.die1, turn.die2],
      action: turn.action,
      moves: turn.moves.map((move) => [move.from, move.to]),
    })),
  }));
}

/** A play's moves in the board's slot numbering, as the move generator gives them. */
function playMoves(side: Side, moves: readonly { from: number; to: number }[]): PlayMove[] {
  const slot = (point: number) => (side === Side.Bottom || point === 0 || point === 25 ? point : 25 - point);
  return moves.map((move) => ({ from: slot(move.from), to: slot(move.to), die: move.from - move.to }));
}

/** The match as the program would hold it after play: every play written in our notation. */
function ourReview(parsed: ParsedMatch): MatchReview {
  const { review, refused } = replayMatchText(parsed);
  expect(refused).toEqual([]);
  review.games.forEach((game, g) =>
    game.turns.forEach((turn, t) => {
      const moves = parsed.games[g]!.turns[t]!.moves;
      if (turn.action === TurnAction.Normal && moves.length > 0) {
        turn.notation = formatPlayNotation(turn.positionBefore.points, turn.player, { moves: playMoves(turn.player, moves) });
      }
    }),
  );
  return review;
}

/** Every turn's dice, action and the position it leaves. */
function turnsOf(review: MatchReview) {
  return review.games.map((game) => ({
    gameNumber: game.gameNumber,
    winner: game.winner,
    pointsWon: game.pointsWon,
    turns: game.turns.map((turn) => ({
      player: turn.player,
      dice: [turn.die1, turn.die2],
      action: turn.action,
      cube: turn.cubeValue,
      after: positionToIds(turn.positionAfter),
    })),
  }));
}

const available = gnubgForComparison();

const head = (length: number) => [` ${length} point match`, '', ' Game 1', ' Ann : 0                        Bob : 0'];

/**
 * Games that end where a side gave up, in the shapes other programs write them: a last roll with
 * nothing played (Bob closed out; Bob, or Ann, leaving a roll they could play), the loser's
 * "Losses" beside or under the winner's line; an answer to a double and "Losses" on one line;
 * every ending gnubg writes (a take by either side given up after by either side, a double given
 * up instead of answered, a drop by either side, a resignation); and a game given up before its
 * first roll.
 */
const GIVEN_UP: [string, string[]][] = [
  [
    'a closed-out roll, then Losses',
    [...head(1), '  1) 31: 8/5 6/5                 64: 24/18 13/9', '  2) 62: 13/7* 13/11             66:', '                                  Losses 1 point', '      Wins 1 point and the match'],
  ],
  [
    'a roll that could be played, then Losses and Wins on one line',
    [...head(1), '  1) 31: 8/5 6/5                 64: 24/18 13/9', '  2) 62: 24/18 13/11             61:', '  3)  Wins 1 point and the match  Losses 1 point'],
  ],
  [
    "the bottom player's roll left with question marks",
    [...head(3), '  1) 31: 8/5 6/5                 64: 24/18 13/9', '  2) 52: ????                     Wins 3 points'],
  ],
  [
    'a take and Losses on one line, the result beside it',
    [...head(2), '  1) 31: 8/5 6/5                 64: 24/18 13/9', '  2) 62: 24/18 13/11              Doubles => 2', '  3)  Takes  Losses 1 point       Wins 2 points'],
  ],
  [
    'a take and Losses on one line, the result under it',
    [...head(2), '  1) 31: 8/5 6/5                 64: 24/18 13/9', '  2)  Doubles => 2                Takes  Losses 1 point', '      Wins 2 points'],
  ],
  [
    "the bottom player's take, the doubler's Losses beside it",
    [...head(2), '  1) 31: 8/5 6/5                  Doubles => 2', '  2)  Takes                       Losses 1 point', '      Wins 2 points'],
  ],
  [
    "the bottom player's take given up after, and games after it",
    [
      ...head(3),
      '  1) 31: 8/5 6/5                  Doubles => 2',
      '  2)  Takes'.padEnd(33),
      '      Wins 2 points',
      '',
      ' Game 2',
      ' Ann : 2                        Bob : 0',
      '  1) 64: 24/18 13/9              Doubles => 2',
      '  2)  Drops                       Wins 1 point',
      '',
      ' Game 3',
      ' Ann : 2                        Bob : 1',
      '  1) 52: 13/8 13/11              Doubles => 2',
      '  2)  Takes                       Losses 1 point',
      '      Wins 2 points and the match',
    ],
  ],
  // Endings as gnubg writes them.
  [
    "the bottom player's take, then the doubler gives up",
    [...head(2), '  1) 31: 8/5 6/5                  Doubles => 2', '  2)  Takes'.padEnd(33), '      Wins 2 points'],
  ],
  ["the bottom player's take, then the taker gives up", [...head(2), '  1) 31: 8/5 6/5                  Doubles => 2', '  2)  Takes                       Wins 2 points']],
  [
    "the top player's take, then the doubler gives up",
    [...head(2), '  1) 31: 8/5 6/5                 64: 24/18 13/9', '  2)  Doubles => 2                Takes', '                                  Wins 2 points'],
  ],
  [
    "the top player's take, then the taker gives up",
    [...head(2), '  1) 31: 8/5 6/5                 64: 24/18 13/9', '  2)  Doubles => 2                Takes', '      Wins 2 points'],
  ],
  ['a double, given up instead of answered', [...head(2), '  1) 31: 8/5 6/5                  Doubles => 2', '                                  Wins 2 points']],
  ["the bottom player's drop", [' 0 point match', ...head(1).slice(1), '  1) 31: 8/5 6/5                  Doubles => 2', '  2)  Drops                       Wins 1 point']],
  [
    "the top player's drop",
    [' 0 point match', ...head(1).slice(1), '  1) 31: 8/5 6/5                 64: 24/18 13/9', '  2)  Doubles => 2                Drops', '      Wins 1 point'],
  ],
  ['a resignation before a roll', [...head(1), '  1) 31: 8/5 6/5'.padEnd(33), '      Wins 1 point']],
  [
    'a game given up before its first roll',
    [...head(2), '  1) 31: 8/5 6/5                 64: 24/18 13/9', '  2)  Doubles => 2                Drops', '      Wins 1 point', '', ' Game 2', ' Ann : 1                        Bob : 0', '  1)                              Losses 1 point', '      Wins 1 point'],
  ],
];

/** gnubg's turns of a game as player, action and dice; a roll it records unplayed ("set") is a roll. */
function recordedTurns(game: GnubgRecordGame): string[] {
  return game.game
    .filter((turn) => turn.action in ACTIONS || turn.action === 'set')
    .map((turn) => `${turn.player === 'X' ? 0 : 1} ${ACTIONS[turn.action] ?? TurnAction.Normal} ${(turn.dice ?? []).join('')}`);
}

function reviewTurns(review: MatchReview): string[][] {
  return review.games.map((game) => game.turns.map((turn) => `${turn.player === Side.Bottom ? 0 : 1} ${turn.action} ${turn.die1 > 0 ? `${turn.die1}${turn.die2}` : ''}`));
}

describe.skipIf(!available)('match texts and GNU Backgammon', () => {
  let played: GnubgMatch[];

  beforeAll(async () => {
    played = await runGnubgMatches(SELF_PLAY);
  }, 120_000);

  test('the self-play corpus has cube actions and more than one game', () => {
    const actions = new Set(played.flatMap((match) => match.record.games.flatMap((game) => game.game.map((turn) => turn.action))));
    expect([...actions]).toEqual(expect.arrayContaining(['move', 'double', 'take']));
    expect(played.some((match) => match.record.games.length > 1)).toBe(true);
  });

  test("gnubg's own match texts read in to what gnubg recorded, and write out as gnubg wrote them", () => {
    for (const match of played) {
      const parsed = parseMatchText(match.text);
      expect(parsed.matchLength).toBe(match.record['match-info']['match-length']);
      expect([parsed.player1, parsed.player2]).toEqual(SELF_PLAY[played.indexOf(match)]!.names);
      expect(parsedGames(parsed)).toEqual(match.record.games.map(recordedGame));
      expect(replayMatchText(parsed).refused).toEqual([]);
      expect(formatMatchText(parsed)).toBe(normalised(match.text));
    }
  });

  test('our match texts, in our notation, import into gnubg and come back to the same games', async () => {
    const reviews = played.map((match) => ourReview(parseMatchText(match.text)));
    const texts = reviews.map(exportMatchText);
    const imported = await runGnubgMatches(texts.map((text) => ({ text })));
    imported.forEach((match, index) => {
      const back = parseMatchText(match.text);
      // gnubg splits a play into single-die steps of its own choosing: the positions below
      // are what must agree, not the steps.
      const withoutMoves = (games: readonly { turns: readonly { moves: unknown }[] }[]) =>
        games.map((game) => ({ ...game, turns: game.turns.map(({ moves: _, ...turn }) => turn) }));
      expect(withoutMoves(parsedGames(back))).toEqual(withoutMoves(played[index]!.record.games.map(recordedGame)));
      const { review, refused } = replayMatchText(back);
      expect(refused).toEqual([]);
      expect(turnsOf(review)).toEqual(turnsOf(reviews[index]!));
      expect([review.player1, review.player2]).toEqual([reviews[index]!.player1, reviews[index]!.player2]);
    });
  }, 120_000);

  test('games given up read as gnubg reads them, and what we write of them gnubg reads the same', async () => {
    const texts = GIVEN_UP.map(([, lines]) => `${lines.join('\n')}\n`);
    const imports = texts.map((text, index) => {
      const read = readMatchImport(text, GIVEN_UP[index]![0]);
      if (!read.ok) throw new Error(read.message);
      expect(read.finished, GIVEN_UP[index]![0]).toBe(true);
      return read;
    });
    const answers = await runGnubgMatches([...texts, ...imports.map((read) => exportMatchText(read.review))].map((text) => ({ text })));
    GIVEN_UP.forEach(([name], index) => {
      const original = answers[index]!.record.games;
      expect(reviewTurns(imports[index]!.review), name).toEqual(original.map(recordedTurns));
      // gnubg gives a game without turns no result; every other result is the file's.
      const results = (games: readonly { winner: string | null; points: number }[]) => games.filter((game) => game.winner !== null);
      expect(
        results(imports[index]!.review.games.filter((game) => game.turns.length > 0).map((game) => ({ winner: game.winner === Side.Bottom ? 'X' : 'O', points: game.pointsWon }))),
        name,
      ).toEqual(results(original.map((game) => ({ winner: game.info.winner, points: game.info['points-won'] }))));
      expect(answers[GIVEN_UP.length + index]!.record.games, name).toEqual(original);
    });
  }, 120_000);

  // Money games GNU Backgammon played with `set beavers`: Bob doubles and Ann beavers to 4 (then
  // doubles to 8, dropped: 4 points); in the other, Bob raccoons the beaver to 8 (Ann doubles to
  // 16, dropped: 8 points). Neither is followed by a take.
  test.each([
    ['beaver.mat', 4, 4],
    ['raccoon.mat', 8, 8],
  ])('%s: the beaver is a take at the value it names, and gnubg reads our export back alike', async (file, cube, points) => {
    const text = readFileSync(new URL(`./testing/${file}`, import.meta.url), 'utf8');
    const parsed = parseMatchText(text);
    expect(formatMatchText(parsed)).toBe(normalised(text));
    const { review, refused } = replayMatchText(parsed);
    expect(refused).toEqual([]);
    const turns = review.games[0]!.turns;
    const take = turns.findIndex((turn) => turn.action === TurnAction.Take);
    expect(turns[take - 1]).toMatchObject({ action: TurnAction.Double, player: Side.Top, cubeValue: 2 });
    expect(turns[take]).toMatchObject({ player: Side.Bottom, cubeValue: cube, cubeOwner: CubeOwner.Bottom });
    // Ann, owning the cube, is the one who may double it next.
    expect(turns[take + 1]?.positionBefore).toMatchObject({ cubeValue: cube, cubeOwner: CubeOwner.Bottom });
    expect([review.games[0]!.winner, review.games[0]!.pointsWon]).toEqual([Side.Bottom, points]);

    // Kept as a match document, it reads back with the beaver where it was.
    const doc = buildMatchDocument({ id: '0d6f3c1e-4b1a-4c55-9a40-5e8f0f2b7c11', review, evals: [], source: MatchSource.Imported });
    const stored = readMatchDocument(JSON.parse(JSON.stringify(doc))).review;
    expect(stored.games[0]!.turns[take]).toMatchObject({ cubeValue: cube, cubeOwner: CubeOwner.Bottom });
    expect(exportMatchText(stored)).toBe(exportMatchText(review));

    const [original, ours] = await runGnubgMatches([{ text }, { text: exportMatchText(ourReview(parsed)) }]);
    expect(ours!.record.games).toEqual(original!.record.games);
    expect(ours!.record.games[0]!.info['points-won']).toBe(points);
    expect(normalised(ours!.text)).toBe(normalised(original!.text));
  }, 120_000);
});
