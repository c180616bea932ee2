// The stored match list and the notices that the archive changed: all that a screen which only
// lists matches needs (the home screen among them), apart from writing and reading documents,
// so that listing pulls in neither.

import { type StoredMatchRow, libraryCommands, runCommand } from '../host/commands';
import { uiLogger } from '../host/logger';
import { type MatchSource, readMatchSource } from './matchSource';

/** One row of the stored match list, its source read. */
export type MatchListRow = Omit<StoredMatchRow, 'source'> & { source: MatchSource | null };

/** The `list_matches` command. */
export const listStoredMatches = (): Promise<StoredMatchRow[]> => runCommand(libraryCommands.listMatches, {});

export async function listMatches(): Promise<MatchListRow[]> {
  const rows = await listStoredMatches();
  return rows.map((row) => ({ ...row, source: readMatchSource(row.source) }));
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
