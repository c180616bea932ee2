// The way every screen stores and reopens matches: the four library commands, saving and
// loading through the match document, and notices to whoever shows a list of matches.

import type { MatchReview, ReviewGame, Side, StoredDiceRecord, TurnRecord } from '../game';
import { newRandomUuid } from '../host/format';
import { libraryCommands, runCommand, runCommandWithText } from '../host/commands';
import { type JsonStream, type JsonText, isStream, jsonTextSteps, runInSlices, textInSlices } from '../host/slices';
import { type MatchDocument, type MatchDocumentInput, type TurnGrades, matchDocumentTextSteps } from './matchDocument';
import { listStoredMatches, notifyMatchArchiveChange } from './matchList';
import { type DiceRecordReader, type ReadMatch, readMatchDocumentSteps, storedDiceRecord } from './matchDocumentReader';

/** The library's match commands, one each. */
export const MatchArchive = {
  /** The document's text is written in slices: a long match's is tens of megabytes. */
  save: async (doc: MatchDocument): Promise<null> => MatchArchive.saveText(await runInSlices(jsonTextSteps(doc))),
  /** A document written as JSON text, or still being written. */
  saveText: (docJson: JsonText): Promise<null> =>
    runCommandWithText(libraryCommands.saveMatch, isStream(docJson) ? asArguments(docJson) : ['{"doc":', ...docJson, '}']),
  list: listStoredMatches,
  /** The stored document, unread: `readMatchDocument` reads it. */
  load: (id: string): Promise<unknown> => runCommand(libraryCommands.loadMatch, { id }),
  remove: (id: string): Promise<null> => runCommand(libraryCommands.deleteMatch, { id }),
};

/** The save's arguments around a document still being written. */
async function* asArguments(docJson: JsonStream): JsonStream {
  yield ['{"doc":'];
  yield* docJson;
  yield ['}'];
}

/** A new match id: a random UUID, the shape the store keys matches by. */
export function newMatchDocumentId(source?: Parameters<typeof newRandomUuid>[0]): string {
  return source === undefined ? newRandomUuid() : newRandomUuid(source);
}

/** What a save is given; without an id the match gets a new one. */
export type SaveMatchInput = Omit<MatchDocumentInput, 'id'> & { id?: string };

/** Saves the match and says so; a failed save rejects with the store's text and says nothing. */
export async function saveMatch(input: SaveMatchInput): Promise<string> {
  const id = input.id ?? newMatchDocumentId();
  // The document is sent as it is written: the store reads a long match's turns while the
  // page still writes the rest.
  await MatchArchive.saveText(textInSlices((out) => matchDocumentTextSteps({ ...input, id }, out)));
  notifyMatchArchiveChange({ kind: 'saved', id });
  return id;
}

export async function loadMatch<T = StoredDiceRecord>(
  id: string,
  readDice: DiceRecordReader<T> = storedDiceRecord as unknown as DiceRecordReader<T>,
): Promise<ReadMatch<T>> {
  return runInSlices(readMatchDocumentSteps(await MatchArchive.load(id), readDice));
}

export async function deleteMatch(id: string): Promise<void> {
  await MatchArchive.remove(id);
  notifyMatchArchiveChange({ kind: 'deleted', id });
}

/** One game of a play session: its turns, their grades, and its result once it is over. */
export interface PlayedGame {
  turns: TurnRecord[];
  evals: TurnGrades;
  result?: { winner: Side; points: number } | null;
}

export function playSessionToReview(
  player1: string | undefined,
  player2: string | undefined,
  matchLength: number,
  games: readonly PlayedGame[],
): { review: MatchReview; evals: TurnGrades[] } {
  const review: MatchReview = {
    matchLength,
    games: games.map((game, index): ReviewGame => {
      const reviewed: ReviewGame = { gameNumber: index + 1, turns: game.turns, pointsWon: game.result?.points ?? 0 };
      if (game.result) reviewed.winner = game.result.winner;
      return reviewed;
    }),
  };
  if (player1 !== undefined) review.player1 = player1;
  if (player2 !== undefined) review.player2 = player2;
  return { review, evals: games.map((game) => game.evals) };
}
