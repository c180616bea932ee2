import { describe, expect, test } from 'vitest';
import { type PositionRecord, Side, emptyBoard, startPosition } from './board';
import {
  decodeMatchId,
  decodePositionBoard,
  decodePositionId,
  encodeMatchId,
  encodePositionId,
  formatXgid,
  idsToPosition,
  positionToIds,
} from './ids';
import { boardOf } from './testing/boards';
import { randomCorpus, randomRecord, seededRandom } from './testing/corpus';

/** A position ID with exactly these bits (bit i of the string is bit i of the ID). */
function positionIdOfBits(bits: string): string {
  const bytes = new Uint8Array(10);
  [...bits].forEach((bit, i) => {
    if (bit === '1') bytes[i >> 3]! |= 1 << (i & 7);
  });
  return Buffer.from(bytes).toString('base64').slice(0, 14);
}

const onRoll = (record: PositionRecord, dice: [number, number], turn: 'bottom' | 'top' = 'bottom'): PositionRecord => ({
  ...record,
  turn,
  dice: { ...record.dice, die1: dice[0], die2: dice[1], needsToRoll: false },
});

describe('position ID', () => {
  test('the starting position is 4HPwATDgc/ABMA whichever side is on roll', () => {
    const { points } = startPosition();
    expect(encodePositionId(points, Side.Bottom)).toBe('4HPwATDgc/ABMA');
    expect(encodePositionId(points, Side.Top)).toBe('4HPwATDgc/ABMA');
    expect(encodePositionId(startPosition())).toBe('4HPwATDgc/ABMA');
    expect(decodePositionBoard('4HPwATDgc/ABMA')).toEqual(points);
  });

  test('a board no position holds is written all the same: counts past the 80 bits dropped, checkers on the wrong bar left out, parts rounded up', () => {
    const overfull = emptyBoard().slice();
    overfull[6] = { owner: Side.Bottom, count: 90 };
    expect(encodePositionId(overfull, Side.Bottom)).toBe('AAAAwP///////w');
    const odd = startPosition().points.slice();
    odd[1] = { owner: Side.Top, count: 17 };
    odd[25] = { owner: Side.Bottom, count: 2.5 };
    odd[0] = { owner: Side.Bottom, count: 3 };
    expect(encodePositionId(odd, Side.Top)).toBe('4HPwAbADn4MPgA');
  });

  test('the record form takes Top on roll from the turn and Bottom otherwise', () => {
    const board = boardOf({ 6: 3, 25: 1 }, { 20: 2 });
    const record = { ...startPosition(), points: board };
    expect(encodePositionId({ ...record, turn: 'top' })).toBe(encodePositionId(board, Side.Top));
    expect(encodePositionId(record)).toBe(encodePositionId(board, Side.Bottom));
  });

  test('the signed board is seen from the side on roll', () => {
    const board = boardOf({ 6: 3, 25: 1 }, { 20: 2, 0: 1 });
    const signed = decodePositionId(encodePositionId(board, Side.Top));
    expect(signed[25]).toBe(1); // Top's bar
    expect(signed[0]).toBe(1); // Bottom's bar
    expect(signed[5]).toBe(2); // Top's own point 5 is slot 20
    expect(signed[19]).toBe(-3); // Bottom's checkers on slot 6
  });

  test.each([
    { text: '4HPwATDgc/ABM', message: 'position id has wrong length 13' },
    { text: '4HPwATDgc/ABMAA', message: 'position id has wrong length 15' },
    { text: '4HPwATDgc/AB-A', message: 'position id 4HPwATDgc/AB-A is not valid base64: unexpected character "-"' },
    { text: '4HPwATDgc/AB A', message: 'position id 4HPwATDgc/AB A is not valid base64: unexpected character " "' },
    { text: '4HPwATDgc/AB==', message: 'position id 4HPwATDgc/AB== is not valid base64: unexpected character "="' },
    { text: positionIdOfBits(`${'0'.repeat(51)}1`), message: `position id ${positionIdOfBits(`${'0'.repeat(51)}1`)} decodes past the board` },
    // The side not on roll on its point 24 and the side on roll on its point 1.
    { text: positionIdOfBits(`${'0'.repeat(23)}10${'0'.repeat(1)}1`), message: 'both players on point 1' },
    // Sixteen checkers for one side.
    { text: positionIdOfBits('1'.repeat(16)), message: `position id ${positionIdOfBits('1'.repeat(16))} gives a side more than 15 checkers` },
  ])('reading $text fails with "$message"', ({ text, message }) => {
    expect(() => decodePositionId(text)).toThrow(message);
    expect(() => idsToPosition(text, 'cAkAAAAAAAAA')).toThrow(message);
  });

  test('15 checkers a side read back', () => {
    const text = positionIdOfBits(`${'1'.repeat(15)}${'0'.repeat(25)}${'1'.repeat(15)}`);
    expect(decodePositionId(text)[1]).toBe(15);
    expect(decodePositionId(text)[24]).toBe(-15);
  });
});

