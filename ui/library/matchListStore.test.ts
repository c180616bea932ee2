import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MatchArchiveListener, MatchListRow, MatchPageStart } from './matchList';
import { MATCH_LIST_REFRESH_MS, MatchListStore } from './matchListStore.svelte';

function sources(list: (after: MatchPageStart) => Promise<MatchListRow[]> = async () => []) {
  const listeners = new Set<MatchArchiveListener>();
  const reads = vi.fn(list);
  return {
    reads,
    listeners,
    notify: () => listeners.forEach((listener) => listener({ kind: 'saved', id: 'x' })),
    sources: {
      list: reads,
      subscribe: (listener: MatchArchiveListener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('MatchListStore', () => {
  it('reads on watch, and once 200 ms after a burst of notices', async () => {
    const s = sources();
    const store = new MatchListStore(s.sources);
    const stop = store.watch();
    expect(s.reads).toHaveBeenCalledTimes(1);
    s.notify();
    await vi.advanceTimersByTimeAsync(MATCH_LIST_REFRESH_MS - 50);
    s.notify();
    await vi.advanceTimersByTimeAsync(MATCH_LIST_REFRESH_MS - 1);
    expect(s.reads).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.reads).toHaveBeenCalledTimes(2);
    stop();
  });

  it('subscribes once for many watchers and stops with the last, cancelling a pending read', async () => {
    const s = sources();
    const store = new MatchListStore(s.sources);
    const stopA = store.watch();
    const stopB = store.watch();
    expect(s.listeners.size).toBe(1);
    stopA();
    stopA();
    expect(s.listeners.size).toBe(1);
    s.notify();
    stopB();
    expect(s.listeners.size).toBe(0);
    await vi.advanceTimersByTimeAsync(MATCH_LIST_REFRESH_MS * 2);
    expect(s.reads).toHaveBeenCalledTimes(2);
  });

  it('a failed read keeps its text as the error; the next good read clears it', async () => {
    let fail = true;
    const row = { id: 'a', finished: true } as MatchListRow;
    const s = sources(async () => (fail ? Promise.reject(new Error('the store is unavailable')) : [row]));
    const store = new MatchListStore(s.sources);
    const stop = store.watch();
    await vi.advanceTimersByTimeAsync(0);
    expect([store.error, store.loading, store.matches]).toEqual(['the store is unavailable', false, []]);
    fail = false;
    await store.read();
    expect([store.error, store.matches]).toEqual([null, [row]]);
    stop();
  });

  it('reads a page at a time, and a refresh reads again every page read so far', async () => {
    // Five stored rows, newest first, in pages of two.
    let stored = ['e', 'd', 'c', 'b', 'a'].map((id, index) => ({ id, savedAt: `t${9 - index}`, finished: true }) as MatchListRow);
    const page = async (after: MatchPageStart) => {
      const from = after === null ? 0 : stored.findIndex((row) => row.id === after.id) + 1;
      return stored.slice(from, from + 2);
    };
    const s = sources(page);
    const store = new MatchListStore({ ...s.sources, pageSize: 2 });
    const stop = store.watch();
    await vi.advanceTimersByTimeAsync(0);
    const ids = () => store.matches.map((row) => row.id).join('');
    expect([ids(), store.more]).toEqual(['ed', true]);
    await store.readMore();
    expect([ids(), store.more]).toEqual(['edcb', true]);
    await store.readMore();
    expect([ids(), store.more]).toEqual(['edcba', false]);
    await store.readMore();
    expect(s.reads).toHaveBeenCalledTimes(3);

    // A match saved anew goes to the top; the refresh holds every row it held, and it.
    stored = [{ id: 'f', savedAt: 't10', finished: true } as MatchListRow, ...stored];
    s.notify();
    await vi.advanceTimersByTimeAsync(MATCH_LIST_REFRESH_MS);
    // Its last page was full: whether another follows, the next read says.
    expect([ids(), store.more]).toEqual(['fedcba', true]);
    await store.readMore();
    expect([ids(), store.more]).toEqual(['fedcba', false]);
    stop();
  });
});
