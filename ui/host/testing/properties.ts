// The property tests' settings, loaded before every test file: a fixed seed, so that a run in
// CI is the same run each time, and a number of runs per property. A failure names the seed
// and path that replay it and prints the shrunk input. KR_PROPERTY_SEED and KR_PROPERTY_RUNS
// change them, for a different or a longer search (which then has no time limit per test).

import fc from 'fast-check';
import { vi } from 'vitest';

const seed = Number(process.env.KR_PROPERTY_SEED ?? 38);
const numRuns = Number(process.env.KR_PROPERTY_RUNS ?? 200);

fc.configureGlobal({ seed, numRuns });
if (process.env.KR_PROPERTY_RUNS !== undefined) vi.setConfig({ testTimeout: 0 });
