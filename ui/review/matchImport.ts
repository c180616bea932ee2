// A match text picked for import, checked before anything is stored: a file that is empty,
// binary or far too large for a match text is refused with a message; a text is read and
// replayed, and a game whose moves cannot be replayed is left out with a word why; a player
// name longer than the store keeps is cut, with a note.

import { type MatchReview, replayMatchText } from '../game';
import { fitNamesToStore, parseMatchText } from '../library';
import { formatByteSize } from '../host/format';

/** A match text of hundreds of games stays far below this; a larger file is not one. */
export const MAX_MATCH_TEXT_BYTES = 4 * 1024 * 1024;

export type ImportRead = { ok: true; review: MatchReview; notes: string[] } | { ok: false; message: string };

/** Refuses a file by its size alone, before its contents are read. */
export function refuseBySize(name: string, bytes: number): string | null {
  if (bytes === 0) return `${name} is empty — there is no match in it.`;
  if (bytes > MAX_MATCH_TEXT_BYTES) return `${name} is too large to be a match text (${formatByteSize(bytes)}; at most ${formatByteSize(MAX_MATCH_TEXT_BYTES)}).`;
  return null;
}

/** Text decoded from bytes that are not text holds NUL characters or replaced bytes. */
function looksBinary(text: string): boolean {
  return text.includes('\u0000') || text.includes('\uFFFD');
}

export function readMatchImport(text: string, name: string): ImportRead {
  if (text.trim() === '') return { ok: false, message: `${name} is empty — there is no match in it.` };
  if (looksBinary(text)) return { ok: false, message: `${name} is not a match text file.` };
  const { review, refused } = replayMatchText(parseMatchText(text));
  if (review.games.length === 0) {
    const first = refused[0];
    return {
      ok: false,
      message: first === undefined ? `No games found in ${name}` : `No games found in ${name}: game ${first.gameNumber}, turn ${first.turn}: ${first.message}`,
    };
  }
  // A name longer than the store keeps is cut here, so the save never fails on it.
  const fitted = fitNamesToStore(review);
  const notes = [...fitted.notes, ...refused.map((refusal) => `Game ${refusal.gameNumber} was left out: turn ${refusal.turn}: ${refusal.message}`)];
  return { ok: true, review: fitted.review, notes };
}
