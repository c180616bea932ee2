import { describe, expect, it } from 'vitest';
import { Side, TurnAction, idsToPosition, replayMatchText, startPosition } from '../game';
import { positionIdentifierText } from './identifierText';
import { exportMatchText, formatMatchText, parseMatchText } from './matchText';
import { SMALL_MATCH_TEXT, smallMatch } from './testing/fixtures';

const GAME_HEAD = ' 5 point match\n\n Game 3\n Alice : 1                      Bob : 2\n';

/** The turns the reader makes of one turn line, in a game of its own. */
function turnsOf(line: string) {
  const game = parseMatchText(`${GAME_HEAD}${line}\n`).games[0]!;
  return game.turns.map(({ player, die1, die2, action, cubeValue, notation, moves }) => ({
    player,
    die1,
    die2,
    action,
    cubeValue,
    notation,
    moves: moves.map((move) => `${move.from}/${move.to}${move.isHit ? '*' : ''}`),
  }));
}

const roll = (player: 0 | 1, die1: number, die2: number, notation: string, moves: string[] = []) => ({
  player,
  die1,
  die2,
  action: TurnAction.Normal,
  cubeValue: undefined,
  notation,
  moves,
});
const cube = (player: 0 | 1, action: TurnAction, cubeValue?: number) => ({
  player,
  die1: 0,
  die2: undefined,
  action,
  cubeValue,
  notation: undefined,
  moves: [],
});

describe('reading match texts', () => {
  it('reads the header, the games and their score lines, leniently', () => {
    const plain = ' 7 point match\n\n Game 1\n Alice, 1650 : 3                Bob : 2\n  1) 43: 24/20 13/10\n';
    const decorated = `\uFEFF; [Site "x"]\r\n# comment\r\n${plain.replaceAll('\n', '\r\n')}`;
    for (const text of [plain, decorated]) {
      const match = parseMatchText(text);
      expect(match).toMatchObject({ matchLength: 7, player1: 'Alice', player2: 'Bob' });
      expect(match.games).toHaveLength(1);
      expect(match.games[0]).toMatchObject({ gameNumber: 1, score1Before: 3, score2Before: 2 });
      expect(match.games[0]!.turns[0]).toMatchObject({ die1: 4, die2: 3, notation: '24/20 13/10' });
    }
    expect(parseMatchText(' 0 point match\n\n Game 1\n A : 0  B : 0\n').matchLength).toBe(0);
    expect(parseMatchText(' Game 1\n A : 0  B : 0\n').matchLength).toBe(0);
    expect(parseMatchText('GAME ?\n A : 0  B : 0\n').games[0]!.gameNumber).toBe(1);
    // A game without its score line is dropped; so is one whose score line lacks a second colon.
    expect(parseMatchText(' Game 1\n  1) 43: 24/20 13/10\n Game 2\n A : 1 B 2\n Game 3\n A : 1  B : 2\n').games.map((g) => g.gameNumber)).toEqual([3]);
    expect(parseMatchText('nothing here').games).toEqual([]);
  });

  it.each([
    ['two rolls, bottom then top', '  1) 43: 24/20 13/10             62: 24/18 13/11', [roll(0, 4, 3, '24/20 13/10', ['24/20', '13/10']), roll(1, 6, 2, '24/18 13/11', ['24/18', '13/11'])]],
    ['a top double alone in the right column', '  5)                             Doubles => 2', [cube(1, TurnAction.Double, 2)]],
    ['a bottom take alone in the left column', '  6)  Takes', [cube(0, TurnAction.Take)]],
    ['a drop with the result on its line', '  6)  Drops                       Wins 2 points', [cube(0, TurnAction.Drop)]],
    ['beavers and raccoons are doubles', '  7)  Beavers => 4                raccoons => 8', [cube(0, TurnAction.Double, 4), cube(1, TurnAction.Double, 8)]],
    ['a double without a value', '  7)  Doubles', [cube(0, TurnAction.Double)]],
    ['question marks after the dice', '  2) 31: ???                      44: 13/9(2) 6/2*(2)', [roll(0, 3, 1, ''), roll(1, 4, 4, '13/9(2) 6/2*(2)', ['13/9', '13/9', '6/2*', '6/2*'])]],
    ['a cannot-move remark', '  2) 66: Cannot Move', [roll(0, 6, 6, '')]],
    ['an illegal-play remark', '  2) 21: illegal play 24/21', [roll(0, 2, 1, '')]],
    ['a roll with no play', '  2) 11:                          52: 25/20*', [roll(0, 1, 1, ''), roll(1, 5, 2, '25/20*', ['25/20*'])]],
    ['a bear-off and the bar', '  9) 62: bar/19 6/off', [roll(0, 6, 2, 'bar/19 6/off', ['25/19', '6/0'])]],
    ['words that are no entry', '  9)  Resigns                     Cannot move', []],
  ])('%s', (_, line, expected) => {
    expect(turnsOf(line)).toEqual(expected);
  });

  it('reads results into the game, from their own lines or after a roll', () => {
    const results = (lines: string) => {
      const game = parseMatchText(`${GAME_HEAD}${lines}\n`).games[0]!;
      return [game.winnerPlayer, game.pointsWon];
    };
    expect(results('  1) 43: 24/20 13/10\n                                  Wins 4 points')).toEqual([1, 4]);
    expect(results('  1) 43: 24/20 13/10\n      Wins 1 point')).toEqual([0, 1]);
    expect(results('  6)  Drops                       Wins 2 points')).toEqual([1, 2]);
    expect(results('  1) 21: 2/off 1/off Wins 3 points')).toEqual([0, 3]);
    expect(turnsOf('  1) 21: 2/off 1/off Wins 3 points')[0]!.notation).toBe('2/off 1/off');
    expect(results('      Wins the game')).toEqual([undefined, undefined]);
  });
});

