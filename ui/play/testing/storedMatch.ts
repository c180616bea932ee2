// Stored matches for the Play screen's tests: a position put on the board the way the screen
// puts one there, by resuming the match it was saved in.

import { type PositionRecord, Side, TurnAction, type TurnRecord, otherSide, sideOnRoll } from '../../game';
import type { StoredMatch } from '../resume';

/** The second seat: the bot's name and evaluation engine, by which a resume finds the bot again. */
export interface StoredOpponent {
  name: string;
  engineId: number | null;
}

/**
 * A match saved with one game of one turn, a pass of the other side that leaves `position`: resumed,
 * the side on roll in `position` is to roll there, with that one turn in the game's log.
 */
export function storedAt(position: PositionRecord, opponent: StoredOpponent): StoredMatch {
  const mover = otherSide(sideOnRoll(position) ?? Side.Bottom);
  const pass: TurnRecord = {
    player: mover,
    die1: 0,
    die2: 0,
    action: TurnAction.Normal,
    notation: '',
    cubeValue: position.cubeValue,
    cubeOwner: position.cubeOwner,
    positionBefore: { ...position, turn: mover },
    positionAfter: { ...position, turn: mover },
  };
  return {
    review: { matchLength: position.matchLength, player1: 'You', player2: opponent.name, games: [{ gameNumber: 1, turns: [pass], pointsWon: 0 }] },
    evals: [[null]],
    seats: [
      { name: 'You', engine_id: null, sort_order: 0 },
      { name: opponent.name, engine_id: opponent.engineId, sort_order: 1 },
    ],
  };
}
