// The saved positions: the three position commands of the core, the listeners told after
// every change, and how an entry reads back into a record and a one-line description.

import { type PositionRecord, CubeOwner, Turn, idsToPosition, positionToIds } from '../game';
import { type CoreCall, libraryCommands, runCommand } from '../host';
import type { SavedPosition } from '../host/commands';

const listeners = new Set<() => void>();

function tellListeners(): void {
  for (const listener of [...listeners]) listener();
}

/** Registers a listener told after every save and delete; answers the function that removes it. */
export function onLibraryChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export async function listSavedPositions(call?: CoreCall): Promise<SavedPosition[]> {
  return runCommand(libraryCommands.listPositions, {}, call);
}

export interface SaveRequest {
  id: string;
  name: string;
  position: PositionRecord;
  notes?: string;
}

/**
 * Saves the record under the id and answers the id of the entry that now holds it. The store
 * keeps one entry per position: saving a position that another entry already holds renames
 * that entry instead, and then its id is the one later saves must edit.
 */
export async function savePosition(request: SaveRequest, call?: CoreCall, now: () => Date = () => new Date()): Promise<string> {
  const { positionId, matchId } = positionToIds(request.position);
  await runCommand(libraryCommands.savePosition, {
    id: request.id,
    name: request.name,
    positionId,
    matchId,
    notes: request.notes ?? null,
    now: now().toISOString(),
  }, call);
  tellListeners();
  const holder = (await listSavedPositions(call)).find((entry) => entry.positionId === positionId && entry.matchId === matchId);
  return holder?.id ?? request.id;
}

export async function deleteSavedPosition(id: string, call?: CoreCall): Promise<void> {
  await runCommand(libraryCommands.deletePosition, { id }, call);
  tellListeners();
}

/** The entry's record; throws the identifier reader's text when the stored ids cannot be read. */
export function savedPositionToRecord(entry: SavedPosition): PositionRecord {
  return idsToPosition(entry.positionId, entry.matchId);
}

/** "3–1 to 5 · cube 2 · Top on roll · 6-4", or "money · cube centred · Bottom on roll". */
export function describePosition(record: PositionRecord): string {
  const parts = [
    record.matchLength > 0 ? `${record.bottomScore}–${record.topScore} to ${record.matchLength}` : 'money',
    record.cubeOwner === CubeOwner.Center ? 'cube centred' : `cube ${record.cubeValue}`,
    record.turn === Turn.Top ? 'Top on roll' : 'Bottom on roll',
  ];
  if (record.dice.die1 > 0 && record.dice.die2 > 0) parts.push(`${record.dice.die1}-${record.dice.die2}`);
  return parts.join(' · ');
}

export const UNREADABLE_DESCRIPTION = "This entry's stored ids could not be read.";
