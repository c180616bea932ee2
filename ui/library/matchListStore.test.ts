import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MatchArchiveListener, MatchListRow } from './matchList';
import { MATCH_LIST_REFRESH_MS, MatchListStore } from './matchListStore.svelte';

function sources(list: () => Promise<MatchListRow[]> = async () => []) {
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
});
