import { describe, expect, it, vi } from 'vitest';
import { CubeOwner, Turn, positionToIds, startPosition, type PositionRecord } from '../game';
import { PositionLibraryStore } from './libraryStore.svelte';
import { newPositionRecord } from './editor';
import { deleteSavedPosition, describePosition, onLibraryChange, savePosition, savedPositionToRecord } from './positionLibrary';
import type { SavedPosition } from '../host/commands';

/** A stand-in for the core's three position commands over an in-memory list, one entry per position. */
function fakeLibrary() {
  const entries: SavedPosition[] = [];
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const call = vi.fn(async (name: string, args?: Record<string, unknown>) => {
    calls.push([name, args]);
    const a = args ?? {};
    if (name === 'list_positions') return structuredClone(entries);
    if (name === 'delete_position') {
      const at = entries.findIndex((entry) => entry.id === a.id);
      if (at >= 0) entries.splice(at, 1);
      return null;
    }
    if (name !== 'save_position') throw `unknown command ${name}`;
    const held = entries.find((entry) => entry.id === a.id) ?? entries.find((entry) => entry.positionId === a.positionId && entry.matchId === a.matchId);
    const now = String(a.now);
    if (held) Object.assign(held, { name: a.name, positionId: a.positionId, matchId: a.matchId, updatedUtc: now });
    else entries.unshift({ id: String(a.id), name: String(a.name), positionId: String(a.positionId), matchId: String(a.matchId), notes: null, createdUtc: now, updatedUtc: now });
    return null;
  });
  return { entries, calls, call };
}

const at = (iso: string) => () => new Date(iso);
const start: PositionRecord = { ...startPosition(), turn: Turn.Bottom, dice: { die1: 3, die2: 1, needsToRoll: false, movesCompleted: false } };

describe('saving a position', () => {
  it('sends both identifiers, no notes and the time, and tells the listeners', async () => {
    const library = fakeLibrary();
    const told = vi.fn();
    const stop = onLibraryChange(told);
    const id = await savePosition({ id: 'p1', name: 'Opening 31', position: start }, library.call, at('2026-12-15T10:00:00.000Z'));
    stop();
    expect(id).toBe('p1');
    expect(library.calls[0]).toEqual([
      'save_position',
      { id: 'p1', name: 'Opening 31', ...positionToIds(start), notes: null, now: '2026-12-15T10:00:00.000Z' },
    ]);
    expect(told).toHaveBeenCalledTimes(1);
  });

  it('answers the id of the entry the store renamed when the position was already saved', async () => {
    const library = fakeLibrary();
    await savePosition({ id: 'first', name: 'A', position: start }, library.call);
    const id = await savePosition({ id: 'second', name: 'B', position: start }, library.call);
    expect(id).toBe('first');
    expect(library.entries.map((entry) => [entry.id, entry.name])).toEqual([['first', 'B']]);
  });

  it('a failing save tells no listener and passes the text on', async () => {
    const told = vi.fn();
    const stop = onLibraryChange(told);
    const failing = vi.fn(async () => Promise.reject('saved position p1 belongs to another owner'));
    await expect(savePosition({ id: 'p1', name: 'A', position: start }, failing)).rejects.toBe('saved position p1 belongs to another owner');
    await expect(deleteSavedPosition('p1', failing)).rejects.toBe('saved position p1 belongs to another owner');
    stop();
    expect(told).not.toHaveBeenCalled();
  });
});

describe('reading entries back', () => {
  it('gives back the whole record of a saved position', () => {
    const record: PositionRecord = { ...start, matchLength: 7, bottomScore: 6, topScore: 3, crawford: true, cubeValue: 1, cubeOwner: CubeOwner.Center };
    const entry = { id: 'x', name: 'n', ...positionToIds(record), notes: null, createdUtc: '', updatedUtc: '' };
    expect(savedPositionToRecord(entry)).toMatchObject({ points: record.points, turn: Turn.Bottom, dice: { die1: 3, die2: 1 }, matchLength: 7, bottomScore: 6, topScore: 3, crawford: true });
  });

  it('throws the reader text for ids that cannot be read', () => {
    expect(() => savedPositionToRecord({ id: 'x', name: 'n', positionId: 'short', matchId: 'cAkAAAAAAAAA', notes: null, createdUtc: '', updatedUtc: '' })).toThrow('position id has wrong length 5');
  });

  it.each([
    [newPositionRecord(), '0–0 to 5 · cube centred · Bottom on roll · 1-1'],
    [{ ...newPositionRecord(), matchLength: 0, cubeOwner: CubeOwner.Top, cubeValue: 4, turn: Turn.Top, dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false } }, 'money · cube 4 · Top on roll'],
    [{ ...newPositionRecord(), matchLength: 7, bottomScore: 3, topScore: 6, dice: { die1: 6, die2: 4, needsToRoll: false, movesCompleted: false } }, '3–6 to 7 · cube centred · Bottom on roll · 6-4'],
  ])('describes %#', (record, text) => {
    expect(describePosition(record)).toBe(text);
  });
});

describe('the library store', () => {
  it('refreshes when watched and after every change, and keeps the failure text', async () => {
    const library = fakeLibrary();
    let failing = false;
    const store = new PositionLibraryStore((name, args) => (failing ? Promise.reject('the local store is closed') : library.call(name, args)));
    const stop = store.watch();
    await vi.waitFor(() => expect(library.calls.length).toBe(1));
    await savePosition({ id: 'p1', name: 'A', position: start }, library.call);
    await vi.waitFor(() => expect(store.positions.map((entry) => entry.name)).toEqual(['A']));
    failing = true;
    await store.refresh();
    expect(store.error).toBe('the local store is closed');
    expect(store.positions).toHaveLength(1);
    failing = false;
    stop();
    await deleteSavedPosition('p1', library.call);
    expect(store.positions).toHaveLength(1);
    await store.refresh();
    expect([store.positions, store.error]).toEqual([[], null]);
  });
});
