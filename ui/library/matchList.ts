// The stored match list and the notices that the archive changed: all that a screen which only
// lists matches needs (the home screen among them), apart from writing and reading documents,
// so that listing pulls in neither.

import { type StoredMatchRow, libraryCommands, runCommand } from '../host/commands';
import { uiLogger } from '../host/logger';
import { MatchSource, readMatchSource } from './matchSource';

/** One row of the stored match list, its source read. */
export type MatchListRow = Omit<StoredMatchRow, 'source'> & { source: MatchSource | null };

/** How many rows the store lists at a time: a shorter page is the list's last. */
export const MATCH_PAGE_SIZE = 200;

/** Where a page of the list begins: after this row, or at the top. */
export type MatchPageStart = Pick<StoredMatchRow, 'savedAt' | 'id'> | null;

/** The `list_matches` command: the page after `after`, or the first. */
export const listStoredMatches = (after: MatchPageStart = null): Promise<StoredMatchRow[]> =>
  runCommand(libraryCommands.listMatches, after === null ? {} : { afterSavedAt: after.savedAt, afterId: after.id });

export async function listMatches(after: MatchPageStart = null): Promise<MatchListRow[]> {
  const rows = await listStoredMatches(after);
  return rows.map((row) => ({ ...row, source: readMatchSource(row.source) }));
}

/**
 * A played match still going: resumed under Play, not reviewed. A match that does not say
 * where it came from was stored by a version that kept only played matches.
 */
export function isPlayInProgress(row: Pick<MatchListRow, 'finished'> & { source?: string | null }): boolean {
  return !row.finished && (row.source === MatchSource.Played || row.source === null || row.source === undefined);
}

export interface MatchArchiveChange {
  kind: 'saved' | 'deleted';
  id: string;
}

export type MatchArchiveListener = (change: MatchArchiveChange) => void;

const listeners = new Set<MatchArchiveListener>();

export function onMatchArchiveChange(listener: MatchArchiveListener): () => void {
  // A wrapper of its own, so one function registered twice is also removed once each.
  const entry: MatchArchiveListener = (change) => listener(change);
  listeners.add(entry);
  return () => listeners.delete(entry);
}

/** Tells every listener of a save or a deletion. */
export function notifyMatchArchiveChange(change: MatchArchiveChange): void {
  for (const listener of [...listeners]) {
    try {
      listener(change);
    } catch (error) {
      uiLogger.error('a listener of the match library failed', error);
    }
  }
}
