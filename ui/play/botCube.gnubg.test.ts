// The bot's double and take rules against GNU Backgammon's cube decision at 0 plies: gnubg's
// three cubeful equities go through our rules, whose verdict must be gnubg's proper cube action
// wherever the decision is not a near tie.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { beforeAll, describe, expect, test } from 'vitest';
import type { CubeAnalysis } from '../analysis/engine/engines';
import { type PositionRecord, Turn, positionToIds, startPosition } from '../game';
import { randomCorpus } from '../game/testing/corpus';
import { GNUBG_PATH, gnubgForComparison } from '../game/testing/gnubg';
import { botDoubles, botTakes } from './botCube';

interface Verdict {
  noDouble: number;
  drop: number;
  take: number;
  action: string;
}

const SCORES: readonly [number, number, number][] = [
  [0, 0, 0],
  [5, 0, 0],
  [7, 2, 3],
  [9, 4, 1],
];

/** Forty positions to roll with a centred cube, at money and at a few match scores. */
const positions: PositionRecord[] = randomCorpus(20261215, 40).map((entry, index) => {
  const [matchLength, bottomScore, topScore] = SCORES[index % SCORES.length]!;
  return {
    ...startPosition(),
    points: entry.points,
    turn: entry.side === 'bottom' ? Turn.Bottom : Turn.Top,
    dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false },
    matchLength,
    bottomScore,
    topScore,
  };
});

/** Runs gnubg's text hint on each position and reads its cube analysis back. */
function askGnubgCube(records: readonly PositionRecord[]): Promise<Verdict[]> {
  const folder = mkdtempSync(join(tmpdir(), 'kr-gnubg-cube-'));
  const script = join(folder, 'cube.py');
  const lines = records.map((record, index) => {
    const { positionId, matchId } = positionToIds(record);
    return `ask(${index}, ${JSON.stringify(positionId)}, ${JSON.stringify(matchId)})`;
  });
  writeFileSync(
    script,
    [
      'import gnubg',
      "gnubg.command('set player 0 human')",
      "gnubg.command('set player 1 human')",
      "gnubg.command('set evaluation cubedecision evaluation plies 0')",
      'def ask(index, position_id, match_id):',
      "    gnubg.command('new match 9')",
      "    gnubg.command('set matchid ' + match_id)",
      "    gnubg.command('set board ' + position_id)",
      "    print('@@%d' % index)",
      "    gnubg.command('hint')",
      ...lines,
    ].join('\n'),
  );
  return new Promise((resolve, reject) => {
    const child = spawn(GNUBG_PATH, ['-t', '-q', '-p', script], { env: { ...process.env, HOME: folder }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (chunk: Buffer) => (out += chunk.toString()));
    child.on('error', reject);
    child.on('close', () => {
      rmSync(folder, { recursive: true, force: true });
      const verdicts = out.split(/^@@\d+$/m).slice(1).map((block): Verdict => {
        const figure = (label: string) => Number(new RegExp(`${label}\\s+([-+][\\d.]+)`).exec(block)?.[1]);
        return {
          noDouble: figure('No (?:re)?double'),
          drop: figure('(?:Re)?[dD]ouble, pass'),
          take: figure('(?:Re)?[dD]ouble, take'),
          action: /Proper cube action: (.*)/.exec(block)?.[1]?.trim() ?? '',
        };
      });
      resolve(verdicts);
    });
  });
}

const available = gnubgForComparison();

describe.skipIf(!available)("the bot's cube rules against GNU Backgammon at 0 plies", { timeout: 120_000 }, () => {
  let verdicts: Verdict[] = [];
  beforeAll(async () => {
    verdicts = await askGnubgCube(positions);
  }, 120_000);

  test('the same double and take decisions wherever the decision is not a near tie', () => {
    const compared = verdicts.filter((verdict) => {
      const figures = [verdict.noDouble, verdict.drop, verdict.take];
      if (!figures.every(Number.isFinite) || verdict.action === '' || /beaver|raccoon/i.test(verdict.action)) return false;
      const answer = Math.min(verdict.take, verdict.drop);
      return Math.abs(answer - verdict.noDouble) > 0.002 && Math.abs(verdict.take - verdict.drop) > 0.002;
    });
    expect(compared.length).toBeGreaterThan(20);
    for (const verdict of compared) {
      const cube: CubeAnalysis = {
        NoDoubleEquity: verdict.noDouble, TakeEquity: verdict.take, DropEquity: verdict.drop, DoubleTakeGain: null, DoubleDropGain: null,
        RecommendedAction: null, TooGoodToDouble: /^Too good/.test(verdict.action), OurWinProb: null, OurGammonProb: null,
        OurBackgammonProb: null, OppWinProb: null, OppGammonProb: null, OppBackgammonProb: null,
      };
      const gnubgDoubles = /^(Re)?[dD]ouble/.test(verdict.action);
      const gnubgTakes = /take/i.test(verdict.action);
      expect({ action: verdict.action, doubles: botDoubles(cube), takes: botTakes(cube) }).toEqual({ action: verdict.action, doubles: gnubgDoubles, takes: gnubgTakes });
    }
  });
});
