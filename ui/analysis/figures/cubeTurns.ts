// Which position a turn's cube decision is about. A play's is the mover's own position before
// the roll; an answer to a double (take or drop) is judged by the doubler's position before the
// double, since the taker's own redouble is not what the answer decides. Nobody may double
// before the opening roll, so the turn played with it has no cube decision at all.

import { CubeOwner, type PositionRecord, type TurnRecord, TurnAction, setDoubleOffered, startPosition } from '../../game';

const START = startPosition();

function isStartingLayout(position: PositionRecord): boolean {
  return START.points.every((slot, index) => {
    const held = position.points[index];
    return held !== undefined && held.count === slot.count && (slot.count === 0 || held.owner === slot.owner);
  });
}

/**
 * The turn played with the opening roll: a play from the starting layout with the cube never
 * turned. A game reaches that layout only before its first move, so this holds for the first
 * turn of every game and no other.
 */
export function isOpeningTurn(turn: TurnRecord): boolean {
  const before = turn.positionBefore;
  return turn.action === TurnAction.Normal && before.cubeValue <= 1 && before.cubeOwner === CubeOwner.Center && isStartingLayout(before);
}

export function isCubeAnswer(turn: TurnRecord): boolean {
  return turn.action === TurnAction.Take || turn.action === TurnAction.Drop;
}

/**
 * The doubler's position before the double that a take or drop answers: the answer's own
 * position (the doubler on roll, the cube as it was) without the offer, the position the
 * double was judged from and its answer is kept under.
 */
export function doublerPosition(turn: TurnRecord): PositionRecord {
  return setDoubleOffered(turn.positionBefore, false);
}
