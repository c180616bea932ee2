// The Play match as the match archive stores it: its games (the current one once it has a turn),
// the two seats with the bot's engine, the end time and the peer match's dice record.

import { type SaveMatchInput, playSessionToReview } from '../library/matchArchive';
import type { StoredDiceRecord } from '../game/diceRecord';
import { MatchSource } from '../library/matchSource';
import { type MatchState, seatName } from './matchState';
import { OpponentMode } from './opponentMode';
import { Side } from '../game';

/** A seat's name in the match record: in a peer match the names given to the link. */
function recordName(s: MatchState, side: Side): string {
  if (s.peer === null) return seatName(s, side);
  return (side === Side.Bottom ? s.firstName : s.secondName) ?? seatName(s, side);
}

/** What to save; null when the match has no id or no turn yet. `liveDiceRecord` is the peer link's, while it is seated. */
export function matchSaveInput(s: MatchState, liveDiceRecord: StoredDiceRecord | null): SaveMatchInput | null {
  const id = s.matchId;
  if (id === null) return null;
  const games = [...s.finished.map((game) => ({ turns: game.turns, evals: game.grades, result: game.result })), { turns: s.turns, evals: s.grades, result: s.result }];
  if (games.every((game) => game.turns.length === 0)) return null;
  // The current game is left out until it has a turn, so a fresh next game adds no empty game.
  const stored = games[games.length - 1]!.turns.length === 0 ? games.slice(0, -1) : games;
  const first = recordName(s, Side.Bottom);
  const second = recordName(s, Side.Top);
  const { review, evals } = playSessionToReview(first, second, s.live.position.matchLength, stored);
  const engineId = s.opponentMode === OpponentMode.Bot ? (s.bot?.evaluationEngineId ?? null) : s.secondEngineId;
  const diceRecord = s.peer !== null ? liveDiceRecord : s.keptDiceRecord;
  return {
    id,
    review,
    evals,
    source: MatchSource.Played,
    seats: [
      { name: first, engine_id: null, sort_order: 0 },
      { name: second, engine_id: engineId, sort_order: 1 },
    ],
    endedUtc: s.matchEnd,
    ...(diceRecord === null ? {} : { diceRecord }),
  };
}

/** Nothing of the match is worth keeping yet. */
export const nothingToSave = (s: MatchState): boolean => s.matchId === null || (s.turns.length === 0 && s.finished.length === 0);
