// Stored figures an earlier version of the program computed: when the store is rebuilt for a
// new version it marks every graded match, and the figures of each (its turns' errors, its
// games' and its own totals) are worked out again here from its stored grades, read as this
// version grades, and written back in place. The match list then shows what the match shows
// reopened; nothing else of the match changes, not even when it was saved.

import { gradingEngineId } from '../analysis/figures/perspective';
import { libraryCommands, runCommand } from '../host/commands';
import { uiLogger } from '../host/logger';
import { type GameEvalRow, type MatchEvalRow, type TurnEvalRow, buildMatchDocument } from './matchDocument';
import { MatchSource } from './matchSource';
import type { ReadMatch } from './matchDocumentReader';
import { loadMatch } from './matchArchive';
import { notifyMatchArchiveChange } from './matchList';

/** What `write_match_figures` writes: the rows of one engine, for the games listed. */
export interface MatchFigures {
  engine: number | null;
  games: number[];
  turnEvals: TurnEvalRow[];
  gameEvals: GameEvalRow[];
  matchEvals: MatchEvalRow[];
}

/**
 * The figures of a match read back, as a save of it would write them. A match with games that
 * could not be replayed keeps its stored figures (null): what it is computed from is not all there.
 */
export function matchFigures(read: ReadMatch<unknown>): MatchFigures | null {
  if (read.refused.length > 0) return null;
  const doc = buildMatchDocument({ id: read.id, review: read.review, evals: read.evals, source: read.source ?? MatchSource.Imported });
  return {
    engine: gradingEngineId(read.evals),
    games: read.review.games.map((game) => game.gameNumber),
    turnEvals: doc.turnEvals,
    gameEvals: doc.gameEvals,
    matchEvals: doc.matchEvals,
  };
}

const NO_FIGURES: MatchFigures = { engine: null, games: [], turnEvals: [], gameEvals: [], matchEvals: [] };

/**
 * Works out again the figures of every stored match marked stale, one match after another; a
 * match that cannot be read keeps its figures and its mark, and is tried again next time.
 */
export async function refigureStaleMatches(): Promise<void> {
  const ids = await runCommand(libraryCommands.staleMatchFigures, {});
  for (const id of ids) {
    try {
      const read = await loadMatch(id);
      const figures = matchFigures(read);
      if (figures === null) uiLogger.warn(`the figures of stored match ${id} stay as stored: some of its games could not be read`);
      await runCommand(libraryCommands.writeMatchFigures, { id, figures: figures ?? NO_FIGURES });
      notifyMatchArchiveChange({ kind: 'saved', id });
    } catch (error) {
      uiLogger.error(`the figures of stored match ${id} could not be worked out again`, error);
    }
  }
}
