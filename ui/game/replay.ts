// Rebuilding positions from moves in player-relative numbering, as match texts and stored
// matches give them: a small signed working board, the replay of a whole match into turn
// records, the arrows of a turn and the per-checker notation of an engine's move text.

import type { BoardSlots } from './board';
import type { MatchReview } from './turns';

/** Where a checker went; a bar move starts at the mover's bar slot, a bear-off ends at 0. */
export interface Arrow {
  from: number;
  to: number;
  fromBar: boolean;
  toOff: boolean;
  /** The checkers that made the same move. */
  count: number;
}

/** What one replayed move did. */
export interface ReplayedMove {
  fromSlot: number;
  toSlot: number;
  fromBar: boolean;
  toOff: boolean;
  isHit: boolean;
}

/** A move the working board refuses (the board is left as it was), with the reason. */
export interface MoveRefusal {
  reason: string;
}

export type ReplayMoveResult = ({ ok: true } & ReplayedMove) | ({ ok: false } & MoveRefusal);

export interface MovePreview {
  points: BoardSlots;
  arrows: Arrow[];
}

/** A game that could not be replayed: the match's data is damaged at that turn. */
export interface ReplayRefusal {
  gameNumber: number;
  /** Counted from 1, as the turns of a game are numbered. */
  turn: number;
  message: string;
}

/** The replayed match and the games left out of it. */
export interface MatchReplay {
  review: MatchReview;
  refused: ReplayRefusal[];
}
