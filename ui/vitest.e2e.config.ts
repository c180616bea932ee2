import { defineConfig } from 'vitest/config';

// End-to-end tests of the real window; run through CTest after the program is built.
// A test's own waits each say what they waited for when they run out (e2e/harness.ts); the
// timeouts here are only for a test or hook that stopped outside them, and leave room for
// several long steps on a machine running other work.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.test.ts'],
    setupFiles: ['e2e/failureReport.ts'],
    reporters: ['default', './e2e/failureSummary.ts'],
    testTimeout: 600_000,
    hookTimeout: 600_000,
    fileParallelism: false,
  },
});
