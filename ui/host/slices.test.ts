import { describe, expect, it } from 'vitest';
import { jsonTextSteps, runInSlices } from './slices';

describe('work in slices', () => {
  it('gives the page back between slices and answers the result', async () => {
    const seen: string[] = [];
    function* steps(): Generator<void, number, void> {
      for (let step = 0; step < 3; step++) {
        seen.push(`step ${step}`);
        // The page's own work, queued while the steps run.
        setTimeout(() => seen.push(`page after ${step}`), 0);
        yield;
      }
      return 42;
    }
    expect(await runInSlices(steps(), 0)).toBe(42);
    expect(seen.slice(0, 4)).toEqual(['step 0', 'page after 0', 'step 1', 'page after 1']);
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
});
