// Player names as the store keeps them: at most 100 characters (counted as the store counts
// them, by code point). A longer name from a file is cut before anything is saved, and the
// player is told; the store refuses a longer one from anywhere else.

import type { MatchReview } from '../game';

export const STORED_NAME_LIMIT = 100;

/** The name cut to what the store keeps, never inside a character. */
export function storedName(name: string): string {
  const characters = Array.from(name);
  return characters.length <= STORED_NAME_LIMIT ? name : characters.slice(0, STORED_NAME_LIMIT).join('');
}

/** The review with its player names cut to what the store keeps, and a note for each name cut. */
export function fitNamesToStore(review: MatchReview): { review: MatchReview; notes: string[] } {
  const notes: string[] = [];
  const fitted: MatchReview = { ...review };
  for (const [key, label] of [['player1', 'Player 1'], ['player2', 'Player 2']] as const) {
    const name = review[key];
    if (name === undefined) continue;
    const kept = storedName(name);
    if (kept === name) continue;
    fitted[key] = kept;
    notes.push(`${label}'s name was ${Array.from(name).length} characters long and was cut to the ${STORED_NAME_LIMIT} the library keeps.`);
  }
  return { review: fitted, notes };
}
