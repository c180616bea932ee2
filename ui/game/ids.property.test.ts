import fc from 'fast-check';
import { describe, expect, test } from 'vitest';
import { CHECKERS_PER_SIDE, Side, flipBoard } from './board';
import { decodeMatchId, decodePositionBoard, decodePositionId, encodeMatchId, encodePositionId, formatXgid, idsToPosition, positionToIds } from './ids';
import { boardArb, recordArb } from './testing/arbitraries';

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const base64Text = (length: number) => fc.string({ unit: fc.constantFrom(...BASE64), minLength: length, maxLength: length });
/** Mostly identifier-like text, now and then any text at all. */
const idText = (length: number) => fc.oneof({ weight: 4, arbitrary: base64Text(length) }, { weight: 1, arbitrary: fc.string({ maxLength: length + 2 }) });

/** Either the value, or the failure's message when the reader refused it with an Error of its own. */
function outcome<T>(read: () => T): { value: T } | { refused: string } {
  try {
    return { value: read() };
  } catch (error) {
    // A TypeError or RangeError is a reader that broke on its input, not one that refused it.
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).constructor).toBe(Error);
    return { refused: (error as Error).message };
  }
}

describe('position ID', () => {
  test('every board reads back from its ID, whichever side is on roll', () => {
    fc.assert(
      fc.property(boardArb, (board) => {
        expect(decodePositionBoard(encodePositionId(board, Side.Bottom))).toEqual(board);
        expect(flipBoard(decodePositionBoard(encodePositionId(board, Side.Top)))).toEqual(board);
      }),
    );
  });

  test('any text is refused or read as a board that writes back to an ID of the same board', () => {
    fc.assert(
      fc.property(idText(14), (text) => {
        const read = outcome(() => decodePositionId(text));
        if ('refused' in read) return;
        const signed = read.value;
        const mine = signed.slice(1, 26).reduce((sum, n) => sum + Math.max(0, n), 0);
        const theirs = signed.slice(1, 25).reduce((sum, n) => sum + Math.max(0, -n), 0) + signed[0]!;
        expect(mine).toBeLessThanOrEqual(CHECKERS_PER_SIDE);
        expect(theirs).toBeLessThanOrEqual(CHECKERS_PER_SIDE);
        expect(decodePositionId(encodePositionId(decodePositionBoard(text), Side.Bottom))).toEqual(signed);
      }),
    );
  });
});

describe('match ID', () => {
  test('every record the ID can hold reads back from its two IDs', () => {
    fc.assert(
      fc.property(recordArb, (record) => {
        const { positionId, matchId } = positionToIds(record);
        const read = idsToPosition(positionId, matchId);
        expect(read.points).toEqual(record.points);
        expect(read).toMatchObject({
          turn: record.turn,
          cubeValue: record.cubeValue,
          cubeOwner: record.cubeOwner,
          matchLength: record.matchLength,
          bottomScore: record.bottomScore,
          topScore: record.topScore,
          crawford: record.crawford,
          dice: { die1: record.dice.die1, die2: record.dice.die2, isDoubleOffered: record.dice.isDoubleOffered },
        });
      }),
    );
  });

  test('any text is refused or read as fields within their ranges that write back the same', () => {
    fc.assert(
      fc.property(idText(12), (text) => {
        const read = outcome(() => decodeMatchId(text));
        if ('refused' in read) return;
        const match = read.value;
        expect(Math.log2(match.cubeValue)).toBeGreaterThanOrEqual(0);
        expect(match.cubeValue).toBeLessThanOrEqual(2 ** 15);
        for (const die of [match.die1, match.die2]) expect(die).toBeGreaterThanOrEqual(0);
        for (const die of [match.die1, match.die2]) expect(die).toBeLessThanOrEqual(6);
        const record = idsToPosition('4HPwATDgc/ABMA', text);
        expect(decodeMatchId(encodeMatchId(record))).toMatchObject({
          cubeValue: match.cubeValue,
          cubeOwner: match.cubeOwner,
          matchLength: match.matchLength,
          bottomScore: match.bottomScore,
          topScore: match.topScore,
          die1: match.die1,
          die2: match.die2,
          doubleOffered: match.doubleOffered,
          turn: match.turn,
        });
      }),
    );
  });
});

describe('XGID', () => {
  const XGID = /^XGID=([-A-Oa-o]{26}):(\d+):(-1|0|1):(-1|1):(D|00|0|[1-6]{2}):(\d+):(\d+):([01]):(\d+):8$/;

  test('every record is written as a well-formed XGID whose position part gives back its board', () => {
    fc.assert(
      fc.property(recordArb, (record) => {
        const fields = XGID.exec(formatXgid(record));
        expect(fields, formatXgid(record)).not.toBeNull();
        const position = fields![1]!;
        [...position].forEach((letter, slot) => {
          const held = record.points[slot]!;
          if (letter === '-') expect(held.count).toBe(0);
          else {
            expect(held.owner).toBe(letter === letter.toUpperCase() ? Side.Bottom : Side.Top);
            expect(held.count).toBe(letter.toUpperCase().charCodeAt(0) - 64);
          }
        });
        expect(2 ** Number(fields![2])).toBe(record.cubeValue);
        expect([Number(fields![6]), Number(fields![7]), Number(fields![9])]).toEqual([record.bottomScore, record.topScore, record.matchLength]);
      }),
    );
  });
});
