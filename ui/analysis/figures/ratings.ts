// What one error and one side's figures are called: move classes, error badges, the tiers of
// the performance rating and error rate, and the estimated rating. Equities are in points; a
// millipoint is a thousandth of a point.

import { WARN_THRESHOLD_VALUES } from '../../game/playModes';

// Losses are often differences of two engine equities (0.3 - 0.22 is 0.07999999999999999 in
// floating point); a bound is met when the loss reaches it to within this much.
const ROUNDING = 1e-9;

export function atLeast(value: number, bound: number): boolean {
  return value >= bound - ROUNDING;
}

/** The tutor warns at the same limits as the classes and counts use. */
export const BLUNDER_LOSS = WARN_THRESHOLD_VALUES.blunder;
export const ERROR_LOSS = WARN_THRESHOLD_VALUES.error;

export interface MoveClass {
  label: 'Outplay' | 'Good' | 'Error' | 'Blunder';
  styleClass: string;
}

const OUTPLAY: MoveClass = { label: 'Outplay', styleClass: 'cls-outplay' };
const GOOD: MoveClass = { label: 'Good', styleClass: 'cls-good' };
const ERROR: MoveClass = { label: 'Error', styleClass: 'cls-error' };
const BLUNDER: MoveClass = { label: 'Blunder', styleClass: 'cls-blunder' };

export function classifyMove(loss: number): MoveClass {
  const size = Math.abs(loss);
  if (atLeast(size, BLUNDER_LOSS)) return BLUNDER;
  if (atLeast(size, ERROR_LOSS)) return ERROR;
  if (atLeast(0.01, size)) return OUTPLAY;
  return GOOD;
}

export interface ErrorBadge {
  badge: '??' | '?' | '?!';
  label: string;
  styleClass: string;
}

const BADGES: readonly (ErrorBadge & { millipoints: number })[] = [
  { badge: '??', label: 'blunder', styleClass: 'err-blunder', millipoints: 80 },
  { badge: '?', label: 'error', styleClass: 'err-bad', millipoints: 40 },
  { badge: '?!', label: 'doubtful', styleClass: 'err-doubtful', millipoints: 15 },
];

export function errorBadge(loss: number | null | undefined): ErrorBadge | null {
  if (loss === null || loss === undefined || !Number.isFinite(loss)) return null;
  const millipoints = Math.abs(loss) * 1000;
  const found = BADGES.find((badge) => atLeast(millipoints, badge.millipoints));
  return found ? { badge: found.badge, label: found.label, styleClass: found.styleClass } : null;
}

type TierTable = readonly (readonly [name: string, from: number])[];

const PR_TIERS: TierTable = [
  ['Wow!', -Infinity],
  ['World champ', 0],
  ['World class', 2.5],
  ['Expert', 5],
  ['Advanced', 7.5],
  ['Intermediate', 12.5],
  ['Casual', 17.5],
  ['Beginner', 22.5],
  ['Distracted', 30],
];

const ERROR_RATE_TIERS: TierTable = [
  ['Supernatural', 0],
  ['World class', 2],
  ['Expert', 5],
  ['Advanced', 8],
  ['Intermediate', 12],
  ['Casual player', 18],
  ['Beginner', 26],
  ['Awful!', 35],
];

function tierOf(tiers: TierTable, value: number): string {
  let name = tiers[0]![0];
  for (const [tier, from] of tiers) {
    if (from > value) break;
    name = tier;
  }
  return name;
}

export function prTier(pr: number): string {
  return tierOf(PR_TIERS, pr);
}

export function errorRateTier(errorRate: number): string {
  return tierOf(ERROR_RATE_TIERS, errorRate);
}

/** PR 0 gives about 2240, PR 14 exactly 1732, PR 30 about 1167. */
export function estimatedElo(pr: number): number {
  return 732 + 2000 / (1 + Math.exp(0.08 * pr - 1.12));
}