describe('writing match texts', () => {
  it('writes the small match byte for byte, with the columns the format fixes', () => {
    const text = exportMatchText(smallMatch());
    expect(text).toBe(SMALL_MATCH_TEXT);
    const lines = text.split('\n');
    expect(lines.find((line) => line.includes('64:'))!.indexOf('64:')).toBe(33);
    expect(lines.find((line) => line.includes('Drops'))!.indexOf('Wins')).toBe(34);
    expect(lines.find((line) => line.includes('Bob : 2'))!.indexOf('Bob')).toBe(32);
    expect(text.endsWith('Wins 1 point\n')).toBe(true);
  });

  it('leaves out free-edit turns, and names missing players', () => {
    const review = smallMatch();
    delete review.player1;
    review.games[1]!.turns[0]!.illegalEdit = true;
    const text = exportMatchText(review);
    expect(text).toContain(' Player 1 : 0');
    expect(text).not.toContain('31: 8/5 6/5');
    expect(formatMatchText({ matchLength: 0, games: [{ gameNumber: 1, score1Before: 0, score2Before: 0, turns: [{ player: 1, die1: 0, action: TurnAction.Double, moves: [] }] }] })).toBe(
      ' 0 point match\n\n Game 1\n Player 1 : 0                   Player 2 : 0\n  1)                              Doubles => 2\n',
    );
  });

  it('exports and re-imports to the same players, scores, rolls, notations and cube actions', () => {
    const review = smallMatch();
    const again = replayMatchText(parseMatchText(exportMatchText(review))).review;
    const shape = (r: typeof review) => ({
      players: [r.player1, r.player2, r.matchLength],
      games: r.games.map((game) => ({
        winner: game.winner,
        points: game.pointsWon,
        turns: game.turns.map((turn) => [turn.player, turn.die1, turn.die2, turn.action, turn.notation, turn.cubeValue, turn.positionBefore.bottomScore, turn.positionBefore.topScore]),
      })),
    });
    expect(shape(again)).toEqual(shape(review));
    expect(again.games[1]!.winner).toBe(Side.Bottom);
  });
});

describe('the identifier text', () => {
  it('names the position by both identifiers and by its XGID, with one XGID= prefix', () => {
    const position = idsToPosition('4HPwATDgc/ABMA', 'cAkAAAAAAAAA');
    const text = positionIdentifierText(position);
    expect(text).toMatch(/^GNU Backgammon ID: 4HPwATDgc\/ABMA:cAkAAAAAAAAA\r\nXGID=[^\r\n]+\r\n$/);
    expect(text.match(/XGID=/g)).toHaveLength(1);
    expect(positionIdentifierText(startPosition())).toContain('XGID=-b----E-C---eE---c-e----B-:');
  });
});
