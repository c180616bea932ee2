import { defineConfig } from 'vitest/config';

// End-to-end tests of the real window; run through CTest after the program is built.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.test.ts'],
    setupFiles: ['e2e/failureReport.ts'],
    reporters: ['default', './e2e/failureSummary.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
