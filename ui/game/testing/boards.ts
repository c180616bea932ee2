// Small helpers that write boards for tests by hand.

import { type BoardSlots, Side, emptyBoard } from '../board';

type SlotCounts = Partial<Record<number, number>>;

/** A board from {slot: count} per side. */
export function boardOf(bottom: SlotCounts, top: SlotCounts = {}): BoardSlots {
  const board = emptyBoard().slice();
  for (const [side, counts] of [[Side.Bottom, bottom], [Side.Top, top]] as const) {
    for (const [slot, count] of Object.entries(counts)) if (count) board[Number(slot)] = { owner: side, count };
  }
  return board;
}

/** Freezes a board and its slots, so that an operation writing into its input throws. */
export function frozen(points: BoardSlots): BoardSlots {
  return Object.freeze(points.map((slot) => Object.freeze({ ...slot })));
}
