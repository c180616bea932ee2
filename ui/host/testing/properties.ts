// The property tests' settings, loaded before every test file: a fixed seed, so that a run in
// CI is the same run each time, and a number of runs per property. A failure names the seed
// and path that replay it and prints the shrunk input. KR_PROPERTY_SEED and KR_PROPERTY_RUNS
// change them, for a longer or a different search.

import fc from 'fast-check';

const seed = Number(process.env.KR_PROPERTY_SEED ?? 38);
const numRuns = Number(process.env.KR_PROPERTY_RUNS ?? 200);

fc.configureGlobal({ seed, numRuns });
