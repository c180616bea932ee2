// The result key of entered steps, to compare what move entry reached with generated plays.

import { type BoardSlots, Side } from '../board';
import { type EntryStep, toPlayMoves } from '../notation';
import { playResultKey } from '../plays';

function moverPoint(point: number, side: Side): number {
  return side === Side.Top && point > 0 && point < 25 ? 25 - point : point;
}

export function stepsResultKey(points: BoardSlots, side: Side, steps: readonly EntryStep[]): string | null {
  const pairs = toPlayMoves(steps, side).map((move) => [moverPoint(move.from, side), moverPoint(move.to, side)] as const);
  return playResultKey(points, side, pairs);
}
