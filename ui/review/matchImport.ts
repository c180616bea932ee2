// A match text picked for import, checked before anything is stored: a file that is empty,
// binary or far too large for a match text is refused with a message; a text is read and
// replayed, a game whose plays cannot be replayed is left out with a word why, and what the
// file gets wrong about its own match (scores that do not follow, games after the end, a game
// cut off) is said in a note; a player name longer than the store keeps is cut, with a note.
// A large file is read in steps, between which the page draws.

import {
  type MatchReview,
  type ParsedGame,
  type ParsedMatch,
  type ReplayRefusal,
  Side,
  type Steps,
  TurnAction,
  isLegalPlay,
  replayMatchSteps,
  replayedGames,
  reviewWithoutGames,
  runSteps,
} from '../game';
import { MatchSource, type SaveMatchInput, fitNamesToStore, readMatchTextSteps } from '../library';
import { formatByteSize } from '../host/format';
import { runInSlices } from '../host/slices';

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

/**
 * Whether the games kept, the last numbered `lastKept`, show the match over: that game has a
 * result, and in a match a side reached its length or the result says it won the match.
 */
function isFinished(match: ParsedMatch, lastKept: number): boolean {
  const game = match.games[lastKept - 1];
  if (game === undefined || !hasResult(game)) return false;
  return match.matchLength === 0 || game.endsMatch === true || Math.max(...scoresAfter(game)) >= match.matchLength;
}

/** The cube a game ends at, as its turns turn it: a double counts once taken, a dropped one never. */
function endingCube(game: ParsedGame): number {
  let cube = 1;
  let offered: number | null = null;
  for (const turn of game.turns) {
    if (turn.action === TurnAction.Double) offered = turn.cubeValue ?? cube * 2;
    else if (turn.action === TurnAction.Take) {
      // A beaver takes the cube at a value above the double's.
      cube = Math.max(offered ?? cube, turn.cubeValue ?? 0);
      offered = null;
    }
  }
  return cube;
}

const pointsText = (points: number) => `${points} ${points === 1 ? 'point' : 'points'}`;

/**
 * A game is worth at most three times its cube (a backgammon): a result the file states above
 * that is cut to it, as the file's winner gave the game up, with a note.
 */
function withPossibleResults(match: ParsedMatch): { match: ParsedMatch; notes: string[] } {
  const notes: string[] = [];
  const games = match.games.map((game) => {
    if (game.pointsWon === undefined) return game;
    const cube = endingCube(game);
    const most = 3 * cube;
    if (game.pointsWon <= most) return game;
    notes.push(
      `Game ${game.gameNumber} says it was won for ${pointsText(game.pointsWon)} at a cube of ${cube}; a game is worth at most ${pointsText(most)} there, so ${most} are kept.`,
    );
    return { ...game, pointsWon: most };
  });
  return { match: { ...match, games }, notes };
}

function sideName(review: MatchReview, side: Side): string {
  const name = side === Side.Bottom ? review.player1 : review.player2;
  return name === undefined || name === '' ? (side === Side.Bottom ? 'the bottom player' : 'the top player') : name;
}

/**
 * Games that end with a roll the side on roll could have played and did not: the game was given
 * up there. Said, since the game's last turn then shows dice and no move.
 */
function givenUpNotes(review: MatchReview): string[] {
  return review.games.flatMap((game) => {
    const last = game.turns[game.turns.length - 1];
    if (game.winner === undefined || last === undefined || last.action !== TurnAction.Normal || last.notation !== '') return [];
    if (last.die1 === 0 || last.die2 === 0 || isLegalPlay(last.positionBefore.points, last.player, last.die1, last.die2, [])) return [];
    return [
      `Game ${game.gameNumber} ends with a roll of ${last.die1}-${last.die2} that ${sideName(review, last.player)} did not play: the game was given up there, won by ${sideName(review, game.winner)}.`,
    ];
  });
}

function unfinishedNote(match: ParsedMatch, lastKept: number): string {
  const game = match.games[lastKept - 1]!;
  if (!hasResult(game)) return `Game ${game.gameNumber} has no result: the file ends before it is over, so the match is stored as unfinished.`;
  return `The match to ${match.matchLength} stands at ${score(scoresAfter(game))} where the file ends, so it is stored as unfinished.`;
}

function leftOut(refusal: ReplayRefusal): string {
  return `${refusal.message} It was left out.`;
}

/** A match text read and checked, its games not yet replayed. */
interface TextRead {
  ok: true;
  match: ParsedMatch;
  /** The match without its games, its names as the store keeps them. */
  review: MatchReview;
  /** What reading the text found to say, before any game is replayed. */
  notes: string[];
}

