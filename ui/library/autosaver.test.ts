import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { AutoSaver, RETRY_DELAYS_MS, SaveStatus } from './autosaver.svelte';

/** The delay after the last change, as the number itself: a changed delay must fail here. */
const AUTOSAVE_DELAY_MS = 800;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A save job whose calls are counted and whose outcomes the test releases. */
function job() {
  const calls: { done: (wrote: boolean) => void; fail: (error: Error) => void }[] = [];
  const run = vi.fn(
    () =>
      new Promise<boolean>((resolve, reject) => {
        calls.push({ done: resolve, fail: reject });
      }),
  );
  return { run, calls };
}

describe('the autosave', () => {
  test('ten changes 100 ms apart give one save, 800 ms after the last', async () => {
    const { run, calls } = job();
    const saver = new AutoSaver(run);
    for (let change = 0; change < 10; change++) {
      saver.schedule();
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 101);
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(run).toHaveBeenCalledTimes(1);
    expect(saver.status).toBe(SaveStatus.Saving);
    calls[0]!.done(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.status).toBe(SaveStatus.Saved);
  });

  test('changes during a running save give exactly one further save after it', async () => {
    const { run, calls } = job();
    const saver = new AutoSaver(run);
    void saver.saveNow();
    void saver.saveNow();
    void saver.saveNow();
    expect(run).toHaveBeenCalledTimes(1);
    calls[0]!.done(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(run).toHaveBeenCalledTimes(2);
    calls[1]!.done(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(run).toHaveBeenCalledTimes(2);
  });

  test('the line says saving while a change waits, for its timer or behind a running save', async () => {
    const { run, calls } = job();
    const saver = new AutoSaver(run);
    void saver.saveNow();
    calls[0]!.done(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.status).toBe(SaveStatus.Saved);
    // A change right after a save: nothing of it is written yet.
    saver.schedule();
    expect(saver.status).toBe(SaveStatus.Saving);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(run).toHaveBeenCalledTimes(2);
    // A change while that save runs: its end is not the end of the change.
    saver.schedule();
    calls[1]!.done(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.status).toBe(SaveStatus.Saving);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    void saver.saveNow();
    calls[2]!.done(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.status).toBe(SaveStatus.Saving);
    calls[3]!.done(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.status).toBe(SaveStatus.Saved);
    // A change dropped unsaved (nothing left to write) gives the line back as it was.
    saver.schedule();
    saver.cancel();
    expect(saver.status).toBe(SaveStatus.Saved);
  });

  test('a failed save is shown and tried again with a growing pause, without a further change', async () => {
    const { run, calls } = job();
    const saver = new AutoSaver(run);
    void saver.saveNow();
    calls[0]!.fail(new Error('the store is unavailable'));
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.status).toBe(SaveStatus.Error);
    expect(saver.errorText).toBe('the store is unavailable');
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS[0]!);
    expect(run).toHaveBeenCalledTimes(2);
    calls[1]!.fail(new Error('still down'));
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS[0]!);
    expect(run).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS[1]! - RETRY_DELAYS_MS[0]!);
    expect(run).toHaveBeenCalledTimes(3);
    calls[2]!.done(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.status).toBe(SaveStatus.Saved);
    expect(saver.errorText).toBeNull();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(run).toHaveBeenCalledTimes(3);
  });

  test('the flush on closing does not wait for the timer and reports a failure', async () => {
    const { run, calls } = job();
    const saver = new AutoSaver(run);
    saver.schedule();
    const flushed = saver.flush();
    expect(run).toHaveBeenCalledTimes(1);
    calls[0]!.fail(new Error('disk full'));
    await expect(flushed).resolves.toBe('disk full');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(run).toHaveBeenCalledTimes(1);
  });

  test('a save that is due (its timer or its retry waiting) is made at once; none is made when none is due', async () => {
    const { run, calls } = job();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const saver = new AutoSaver(run, 'auto-saving the transcription failed');
    saver.saveIfDue();
    expect(run).not.toHaveBeenCalled();
    saver.schedule();
    saver.saveIfDue();
    expect(run).toHaveBeenCalledTimes(1);
    calls[0]!.fail(new Error('the store is closed'));
    await vi.advanceTimersByTimeAsync(0);
    expect(error.mock.calls[0]).toContain('auto-saving the transcription failed');
    saver.saveIfDue();
    expect(run).toHaveBeenCalledTimes(2);
    calls[1]!.done(true);
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS.at(-1)! + AUTOSAVE_DELAY_MS);
    expect(run).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });

  test('a job with nothing to write leaves the status as it was', async () => {
    const saver = new AutoSaver(async () => false);
    await saver.saveNow();
    expect(saver.status).toBe(SaveStatus.Idle);
  });
});

describe('closing the window', () => {
  // The savers of the tests above still hold the window (some never finish); these tests take
  // fresh modules, so a fresh set of holds.
  let fresh: { AutoSaver: typeof AutoSaver; finishBeforeClose: () => Promise<null> };
  beforeEach(async () => {
    vi.resetModules();
    fresh = { ...(await import('./autosaver.svelte')), ...(await import('../host/windowClose')) };
  });

  test('writes a change still waiting for its timer, and holds nothing once it is saved', async () => {
    const { run, calls } = job();
    const saver = new fresh.AutoSaver(run);
    saver.schedule();
    let closed = false;
    const closing = fresh.finishBeforeClose().then(() => (closed = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(run).toHaveBeenCalledTimes(1);
    expect(closed).toBe(false);
    calls[0]!.done(true);
    await closing;
    // Saved, and no timer left: a second close has nothing to wait for.
    await fresh.finishBeforeClose();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    expect(run).toHaveBeenCalledTimes(1);
  });

  test('tries a failed save once more', async () => {
    const { run, calls } = job();
    const saver = new fresh.AutoSaver(run);
    void saver.saveNow();
    calls[0]!.fail(new Error('the store is busy'));
    await vi.advanceTimersByTimeAsync(0);
    const closing = fresh.finishBeforeClose();
    await vi.advanceTimersByTimeAsync(0);
    expect(run).toHaveBeenCalledTimes(2);
    calls[1]!.done(true);
    await closing;
    expect(saver.status).toBe(SaveStatus.Saved);
  });
});
