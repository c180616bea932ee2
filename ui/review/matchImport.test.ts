import { describe, expect, it } from 'vitest';
import { readMatchImport } from './matchImport';

const score = (bottom: number, top: number) => ` Ann : ${bottom}                        Bob : ${top}`;
/** A game the bottom player wins at once: the top player drops its first double. */
const quickGame = (number: number, bottom: number, top: number) =>
  [` Game ${number}`, score(bottom, top), '  1)  Doubles => 2                Drops', '      Wins 1 point', ''].join('\n');

function read(text: string) {
  const read = readMatchImport(text, 'file.mat');
  if (!read.ok) throw new Error(read.message);
  return read;
}

describe('importing a match text', () => {
  it('imports two games both numbered 1, numbered by their order', () => {
    const imported = read(` 0 point match\n\n${quickGame(1, 0, 0)}\n${quickGame(1, 1, 0)}`);
    expect(imported.review.games.map((game) => game.gameNumber)).toEqual([1, 2]);
    expect(imported.notes).toEqual(['The file numbers game 2 as game 1; the games are numbered here in the order they come.']);
    expect(imported.finished).toBe(true);
  });

  it('refuses an illegal play at the turn where it stands, saying so once', () => {
    const illegal = [' Game 2', score(1, 0), '  1) 21: 13/9                    ', '      Wins 1 point', ''].join('\n');
    const imported = read(` 0 point match\n\n${quickGame(1, 0, 0)}\n${illegal}`);
    expect(imported.review.games).toHaveLength(1);
    expect(imported.notes).toEqual(['Game 2 could not be replayed: at turn 1, 13/9 is not a legal play of 2-1. It was left out.']);
    // Nor is a roll left unplayed before the game's last turn, though the game has a result: only
    // the last roll can be the one the game was given up after.
    const midGame = [' Game 2', score(1, 0), '  1) 31: 8/5 6/5                 64:', '  2) 52: 13/8 13/11', '      Wins 1 point', ''].join('\n');
    expect(read(` 0 point match\n\n${quickGame(1, 0, 0)}\n${midGame}`).notes).toEqual([
      'Game 2 could not be replayed: at turn 2, 6-4 can be played, but the turn moves nothing. It was left out.',
    ]);
    // A roll that could be played but moves nothing is no play either.
    const unplayed = [' Game 1', score(0, 0), '  1) 21:                         31: 8/5 6/5', ''].join('\n');
    expect(readMatchImport(unplayed, 'u.mat')).toEqual({
      ok: false,
      message: 'No games found in u.mat: Game 1 could not be replayed: at turn 1, 2-1 can be played, but the turn moves nothing.',
    });
  });

  it('says what an inconsistent file gets wrong, and never stores an unfinished match as finished', () => {
    const overLength = read(` 1 point match\n\n${quickGame(1, 0, 0)}\n${quickGame(2, 1, 0)}\n${quickGame(3, 2, 0)}`);
    expect(overLength.review.games).toHaveLength(3);
    expect(overLength.notes).toEqual(['The file gives a match to 1 point, but game 2 starts at 1–0, when the match was over.']);

    const jumps = read(` 0 point match\n\n${quickGame(1, 0, 0)}\n${quickGame(2, 4, 0)}`);
    expect(jumps.notes).toEqual(['Game 2 starts at 4–0, but game 1 ended at 1–0.']);

    const cutOff = read(` 3 point match\n\n${quickGame(1, 0, 0)}\n Game 2\n${score(1, 0)}\n  1) 31: 8/5 6/5                 42: 8/4 6/4\n`);
    expect(cutOff.finished).toBe(false);
    expect(cutOff.notes).toEqual(['Game 2 has no result: the file ends before it is over, so the match is stored as unfinished.']);

    const short = read(` 3 point match\n\n${quickGame(1, 0, 0)}`);
    expect([short.finished, short.notes]).toEqual([false, ['The match to 3 stands at 1–0 where the file ends, so it is stored as unfinished.']]);

    // Bob doubles to 2, Ann beavers to 4, and Bob gives up a backgammon: 12 points at that cube.
    const beavered = read(
      ` 0 point match\n\n Game 1\n${score(0, 0)}\n  1) 31: 8/5 6/5                  Doubles => 2\n  2)  Beavers => 4\n      Wins 12 points\n`,
    );
    expect([beavered.review.games[0]!.pointsWon, beavered.notes]).toEqual([12, []]);

    const turnForScore = read(` 0 point match\n\n${quickGame(1, 0, 0)}\n Game 2\n  1) 31: 8/5 6/5                 42: 8/4 6/4\n`);
    expect(turnForScore.review.games).toHaveLength(1);
    expect(turnForScore.notes).toEqual(['The game at line 8 has no score line after it, so it was left out.']);
  });
});