function* readTextSteps(text: string, name: string): Steps<TextRead | { ok: false; message: string }> {
  // Tested without copying the text, as `trim() === ''` would.
  if (!/\S/.test(text)) return { ok: false, message: `${name} is empty — there is no match in it.` };
  if (looksBinary(text)) return { ok: false, message: `${name} is not a match text file.` };
  const read = yield* readMatchTextSteps(text);
  const { match, notes: resultNotes } = withPossibleResults(read);
  // A name longer than the store keeps is cut here, so the save never fails on it.
  const fitted = fitNamesToStore(reviewWithoutGames(match));
  return { ok: true, match, review: fitted.review, notes: [...fitted.notes, ...read.problems, ...resultNotes, ...inconsistencies(match)] };
}

/** What the import says of the text once its games are replayed: the review as kept, whether it is finished, and the notes. */
function importRead(read: TextRead, refused: readonly ReplayRefusal[], name: string): ImportRead {
  const last = read.review.games[read.review.games.length - 1];
  if (last === undefined) return noGames(name, refused);
  const finished = isFinished(read.match, last.gameNumber);
  return { ok: true, review: read.review, notes: importNotes(read, refused, last.gameNumber, finished), finished };
}

function noGames(name: string, refused: readonly ReplayRefusal[]): { ok: false; message: string } {
  const first = refused[0];
  return { ok: false, message: first === undefined ? `No games found in ${name}` : `No games found in ${name}: ${first.message}` };
}

/** The notes of an import whose last game kept is numbered `lastKept`, and which that game shows `finished` or not. */
function importNotes(read: TextRead, refused: readonly ReplayRefusal[], lastKept: number, finished: boolean): string[] {
  const notes = [...read.notes, ...givenUpNotes(read.review), ...refused.map(leftOut)];
  if (!finished) notes.push(unfinishedNote(read.match, lastKept));
  return notes;
}

/** Reads and replays a match text in steps; see `readMatchImport`. */
export function* readMatchImportSteps(text: string, name: string): Steps<ImportRead> {
  const read = yield* readTextSteps(text, name);
  if (!read.ok) return read;
  const { review, refused } = yield* replayMatchSteps(read.match);
  return importRead({ ...read, review: { ...read.review, games: review.games } }, refused, name);
}

export function readMatchImport(text: string, name: string): ImportRead {
  return runSteps(readMatchImportSteps(text, name));
}

/** Thrown by the replay of an import saved as it is replayed, at the first game it leaves out. */
class GameLeftOut extends Error {
  override name = 'GameLeftOut';
}

/** The match stored by an import, and what the import says of it. */
export type StoredImport = { ok: true; id: string; saved: ImportedMatch; notes: string[] } | { ok: false; message: string };

/** The match as an import saves it. */
export interface ImportedMatch {
  review: MatchReview;
  source: MatchSource;
  endedUtc: string | null;
}

/**
 * Imports a match text: read, checked, replayed and saved with `save`. The save begins as soon
 * as the text is read, and the games are replayed as the document is written, so that the store
 * takes a long match's first rows while the page still replays the rest. That save is begun on
 * the word that every game replays, which the match written first already says (its end, its
 * number of turns): the first game left out breaks it, the save is given up with nothing kept,
 * and the text is replayed whole and saved without the games left out.
 */
export async function importMatchText(text: string, name: string, save: (input: SaveMatchInput) => Promise<string>, now: Date): Promise<StoredImport> {
  const read = await runInSlices(readTextSteps(text, name));
  if (!read.ok) return read;
  const { match } = read;
  const last = match.games[match.games.length - 1];
  if (last === undefined) return noGames(name, []);
  try {
    const finished = isFinished(match, last.gameNumber);
    const saved = importedMatch(read.review, finished, now);
    const turns = match.games.reduce((sum, game) => sum + game.turns.length, 0);
    const id = await save({ ...saved, evals: [], gamesToCome: { steps: replayUnlessLeftOut(match, read.review), turns } });
    return { ok: true, id, saved, notes: importNotes(read, [], last.gameNumber, finished) };
  } catch (error) {
    if (!(error instanceof GameLeftOut)) throw error;
  }
  const whole = await runInSlices(readMatchImportSteps(text, name));
  if (!whole.ok) return whole;
  const saved = importedMatch(whole.review, whole.finished, now);
  return { ok: true, id: await save({ ...saved, evals: [] }), saved, notes: whole.notes };
}

function importedMatch(review: MatchReview, finished: boolean, now: Date): ImportedMatch {
  // A file cut off, or a match short of its length, is stored unfinished, never as ended.
  return { review, source: MatchSource.Imported, endedUtc: finished ? now.toISOString() : null };
}

/** The games replayed into the review a game a step, until one is left out. */
function* replayUnlessLeftOut(match: ParsedMatch, review: MatchReview): Steps<void> {
  for (const replayed of replayedGames(match)) {
    if ('message' in replayed) throw new GameLeftOut(replayed.message);
    review.games.push(replayed);
    yield;
  }
}
