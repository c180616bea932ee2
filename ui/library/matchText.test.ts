import { describe, expect, it } from 'vitest';
import { Side, TurnAction, idsToPosition, replayMatchText, startPosition } from '../game';
import { positionIdentifierText } from './identifierText';
import { exportMatchText, formatMatchText, parseMatchText } from './matchText';
import { buildMatchDocument } from './matchDocument';
import { readMatchDocument } from './matchDocumentReader';
import { MatchSource } from './matchSource';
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
    // A game without its score line is dropped, so is one whose score line lacks a second colon,
    // and the game that is left is the file's first.
    const dropped = parseMatchText(' Game 1\n  1) 43: 24/20 13/10\n Game 2\n A : 1 B 2\n Game 3\n A : 1  B : 2\n');
    expect(dropped.games.map((g) => [g.gameNumber, g.score1Before])).toEqual([[1, 1]]);
    expect(dropped.problems).toEqual([
      'The game at line 1 has no score line after it, so it was left out.',
      'The game at line 3 has no score line after it, so it was left out.',
      'The file numbers game 1 as game 3; the games are numbered here in the order they come.',
    ]);
    expect(parseMatchText('nothing here').games).toEqual([]);
  });

  it('numbers games by their order in the file, and says where the file numbers them otherwise', () => {
    const twice = parseMatchText(' 0 point match\n\n Game 1\n A : 0  B : 0\n  1) 43: 24/20 13/10\n\n Game 1\n A : 0  B : 1\n  1) 31: 8/5 6/5\n');
    expect(twice.games.map((g) => [g.gameNumber, g.score2Before, g.turns.length])).toEqual([[1, 0, 1], [2, 1, 1]]);
    expect(twice.problems).toEqual(['The file numbers game 2 as game 1; the games are numbered here in the order they come.']);
    expect(parseMatchText(' Game 1\n A : 0  B : 0\n Game 2\n A : 0  B : 1\n').problems).toEqual([]);
  });

  it('takes no turn line for a score line', () => {
    const match = parseMatchText(' Game 1\n A : 0  B : 0\n Game 2\n  1) 43: 24/20 13/10             62: 24/18 13/11\n');
    expect(match.games).toHaveLength(1);
    expect(match.problems).toEqual(['The game at line 3 has no score line after it, so it was left out.']);
  });

  it.each([
    ['two rolls, bottom then top', '  1) 43: 24/20 13/10             62: 24/18 13/11', [roll(0, 4, 3, '24/20 13/10', ['24/20', '13/10']), roll(1, 6, 2, '24/18 13/11', ['24/18', '13/11'])]],
    ['a top double alone in the right column', '  5)                             Doubles => 2', [cube(1, TurnAction.Double, 2)]],
    ['a bottom take alone in the left column', '  6)  Takes', [cube(0, TurnAction.Take)]],
    ['a drop with the result on its line', '  6)  Drops                       Wins 2 points', [cube(0, TurnAction.Drop)]],
    ['a beaver takes the double at twice its value', '  7)  Doubles => 2                Beavers => 4', [cube(0, TurnAction.Double, 2), cube(1, TurnAction.Take, 4)]],
    ['a raccoon doubles the beaver again', '  7)  Doubles => 4                Beavers => 8\n  8)  Raccoons => 16', [cube(0, TurnAction.Double, 4), cube(1, TurnAction.Take, 16)]],
    ['a beaver that answers no double is read as a double, and the next as its beaver', '  7)  Beavers => 4                raccoons', [cube(0, TurnAction.Double, 4), cube(1, TurnAction.Take, 8)]],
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
    const endsMatch = (lines: string) => parseMatchText(`${GAME_HEAD}${lines}\n`).games[0]!.endsMatch;
    expect(endsMatch('      Wins 5 point and the match')).toBe(true);
    expect(endsMatch('  1) 21: 2/off 1/off  Wins 1 point   and  the  match')).toBe(true);
    expect(endsMatch('      Wins 2 points and the next game')).toBeUndefined();
  });
});

