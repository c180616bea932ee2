import { describe, expect, it } from 'vitest';
import { formatXgid } from '../game';
import { exportFileStem, exportFormats, freeEditTurnCount, freeEditWarning } from './exportFormats';
import { exportMatchText } from './matchText';
import { smallMatch } from './testing/fixtures';

describe('export formats', () => {
  it.each([
    [{ player1: 'Ann Lee', player2: "O'Neil" }, 'Ann_Lee-vs-O_Neil'],
    [{ player1: 'a/b\\c', player2: '  x  ' }, 'a_b_c-vs-_x_'],
    [{ player1: 'Zoë.v2', player2: 'bot_1-x' }, 'Zo_.v2-vs-bot_1-x'],
    [{}, 'player-vs-player'],
  ])('the file stem of %o is %s', (names, stem) => {
    expect(exportFileStem({ matchLength: 3, games: [], ...names })).toBe(stem);
  });

  it('without a match or position every row is unavailable and writes nothing', () => {
    const [mat, xg, position] = exportFormats(undefined, undefined);
    expect([xg!.label, xg!.unavailable, xg!.content()]).toEqual(['Match — eXtreme Gammon', 'Not finished — see docs/xg-format.md.', null]);
    expect([mat!.unavailable, mat!.fileName, mat!.content()]).toEqual(['No match open.', 'match.mat', null]);
    expect([position!.unavailable, position!.fileName, position!.content()]).toEqual(['No position on the board.', 'match-position.txt', null]);
  });

  it('with a match and a position: the writer text and the identifier text, XGID= once', () => {
    const review = smallMatch();
    const shown = review.games[0]!.turns[2]!.positionBefore;
    const [mat, xg, position] = exportFormats(review, shown);
    expect(exportFormats(review, shown).map((format) => format.id)).toEqual(['mat', 'xg', 'position']);
    // The eXtreme Gammon row is offered in its place, never written.
    expect([xg!.unavailable, xg!.description, xg!.content()]).toEqual([
      'Not finished — see docs/xg-format.md.',
      "XG's own format. Carries no analysis: we have not analysed in XG.",
      null,
    ]);
    expect([mat!.unavailable, mat!.fileName, mat!.content()]).toEqual([null, 'Ann-vs-Bob.mat', exportMatchText(review)]);
    const text = position!.content()!;
    expect(position!.fileName).toBe('Ann-vs-Bob-position.txt');
    expect(text).toMatch(/^GNU Backgammon ID: [A-Za-z0-9+/]{14}:[A-Za-z0-9+/]{12}\r\nXGID=/);
    expect(text.split('XGID=')).toHaveLength(2);
    expect(text.endsWith(`${formatXgid(shown)}\r\n`)).toBe(true);
  });

  it('free-edit turns are counted and warned about; a match without them has no warning', () => {
    const review = smallMatch();
    expect([freeEditTurnCount(review), freeEditWarning(0)]).toEqual([0, null]);
    review.games[0]!.turns[1]!.illegalEdit = true;
    review.games[1]!.turns[0]!.illegalEdit = true;
    expect(freeEditTurnCount(review)).toBe(2);
    expect(freeEditWarning(2)).toBe(
      '2 turns were entered in free-edit mode. A .mat file cannot hold them, so other programs may not replay the moves after them.',
    );
    expect(freeEditWarning(1)).toMatch(/^1 turn was entered/);
  });
});
