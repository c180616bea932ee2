// How the analysis views write engine figures. An engine's number reaches here as a finite
// number or as null (the answer readers drop anything else); a null, or anything that is not a
// finite number, is written as a dash, so a bad answer never shows "NaN" or breaks a layout.

import type { SidesSummary } from './metrics';

export const MISSING = '—';

export function isFigure(value: number | null | undefined): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** "+0.125", "-0.125", "0.000"; a dash when missing. */
export function formatSignedEquity(value: number | null | undefined): string {
  if (!isFigure(value)) return MISSING;
  const text = Math.abs(value).toFixed(3);
  if (text === '0.000') return text;
  return value > 0 ? `+${text}` : `-${text}`;
}

/** As `formatSignedEquity`, with a plus sign before zero too ("+0.000"): the comparison's form. */
export function formatComparedEquity(value: number | null | undefined): string {
  if (!isFigure(value)) return MISSING;
  const text = Math.abs(value).toFixed(3);
  return value < 0 && text !== '0.000' ? `-${text}` : `+${text}`;
}

/** A chance as a percentage with one decimal, without the percent sign: "55.0". */
export function formatChance(value: number | null | undefined): string {
  return isFigure(value) ? (value * 100).toFixed(1) : MISSING;
}

/** A chance with the percent sign: "55.0%". */
export function formatPercent(value: number | null | undefined): string {
  return isFigure(value) ? `${(value * 100).toFixed(1)}%` : MISSING;
}

/** The chance of the other side: 1 minus the chance, or missing. */
export function complement(value: number | null | undefined): number | null {
  return isFigure(value) ? 1 - value : null;
}

export function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

/** One line of a performance scorecard: each side's PR and number of decisions. */
export interface ScorecardFigure {
  label: string;
  bottom: number | null;
  top: number | null;
  bottomDecisions: number | null;
  topDecisions: number | null;
}

/** A scorecard line of both sides' totals. */
export function scorecardFigure(label: string, sides: SidesSummary): ScorecardFigure {
  return {
    label,
    bottom: sides.bottom.pr,
    top: sides.top.pr,
    bottomDecisions: sides.bottom.totalDecisions,
    topDecisions: sides.top.totalDecisions,
  };
}
