// The local store's commands: saved positions, stored matches, and writing an export file.

import { type CoreCommand, type NoArgs, command } from './command';
import { type ReadValue, aCount, aFlag, aJsonValue, aNumber, aText, listOf, noReply, nullOr, recordOf } from './reply';

export type SavePositionArgs = {
  id: string;
  name: string;
  positionId: string;
  matchId: string;
  notes: string | null;
  now: string;
};

const savedPosition = recordOf({
  id: aText,
  name: aText,
  positionId: aText,
  matchId: aText,
  notes: nullOr(aText),
  createdUtc: aText,
  updatedUtc: aText,
});

/** One entry of the position library as `list_positions` answers it. */
export type SavedPosition = ReadValue<typeof savedPosition>;

const storedMatchRow = recordOf({
  id: aText,
  savedAt: aText,
  player1: nullOr(aText),
  player2: nullOr(aText),
  matchLength: aCount,
  games: aCount,
  engineLabel: aText,
  prBottom: nullOr(aNumber),
  prTop: nullOr(aNumber),
  scoreBottom: aCount,
  scoreTop: aCount,
  finished: aFlag,
  /** The played turns the grading shown leaves without ranked plays: more than 0 for a partial grading. */
  ungradedTurns: aCount,
  /** The grading shown was made by an earlier version of the program, and none of this one's since. */
  earlierGrading: aFlag,
  /** Read by the library, which knows the words. */
  source: aJsonValue,
});

/** One row of the stored match list. */
export type StoredMatchRow = ReadValue<typeof storedMatchRow>;

const keptGradingRow = recordOf({ id: aText, grades: aJsonValue });

/** One grading kept unsaved across the program's end, as `kept_gradings` answers it. */
export type KeptGradingRow = ReadValue<typeof keptGradingRow>;

/** A page of the match list: the first, or the one after the row with this saved time and id. */
export type MatchPageArgs = NoArgs | { afterSavedAt: string; afterId: string };

export const libraryCommands = {
  listPositions: command<NoArgs, SavedPosition[]>('list_positions', listOf(savedPosition)),
  savePosition: command<SavePositionArgs, null>('save_position', noReply),
  deletePosition: command<{ id: string }, null>('delete_position', noReply),
  /** The document is the match document the library builds; the store reads it. */
  saveMatch: command<{ doc: unknown }, null>('save_match', noReply),
  listMatches: command<MatchPageArgs, StoredMatchRow[]>('list_matches', listOf(storedMatchRow)),
  /** The stored match document, read by the library's document reader. */
  loadMatch: command<{ id: string }, unknown>('load_match', aJsonValue),
  deleteMatch: command<{ id: string }, null>('delete_match', noReply),
  /** The stored matches whose figures an earlier version of the program computed. */
  staleMatchFigures: command<NoArgs, string[]>('stale_match_figures', listOf(aText)),
  /** A stale match's figures worked out again: its turn errors and totals under one engine. */
  writeMatchFigures: command<{ id: string; figures: unknown }, null>('write_match_figures', noReply),
  writeTextExport: command<{ path: string; contents: string }, null>('write_text_export', noReply),
  /** A grading not saved yet, kept across the program's end; its grades are read by the library. */
  keepGrading: command<{ id: string; grades: unknown }, null>('keep_grading', noReply),
  keptGradings: command<NoArgs, KeptGradingRow[]>('kept_gradings', listOf(keptGradingRow)),
  forgetKeptGrading: command<{ id: string }, null>('forget_kept_grading', noReply),
} satisfies Record<string, CoreCommand<never, unknown>>;
