// Position records for board tests, built from the game model's test boards.

import { type PositionRecord, Turn, startPosition } from '../../game';
import { boardOf } from '../../game/testing/boards';

export { boardOf };

type Change = Partial<Omit<PositionRecord, 'dice'>> & { dice?: Partial<PositionRecord['dice']> };

/** The starting position with the given fields replaced (dice fields merged). */
export function positionWith(change: Change = {}): PositionRecord {
  const start = startPosition();
  return { ...start, ...change, dice: { ...start.dice, ...change.dice } };
}

/** Bottom on roll with the dice thrown. */
export function rolled(die1: number, die2: number, change: Change = {}): PositionRecord {
  return positionWith({
    turn: Turn.Bottom,
    ...change,
    dice: { die1, die2, needsToRoll: false, movesCompleted: false, ...change.dice },
  });
}
