// fast-check arbitraries of the game model for the property tests: boards any position can
// hold (up to 15 checkers a side, never both sides on one point) and whole position records.

import fc from 'fast-check';
import { type BoardSlots, type PositionRecord, type Slot, CubeOwner, Side, Turn, emptyBoard } from '../board';

type Owner = Side | null;

/** The slots a side may hold on a board whose points have these owners: its points and its bar. */
function slotsOf(owners: readonly Owner[], side: Side): number[] {
  const slots = owners.flatMap((owner, index) => (owner === side ? [index + 1] : []));
  return [...slots, side === Side.Bottom ? 25 : 0];
}

function placed(board: Slot[], slots: readonly number[], picks: readonly number[], side: Side): void {
  for (const pick of picks) {
    const slot = slots[pick % slots.length]!;
    board[slot] = { owner: side, count: board[slot]!.count + 1 };
  }
}

export const boardArb: fc.Arbitrary<BoardSlots> = fc
  .tuple(
    fc.array(fc.constantFrom<Owner>(null, Side.Bottom, Side.Top), { minLength: 24, maxLength: 24 }),
    fc.array(fc.nat(), { maxLength: 15 }),
    fc.array(fc.nat(), { maxLength: 15 }),
  )
  .map(([owners, bottom, top]) => {
    const board = emptyBoard().slice();
    placed(board, slotsOf(owners, Side.Bottom), bottom, Side.Bottom);
    placed(board, slotsOf(owners, Side.Top), top, Side.Top);
    return board;
  });

/** A record the match ID holds exactly: a cube of 1 to 2^15, scores below the match length. */
export const recordArb: fc.Arbitrary<PositionRecord> = fc
  .record({
    points: boardArb,
    turn: fc.constantFrom(Turn.Bottom, Turn.Top),
    matchLength: fc.oneof(fc.constant(0), fc.integer({ min: 1, max: 32767 })),
    scores: fc.tuple(fc.nat(), fc.nat()),
    cubeExponent: fc.integer({ min: 0, max: 15 }),
    cubeOwner: fc.constantFrom(CubeOwner.Center, CubeOwner.Bottom, CubeOwner.Top),
    dice: fc.oneof(fc.constant<[number, number]>([0, 0]), fc.tuple(fc.integer({ min: 1, max: 6 }), fc.integer({ min: 1, max: 6 }))),
    doubleOffered: fc.boolean(),
    crawford: fc.boolean(),
  })
  .map(({ points, turn, matchLength, scores, cubeExponent, cubeOwner, dice, doubleOffered, crawford }) => {
    const bottomScore = matchLength === 0 ? 0 : scores[0] % matchLength;
    const topScore = matchLength === 0 ? 0 : scores[1] % matchLength;
    const oneShort = matchLength > 0 && (matchLength - bottomScore === 1 || matchLength - topScore === 1);
    const [die1, die2] = doubleOffered ? [0, 0] : dice;
    return {
      points,
      dice: { die1, die2, needsToRoll: die1 === 0, movesCompleted: false, isDoubleOffered: doubleOffered },
      turn,
      cubeValue: 2 ** cubeExponent,
      cubeOwner,
      topScore,
      bottomScore,
      matchLength,
      crawford: oneShort && crawford,
    };
  });
