// Runs GNU Backgammon as a reference for match texts: gnubg plays itself with fixed seeds, or
// imports a match text, and answers with its own export of the match and its match record.

import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runGnubgScript } from '../../game/testing/gnubg';

const SCRIPT = fileURLToPath(new URL('./gnubg_matches.py', import.meta.url));

export type GnubgJob = { seed: number; length: number; names: [string, string] } | { text: string };

/** One entry of gnubg's match record: `player` X is the first player (the left column). */
export interface GnubgRecordTurn {
  action: string;
  player: 'X' | 'O';
  dice?: [number, number];
  move?: [number, number][];
}

export interface GnubgRecordGame {
  info: { 'score-X': number; 'score-O': number; winner: 'X' | 'O' | null; 'points-won': number; resigned: boolean };
  game: GnubgRecordTurn[];
}

export interface GnubgMatch {
  /** gnubg's `export match mat` of the match. */
  text: string;
  record: { 'match-info': { 'match-length': number; X: { name: string }; O: { name: string } }; games: GnubgRecordGame[] };
}

export function runGnubgMatches(jobs: readonly GnubgJob[]): Promise<GnubgMatch[]> {
  const folder = mkdtempSync(join(tmpdir(), 'kr-gnubg-mat-'));
  const home = join(folder, 'home');
  mkdirSync(home);
  const input = join(folder, 'in.json');
  const output = join(folder, 'out.json');
  const request = {
    jobs: jobs.map((job, index) => {
      if (!('text' in job)) return job;
      const path = join(folder, `import-${index}.mat`);
      writeFileSync(path, job.text);
      return { import: path };
    }),
  };
  writeFileSync(input, JSON.stringify(request));
  return runGnubgScript(SCRIPT, home, { KR_MATCHES_IN: input, KR_MATCHES_OUT: output })
    .then(() => JSON.parse(readFileSync(output, 'utf8')) as GnubgMatch[])
    .finally(() => rmSync(folder, { recursive: true, force: true }));
}
