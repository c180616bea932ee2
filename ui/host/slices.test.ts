import { afterEach, describe, expect, it, vi } from 'vitest';
import { jsonTextSteps, runInSlices, textInSlices, writtenText } from './slices';

describe('work in slices', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('waits for a frame when none has been drawn for a while, but not for ever', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    vi.stubGlobal('document', { visibilityState: 'visible' });
    const run = async (drawsAfterMs: number | null) => {
      const seen: string[] = [];
      function* steps(): Generator<void, void, void> {
        // A first step long enough that a frame is overdue when it ends.
        for (const start = performance.now(); performance.now() - start < 60; );
        seen.push('step 0');
        if (drawsAfterMs !== null) setTimeout(() => (seen.push('frame'), frames.splice(0).forEach((draw) => draw(performance.now()))), drawsAfterMs);
        yield;
        seen.push('step 1');
      }
      const start = performance.now();
      await runInSlices(steps(), 1);
      return { seen, took: performance.now() - start };
    };
    expect((await run(20)).seen).toEqual(['step 0', 'frame', 'step 1']);
    // A hidden page draws none: the work goes on after the longest wait.
    const undrawn = await run(null);
    expect(undrawn.seen).toEqual(['step 0', 'step 1']);
    expect(undrawn.took).toBeGreaterThanOrEqual(150);
  });

  it('gives the page back between slices, not between the steps of one slice, and answers the result', async () => {
    const run = async (sliceMs: number) => {
      const seen: string[] = [];
      function* steps(): Generator<void, number, void> {
        for (let step = 0; step < 3; step++) {
          seen.push(`step ${step}`);
          // The page's own work, queued while the steps run, and due before the step ends.
          setTimeout(() => seen.push(`page after ${step}`), 0);
          for (const start = performance.now(); performance.now() - start < 3; );
          yield;
        }
        return 42;
      }
      expect(await runInSlices(steps(), sliceMs)).toBe(42);
      return seen.slice(0, 4);
    };
    expect(await run(1)).toEqual(['step 0', 'page after 0', 'step 1', 'page after 1']);
    expect(await run(1_000)).toEqual(['step 0', 'step 1', 'step 2']);
  });

  it('writes JSON text as JSON.stringify does, a large list in steps', () => {
    const value = {
      doc: { match: { id: 'm', length: null, skipped: undefined, at: new Date(0) }, turns: Array.from({ length: 1_234 }, (_, n) => ({ n, s: `"${n}"` })), empty: [] },
      list: [undefined, 1, 'two'],
      text: 'a\u2028b',
    };
    const steps = jsonTextSteps(value);
    let pauses = 0;
    for (let next = steps.next(); ; next = steps.next()) {
      if (next.done === true) {
        expect(next.value.join('')).toBe(JSON.stringify(value));
        break;
      }
      pauses++;
    }
    expect(pauses).toBe(2);
  });

  it('hands over what each slice wrote as it ends, and writes no further until asked', async () => {
    const written: number[] = [];
    function* write(out: string[]): Generator<void, void, void> {
      for (let step = 0; step < 4; step++) {
        out.push(`${step},`);
        written.push(step);
        for (const start = performance.now(); performance.now() - start < 2; );
        yield;
      }
      out.push('end');
    }
    const handed: string[][] = [];
    for await (const pieces of textInSlices(write, 1)) {
      handed.push([...pieces]);
      // The reader holds the writing back while it is busy with what it was given.
      expect(written).toHaveLength(Math.min(handed.length, 4));
    }
    expect(handed).toEqual([['0,'], ['1,'], ['2,'], ['3,'], ['end']]);
    expect(writtenText(write)).toBe('0,1,2,3,end');
  });
});
