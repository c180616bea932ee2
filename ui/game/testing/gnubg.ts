// Runs GNU Backgammon as a reference oracle: the corpus goes to gnubg_oracle.py inside gnubg
// processes running side by side, and their answers come back as JSON.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const GNUBG_PATH = '/usr/games/gnubg';
const ORACLE_SCRIPT = fileURLToPath(new URL('./gnubg_oracle.py', import.meta.url));

export interface OraclePositionQuestion {
  slots: [string | null, number][];
  side: string;
  ourId: string;
  plays: boolean;
  rolls: (readonly [number, number])[];
}

export interface OracleMatchQuestion {
  cube: number;
  /** -1 centred, 0 Bottom, 1 Top */
  owner: number;
  /** side on roll: 0 Bottom, 1 Top */
  move: number;
  matchLength: number;
  bottomScore: number;
  topScore: number;
  crawford: number;
  doubled: number;
  die1: number;
  die2: number;
}

/** A legal play as gnubg lists it: its notation and the board it leaves, opponent's first. */
export type OraclePlay = [string, number[], number[]];

export interface OraclePositionAnswer {
  id: string;
  /** gnubg's reading of our position ID: [side not on roll, side on roll] */
  decoded: [number[], number[]];
  rolls?: OraclePlay[][];
}

export interface OracleRequest {
  positions: OraclePositionQuestion[];
  matches: OracleMatchQuestion[];
}

export interface OracleAnswer {
  positions: OraclePositionAnswer[];
  matches: string[];
}

export function gnubgAvailable(): boolean {
  return existsSync(GNUBG_PATH);
}

// Whether the comparison tests can run here. Setup installs GNU Backgammon, so where CI is set
// a missing one fails the run instead of skipping the comparisons silently.
export function gnubgForComparison(): boolean {
  if (gnubgAvailable()) return true;
  if (process.env['CI']) {
    throw new Error(`GNU Backgammon is not installed at ${GNUBG_PATH}, and CI runs the comparison tests`);
  }
  console.warn(`GNU Backgammon is not installed at ${GNUBG_PATH}: the differential tests are skipped`);
  return false;
}

function runOne(request: OracleRequest, folder: string, name: string): Promise<OracleAnswer> {
  const input = join(folder, `${name}-in.json`);
  const output = join(folder, `${name}-out.json`);
  const home = join(folder, `${name}-home`);
  mkdirSync(home);
  writeFileSync(input, JSON.stringify(request));
  return new Promise((resolve, reject) => {
    const child = spawn(GNUBG_PATH, ['-t', '-q', '-p', ORACLE_SCRIPT], {
      env: { ...process.env, HOME: home, KR_ORACLE_IN: input, KR_ORACLE_OUT: output },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let errors = '';
    child.stderr.on('data', (chunk: Buffer) => (errors += chunk.toString()));
    child.on('error', reject);
    child.on('close', (code, signal) => {
      if (code === 0 && existsSync(output)) resolve(JSON.parse(readFileSync(output, 'utf8')) as OracleAnswer);
      else reject(new Error(`gnubg oracle failed (${signal ?? `exit ${code}`}): ${errors.trim()}`));
    });
  });
}

/** Splits the positions over several gnubg processes; the match questions go to the first. */
export async function askGnubg(request: OracleRequest, processes: number): Promise<OracleAnswer> {
  const folder = mkdtempSync(join(tmpdir(), 'kr-gnubg-'));
  try {
    const shares = Array.from({ length: processes }, (_, k) => ({
      positions: request.positions.filter((_, index) => index % processes === k),
      matches: k === 0 ? request.matches : [],
    }));
    const answers = await Promise.all(shares.map((share, k) => runOne(share, folder, `part${k}`)));
    const positions: OraclePositionAnswer[] = new Array(request.positions.length);
    answers.forEach((answer, k) => answer.positions.forEach((position, i) => (positions[i * processes + k] = position)));
    return { positions, matches: answers[0]!.matches };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
