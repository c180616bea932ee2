// Stored figures an earlier version of the program computed: when the store is rebuilt for a
// new version it marks every graded match, and the figures of each (its turns' errors, its
// games' and its own totals) are worked out again here from its stored grades, read as this
// version grades, and written back in place. The match list then shows what the match shows
// reopened; nothing else of the match changes, not even when it was saved. The lists of stored
// matches wait for this (`staleFigureRepair`).

import { gradingEngineId } from '../analysis/figures/perspective';
import { libraryCommands, runCommand } from '../host/commands';
import { uiLogger } from '../host/logger';
import { type GameEvalRow, type MatchEvalRow, type TurnEvalRow, buildMatchDocument } from './matchDocument';
import { MatchSource } from './matchSource';
import type { ReadMatch } from './matchDocumentReader';
import { loadMatch } from './matchArchive';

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

/**
 * Works out again the figures of the stored matches listed, one after another, telling `done`
 * how many are through. A match that cannot be read whole keeps its figures and its mark, so
 * that it is tried again at the next start, by a version that may read it.
 */
export async function refigureStaleMatches(ids: readonly string[], done: (count: number) => void): Promise<void> {
  for (const [index, id] of ids.entries()) {
    try {
      const figures = matchFigures(await loadMatch(id));
      if (figures === null) uiLogger.warn(`the figures of stored match ${id} stay as stored, still to be worked out again: some of its games could not be read`);
      else await runCommand(libraryCommands.writeMatchFigures, { id, figures });
    } catch (error) {
      uiLogger.error(`the figures of stored match ${id} could not be worked out again`, error);
    }
    done(index + 1);
  }
}
