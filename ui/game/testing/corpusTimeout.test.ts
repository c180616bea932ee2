import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';
import { CORPUS_TEST_TIMEOUT_MS } from './corpus';

// The tests that walk a whole corpus must carry their own time-out, so that a loaded machine
// cannot fail them by vitest's default alone. Run with the default cut to 1 ms, which every
// one of them exceeds, they still pass only when their own time-out applies. (The comparison
// with GNU Backgammon takes its time-out the same way, from the same constant; it is left out
// here for what a second run of it would cost.)
const ui = fileURLToPath(new URL('../..', import.meta.url));
const heavy = {
  files: ['game/legalSteps.test.ts'],
  names: ['the step sequences end exactly', 'one walk for a chain of steps'],
};

describe('corpus suites', () => {
  test(
    'pass with the default time-out cut to 1 ms',
    () => {
      const run = spawnSync(
        'npx',
        ['vitest', 'run', ...heavy.files, '--testTimeout=1', '--testNamePattern', heavy.names.join('|'), '--reporter=dot'],
        { cwd: ui, encoding: 'utf8', env: { ...process.env, NO_COLOR: '1' } },
      );
      expect(run.stdout + run.stderr).not.toMatch(/timed out/);
      expect(run.status, run.stdout + run.stderr).toBe(0);
    },
    2 * CORPUS_TEST_TIMEOUT_MS,
  );
});
