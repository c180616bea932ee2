// A match text picked for import, checked before anything is stored: a file that is empty,
// binary or far too large for a match text is refused with a message; a text is read and
// replayed, a game whose plays cannot be replayed is left out with a word why, and what the
// file gets wrong about its own match (scores that do not follow, games after the end, a game
// cut off) is said in a note; a player name longer than the store keeps is cut, with a note.
// A large file is read in steps, between which the page draws.

import { type MatchReview, type ParsedGame, type ParsedMatch, type ReplayRefusal, type Steps, replayMatchSteps, runSteps } from '../game';
import { fitNamesToStore, readMatchTextSteps } from '../library';
import { formatByteSize } from '../host/format';

/** A match text of hundreds of games stays far below this; a larger file is not one. */
export const MAX_MATCH_TEXT_BYTES = 4 * 1024 * 1024;

export type ImportRead =
  | {
      ok: true;
      review: MatchReview;
      notes: string[];
      /** The games stored show the match played to its end; else it is stored as unfinished. */
      finished: boolean;
    }
  | { ok: false; message: string };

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

function hasResult(game: ParsedGame): boolean {
  return game.winnerPlayer !== undefined && game.pointsWon !== undefined;
}

/** The scores after a game with a result. */
function scoresAfter(game: ParsedGame): [number, number] {
  const points = game.pointsWon ?? 0;
  return game.winnerPlayer === 0 ? [game.score1Before + points, game.score2Before] : [game.score1Before, game.score2Before + points];
}

const score = ([bottom, top]: readonly [number, number]) => `${bottom}–${top}`;

/** What the file's games say against one another and against its match length. */
function inconsistencies(match: ParsedMatch): string[] {
  const notes: string[] = [];
  const length = match.matchLength;
  let overSaid = false;
  match.games.forEach((game, index) => {
    const before: [number, number] = [game.score1Before, game.score2Before];
    const previous = match.games[index - 1];
    if (previous !== undefined && !hasResult(previous)) {
      notes.push(`Game ${previous.gameNumber} has no result, but game ${game.gameNumber} follows it.`);
    } else if (previous !== undefined && score(scoresAfter(previous)) !== score(before)) {
      notes.push(`Game ${game.gameNumber} starts at ${score(before)}, but game ${previous.gameNumber} ended at ${score(scoresAfter(previous))}.`);
    }
    if (length > 0 && !overSaid && Math.max(...before) >= length) {
      overSaid = true;
      notes.push(`The file gives a match to ${length} ${length === 1 ? 'point' : 'points'}, but game ${game.gameNumber} starts at ${score(before)}, when the match was over.`);
    }
  });
  return notes;
}

/** Whether the games kept show the match over: the last has a result, and in a match a side reached its length. */
function isFinished(match: ParsedMatch, kept: MatchReview): boolean {
  const last = kept.games[kept.games.length - 1];
  const game = last === undefined ? undefined : match.games[last.gameNumber - 1];
  if (game === undefined || !hasResult(game)) return false;
  return match.matchLength === 0 || Math.max(...scoresAfter(game)) >= match.matchLength;
}

function unfinishedNote(match: ParsedMatch, kept: MatchReview): string {
  const last = kept.games[kept.games.length - 1]!;
  const game = match.games[last.gameNumber - 1]!;
  if (!hasResult(game)) return `Game ${game.gameNumber} has no result: the file ends before it is over, so the match is stored as unfinished.`;
  return `The match to ${match.matchLength} stands at ${score(scoresAfter(game))} where the file ends, so it is stored as unfinished.`;
}

function leftOut(refusal: ReplayRefusal): string {
  return `${refusal.message} It was left out.`;
}

/** Reads and replays a match text in steps; see `readMatchImport`. */
export function* readMatchImportSteps(text: string, name: string): Steps<ImportRead> {
  // Tested without copying the text, as `trim() === ''` would.
  if (!/\S/.test(text)) return { ok: false, message: `${name} is empty — there is no match in it.` };
  if (looksBinary(text)) return { ok: false, message: `${name} is not a match text file.` };
  const match = yield* readMatchTextSteps(text);
  const { review, refused } = yield* replayMatchSteps(match, { legalPlaysOnly: true });
  if (review.games.length === 0) {
    const first = refused[0];
    return { ok: false, message: first === undefined ? `No games found in ${name}` : `No games found in ${name}: ${first.message}` };
  }
  const finished = isFinished(match, review);
  // A name longer than the store keeps is cut here, so the save never fails on it.
  const fitted = fitNamesToStore(review);
  const notes = [...fitted.notes, ...match.problems, ...inconsistencies(match), ...refused.map(leftOut)];
  if (!finished) notes.push(unfinishedNote(match, review));
  return { ok: true, review: fitted.review, notes, finished };
}

export function readMatchImport(text: string, name: string): ImportRead {
  return runSteps(readMatchImportSteps(text, name));
}