/** The fastest time per read of `text`, in batches long enough for the clock to measure. */
function readTime(text: string): number {
  let best = Infinity;
  for (let batch = 0; batch < 5; batch++) {
    let reads = 0;
    const start = performance.now();
    let took = 0;
    while (took < 20) {
      parseMatchText(text);
      reads++;
      took = performance.now() - start;
    }
    best = Math.min(best, took / reads);
  }
  return best;
}

describe('reading hostile lines', () => {
  const blanks = (n: number) => ' '.repeat(n);
  // Each line holds one long run where a backtracking pattern would try every start in it.
  const shapes: [string, (n: number) => string][] = [
    ['blanks inside a player name', (n) => ` Game 1\n A${blanks(n)}B : 1                 C : 2\n`],
    ['blanks before a comma in a name', (n) => ` Game 1\n A${blanks(n)},${blanks(n)}x : 1      C${blanks(n)}, 1.${blanks(n)}: 2\n`],
    ['a rating without its comma', (n) => ` Game 1\n A ${'1'.repeat(n)} : 1  C ${'2.'.repeat(n)} : 2\n`],
    ['blanks in a win that names no points', (n) => `${GAME_HEAD}  1) 43: 24/20 wins${blanks(n)}${'3'.repeat(n)}${blanks(n)}x\n`],
    ['wins over and over', (n) => `${GAME_HEAD}  1)  ${'wins 1 '.repeat(n / 4)}\n`],
    ['a double with blanks after its arrow', (n) => `${GAME_HEAD}  1)  Doubles ${'=>'.repeat(n / 2)}${blanks(n)}x\n`],
    ['a header padded with blanks', (n) => `${blanks(n)}7${blanks(n)}point${blanks(n)}x\n Game 1\n A : 1  B : 2\n`],
    ['a game line padded with blanks', (n) => ` Game${blanks(n)}x\n A : 1  B : 2\n`],
    ['a notation of open brackets', (n) => `${GAME_HEAD}  1) 43: 24/20${'('.repeat(n)}1 13/9${'(1'.repeat(n / 2)}\n`],
  ];
  it.each(shapes)('reads %s in time linear in its length', (_, make) => {
    const small = make(4_000);
    const large = make(64_000);
    expect(() => parseMatchText(large)).not.toThrow();
    // Sixteen times the text: a linear reader takes about sixteen times as long, a quadratic
    // one 256 times; the bound leaves room for a busy machine.
    expect(readTime(large) / readTime(small)).toBeLessThan(64);
  });

  it('still reads the names and scores around long runs', () => {
    const game = parseMatchText(` Game 1\n Ann${blanks(5000)}Lee, 1650 : 3  Bob  : 2\n`).games[0]!;
    expect(game).toMatchObject({ player1: `Ann${blanks(5000)}Lee`, player2: 'Bob', score1Before: 3, score2Before: 2 });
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

  it('writes the score of a game given up before its first roll, which has no position to hold it', () => {
    const given = ' Game 3\n Ann : 1                        Bob : 2\n  1)                              Losses 1 point\n      Wins 1 point\n';
    const review = replayMatchText(parseMatchText(`${SMALL_MATCH_TEXT}\n${given}`)).review;
    expect(review.games[2]).toMatchObject({ turns: [], winner: Side.Bottom, pointsWon: 1 });
    const written = ' Game 3\n Ann : 1                        Bob : 2\n      Wins 1 point\n';
    expect(exportMatchText(review)).toBe(`${SMALL_MATCH_TEXT}\n${written}`);
    // Stored and read back, the game keeps its score too.
    const doc = buildMatchDocument({ id: '0d6f3c1e-4b1a-4c55-9a40-5e8f0f2b7c11', review, evals: [], source: MatchSource.Imported });
    expect(exportMatchText(readMatchDocument(JSON.parse(JSON.stringify(doc))).review)).toBe(`${SMALL_MATCH_TEXT}\n${written}`);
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