describe('match ID', () => {
  test('the starting record and its first roll', () => {
    expect(encodeMatchId(startPosition())).toBe('cAkAAAAAAAAA');
    expect(encodeMatchId(onRoll(startPosition(), [3, 1]))).toBe('MIEFAAAAAAAA');
  });

  test('writers clamp what the fields cannot hold', () => {
    const record: PositionRecord = {
      ...onRoll(startPosition(), [9, 6]),
      cubeValue: 3,
      matchLength: 40000.7,
      bottomScore: -4,
      topScore: 12.9,
    };
    const read = decodeMatchId(encodeMatchId(record));
    expect(read).toMatchObject({ cubeValue: 4, matchLength: 32767, bottomScore: 0, topScore: 12, die1: 1, die2: 6 });
    expect(decodeMatchId(encodeMatchId({ ...record, cubeValue: 2 ** 20 })).cubeValue).toBe(2 ** 15);
  });

  test('the Crawford bit needs a match with a side one point short', () => {
    const crawford = (matchLength: number, bottomScore: number) =>
      decodeMatchId(encodeMatchId({ ...startPosition(), crawford: true, matchLength, bottomScore })).crawford;
    expect(crawford(5, 4)).toBe(true);
    expect(crawford(5, 3)).toBe(false);
    expect(crawford(0, 0)).toBe(false);
  });

  test.each([
    { text: 'cAkAAAAAAAA', message: 'match id has wrong length 11' },
    { text: 'cAkAAAAAAAAAA', message: 'match id has wrong length 13' },
    { text: 'cAkAAAAAAAA!', message: 'match id cAkAAAAAAAA! is not valid base64: unexpected character "!"' },
    { text: 'cAkAAAAAAA==', message: 'match id must decode to 9 bytes' },
    // The first die's three bits all set.
    { text: 'cIkDAAAAAAAA', message: 'match id cIkDAAAAAAAA gives a die of 7' },
  ])('reading $text fails with "$message"', ({ text, message }) => {
    expect(() => decodeMatchId(text)).toThrow(message);
  });

  test('records read back from their identifiers', () => {
    const random = seededRandom(11);
    for (const { points } of randomCorpus(5, 200)) {
      const record = randomRecord(random, points);
      const { positionId, matchId } = positionToIds(record);
      expect(idsToPosition(positionId, matchId)).toEqual({
        ...record,
        crawford: record.crawford === true,
        dice: { ...record.dice, needsToRoll: record.dice.die1 === 0 && record.dice.die2 === 0 },
      });
    }
  });

  test('an offered double keeps the doubler on roll', () => {
    for (const turn of ['bottom', 'top'] as const) {
      const record: PositionRecord = { ...startPosition(), turn, dice: { ...startPosition().dice, isDoubleOffered: true } };
      const read = decodeMatchId(encodeMatchId(record));
      expect(read).toMatchObject({ turn, doubleOffered: true });
    }
  });
});

describe('XGID', () => {
  test('the starting record', () => {
    expect(formatXgid(startPosition())).toBe('XGID=-b----E-C---eE---c-e----B-:0:0:1:00:0:0:0:0:8');
  });

  test.each([
    { dice: { isDoubleOffered: true, isBeaverOffered: true }, field: 'D' },
    { dice: { isBeaverOffered: true, isRaccoonOffered: true }, field: 'B' },
    { dice: { isRaccoonOffered: true }, field: 'R' },
    { dice: { needsToRoll: true, die1: 5, die2: 2 }, field: '00' },
    { dice: { needsToRoll: false, die1: 5, die2: 2 }, field: '52' },
    { dice: { needsToRoll: false, movesCompleted: true }, field: '0' },
    { dice: { needsToRoll: false }, field: '00' },
  ])('the dice field is $field', ({ dice, field }) => {
    const record = { ...startPosition(), dice: { ...startPosition().dice, ...dice } };
    expect(formatXgid(record).split(':')[4]).toBe(field);
  });

  test('cube, owner, turn, scores, Crawford and length, and counts above 16 clamped', () => {
    const record: PositionRecord = {
      ...startPosition(),
      points: boardOf({ 25: 17 }, { 0: 1 }),
      turn: 'top',
      cubeValue: 8,
      cubeOwner: 'top',
      bottomScore: 3,
      topScore: 4,
      crawford: true,
      matchLength: 5,
    };
    expect(formatXgid(record)).toBe(`XGID=a${'-'.repeat(24)}P:3:-1:-1:00:3:4:1:5:8`);
  });
});
