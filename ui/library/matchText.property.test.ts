import fc from 'fast-check';
import { describe, expect, test } from 'vitest';
import {
  type BoardSlots,
  type ParsedMatch,
  type ParsedTurn,
  Side,
  TurnAction,
  applyStep,
  barSlot,
  formatPlayNotation,
  generatePlays,
  otherSide,
  replayMatchText,
  startPosition,
  winnerOf,
} from '../game';
import { formatMatchText, parseMatchText } from './matchText';

const die = fc.integer({ min: 1, max: 6 });

/** A game played by legal plays chosen at random, until a side wins or the turns run out. */
const playedGameArb = fc.tuple(fc.boolean(), fc.array(fc.tuple(die, die, fc.nat()), { maxLength: 60 })).map(([bottomFirst, rolls]) => {
  let points: BoardSlots = startPosition().points;
  let side: Side = bottomFirst ? Side.Bottom : Side.Top;
  const turns: ParsedTurn[] = [];
  for (const [die1, die2, pick] of rolls) {
    const plays = generatePlays(points, side, die1, die2);
    const play = plays[pick % Math.max(1, plays.length)];
    const notation = play === undefined ? '' : formatPlayNotation(points, side, play);
    // A play's moves are slots, but with the mover's bar written 25 for both sides.
    for (const move of play?.moves ?? []) points = applyStep(points, move.from === 25 ? barSlot(side) : move.from, move.die, side).points;
    turns.push({ player: side === Side.Bottom ? 0 : 1, die1, die2, action: TurnAction.Normal, moves: [], notation });
    if (winnerOf(points) !== null) break;
    side = otherSide(side);
  }
  return { turns, points };
});

/** Lines of the kinds a match text holds, with made-up numbers and names, and now and then any text. */
const lineArb = fc.oneof(
  fc.nat({ max: 25 }).map((length) => ` ${length} point match`),
  fc.nat({ max: 30 }).map((number) => ` Game ${number}`),
  fc.tuple(fc.string({ maxLength: 10 }), fc.nat({ max: 30 }), fc.string({ maxLength: 10 }), fc.nat({ max: 30 })).map(([a, x, b, y]) => ` ${a} : ${x}`.padEnd(32) + `${b} : ${y}`),
  fc
    .tuple(fc.nat({ max: 99 }), die, die, fc.array(fc.tuple(fc.nat({ max: 26 }), fc.nat({ max: 26 }), fc.boolean()), { maxLength: 4 }), fc.boolean())
    .map(([number, a, b, moves, right]) => {
      const entry = `${a}${b}: ${moves.map(([from, to, hit]) => `${from === 25 ? 'bar' : from}/${to === 0 ? 'off' : to}${hit ? '*' : ''}`).join(' ')}`;
      return `${String(number).padStart(3)}) ${right ? ' '.repeat(27) : ''}${entry}`;
    }),
  fc.constantFrom('  3)  Doubles => 2                Takes', '  4)                              Doubles => 4', '  5)  Drops', '      Wins 2 points', '                                  Wins 1 point', '; a comment', '# another', ''),
  fc.string({ maxLength: 40 }),
);
const matchTextArb = fc.tuple(fc.array(lineArb, { maxLength: 30 }), fc.constantFrom('\n', '\r\n'), fc.boolean()).map(([lines, end, bom]) => (bom ? '\uFEFF' : '') + lines.join(end));

describe('match text', () => {
  test('any text is read and imported without failing, and the written form of what was read reads back the same', () => {
    fc.assert(
      fc.property(matchTextArb, (text) => {
        const parsed = parseMatchText(text);
        const { refused } = replayMatchText(parsed);
        for (const refusal of refused) expect(typeof refusal.message).toBe('string');
        const written = formatMatchText(parsed);
        expect(formatMatchText(parseMatchText(written))).toBe(written);
      }),
    );
  });

  test('a game of legal plays imports from its match text with every roll and play, to the board it ended on', () => {
    fc.assert(
      fc.property(playedGameArb, ({ turns, points }) => {
        const match: ParsedMatch = { matchLength: 0, player1: 'Ann', player2: 'Bob', games: [{ gameNumber: 1, score1Before: 0, score2Before: 0, turns }] };
        const { review, refused } = replayMatchText(parseMatchText(formatMatchText(match)));
        expect(refused).toEqual([]);
        const game = review.games[0];
        const imported = game?.turns ?? [];
        expect(imported.map((turn) => [turn.player, turn.die1, turn.die2, turn.notation])).toEqual(
          turns.map((turn) => [turn.player === 0 ? Side.Bottom : Side.Top, turn.die1, turn.die2, turn.notation]),
        );
        if (imported.length > 0) expect(imported[imported.length - 1]!.positionAfter.points).toEqual(points);
      }),
    );
  });
});
