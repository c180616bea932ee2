// Per-side totals of a list of graded turns: decisions, errors, blunders, the performance
// rating (PR) and the error rate, and the running PR after each turn.

import { CubeOwner, Side, TurnAction } from '../../game';
import { cubeLoss, type CubeEquities } from './cube';
import { BLUNDER_LOSS, ERROR_LOSS, atLeast } from './ratings';

/** One turn prepared for the totals. */
export interface GradingTurn {
  player: Side;
  action: TurnAction;
  /** The owner before the turn. */
  cubeOwner: CubeOwner;
  /** Equities of the ranked alternatives, best first; empty when ungraded. */
  checkerEquities: number[];
  checkerError: number | null;
  /** Cube equities before the turn. */
  cube: CubeEquities | null;
  /** When present, the cube error to use instead of the computed one. */
  cubeErrorOverride?: number;
}

export interface SideTotals {
  side: Side;
  chequerError: number;
  chequerDecisions: number;
  cubeError: number;
  cubeDecisions: number;
  blunders: number;
  errors: number;
}

export interface SideSummary extends SideTotals {
  totalError: number;
  totalDecisions: number;
  pr: number | null;
  errorRate: number | null;
  prChequer: number | null;
  prCube: number | null;
}

export interface SidesSummary {
  bottom: SideSummary;
  top: SideSummary;
}

export interface PrPoint {
  turn: number;
  bottom: number | null;
  top: number | null;
}

/** A cube situation whose decision is too clear to count, unless the player doubled. */
export function isTrivialCube({ noDouble, take, drop }: CubeEquities): boolean {
  return (
    Math.abs(noDouble - take) < 0.001 ||
    noDouble - take > 0.2 ||
    noDouble - drop > 0.2 ||
    (noDouble < -0.9 && take < -0.9)
  );
}

/** A checker play is a decision when the alternatives differ by at least a millipoint. */
export function isCheckerDecision(equities: readonly number[]): boolean {
  return equities.length >= 2 && atLeast(equities[0]! - equities[equities.length - 1]!, 0.001);
}

/** Errors of a one-point match weigh half as much again. */
export function errorWeight(matchLength: number): number {
  return matchLength === 1 ? 1.5 : 1;
}

function newTotals(side: Side): SideTotals {
  return { side, chequerError: 0, chequerDecisions: 0, cubeError: 0, cubeDecisions: 0, blunders: 0, errors: 0 };
}

function countError(totals: SideTotals, error: number): void {
  if (atLeast(error, BLUNDER_LOSS)) totals.blunders++;
  else if (atLeast(error, ERROR_LOSS)) totals.errors++;
}

function addCubeDecision(totals: SideTotals, error: number): void {
  totals.cubeDecisions++;
  totals.cubeError += error;
  countError(totals, error);
}

/** Running totals of both sides; a double's analysis waits for the answer to it. */
class Accumulator {
  readonly bottom = newTotals(Side.Bottom);
  readonly top = newTotals(Side.Top);
  private pending: CubeEquities | null = null;
  private readonly weight: number;

  constructor(matchLength: number) {
    this.weight = errorWeight(matchLength);
  }

  add(turn: GradingTurn): void {
    const totals = turn.player === Side.Bottom ? this.bottom : this.top;
    if (isCheckerDecision(turn.checkerEquities)) {
      const error = Math.abs(turn.checkerError ?? 0) * this.weight;
      totals.chequerDecisions++;
      totals.chequerError += error;
      countError(totals, error);
    }
    const doubled = turn.action === TurnAction.Double;
    const mayHaveDoubled = turn.cubeOwner === CubeOwner.Center || turn.cubeOwner === turn.player;
    if ((turn.action === TurnAction.Normal || doubled) && turn.cube !== null && mayHaveDoubled) {
      const error =
        (turn.cubeErrorOverride ?? cubeLoss(turn.cube, doubled ? TurnAction.Double : TurnAction.Normal)) * this.weight;
      if (doubled || !isTrivialCube(turn.cube)) addCubeDecision(totals, error);
    }
    if (doubled && turn.cube !== null) {
      this.pending = turn.cube;
      return;
    }
    if (turn.action === TurnAction.Take || turn.action === TurnAction.Drop) {
      if (this.pending !== null) {
        addCubeDecision(totals, (turn.cubeErrorOverride ?? cubeLoss(this.pending, turn.action)) * this.weight);
      }
      this.pending = null;
    }
  }
}

/**
 * A rating as the store keeps it, in thousandths: made in that form, the rating shown right
 * after grading is the one of the match's list row and of the match reopened, never a
 * hundredth apart where the thousandth carries up.
 */
const keptRating = (value: number) => Math.round(value * 1000) / 1000;

function ratio(error: number, decisions: number, scale: number): number | null {
  return decisions === 0 ? null : keptRating((error / decisions) * scale);
}

export function summarize(totals: SideTotals): SideSummary {
  const totalError = totals.chequerError + totals.cubeError;
  const totalDecisions = totals.chequerDecisions + totals.cubeDecisions;
  const pr = ratio(totalError, totalDecisions, 500);
  return {
    ...totals,
    totalError,
    totalDecisions,
    pr,
    // Twice the kept PR, as the store gives it back.
    errorRate: pr === null ? null : pr * 2,
    prChequer: ratio(totals.chequerError, totals.chequerDecisions, 500),
    prCube: ratio(totals.cubeError, totals.cubeDecisions, 500),
  };
}

export function matchTotals(turns: readonly GradingTurn[], matchLength: number): SidesSummary {
  const sums = new Accumulator(matchLength);
  for (const turn of turns) sums.add(turn);
  return { bottom: summarize(sums.bottom), top: summarize(sums.top) };
}

/** The PR of running totals, as `summarize` gives it, without building the whole summary. */
function prOf(totals: SideTotals): number | null {
  return ratio(totals.chequerError + totals.cubeError, totals.chequerDecisions + totals.cubeDecisions, 500);
}

export function prProgression(turns: readonly GradingTurn[], matchLength: number): PrPoint[] {
  const sums = new Accumulator(matchLength);
  return turns.map((turn, index) => {
    sums.add(turn);
    return { turn: index, bottom: prOf(sums.bottom), top: prOf(sums.top) };
  });
}
