// The legality oracle of step-by-step move entry: every legal order of single steps for a
// roll, and from them the steps that may come next from the position the user has reached.

import { type BoardSlots, Side } from './board';
import type { EntryStep } from './notation';
import { type StepCheck, applyStep, canEnterAll, checkStep } from './rules';

export interface NextSteps {
  moves: EntryStep[];
  /** The dice still usable, highest first. */
  dice: number[];
}

export function boardKey(points: BoardSlots, side: Side): string {
  let key = side === Side.Bottom ? 'b' : 't';
  for (const slot of points) key += `|${slot.count}${slot.owner ?? ''}`;
  return key;
}

function turnDice(die1: number, die2: number): number[] {
  if (die1 < 1 || die2 < 1) return [];
  return die1 === die2 ? [die1, die1, die1, die1] : [die1, die2];
}

function withoutOne(dice: readonly number[], die: number): number[] {
  const index = dice.indexOf(die);
  return dice.slice(0, index).concat(dice.slice(index + 1));
}

interface StepOption {
  step: EntryStep;
  rest: number[];
  lifted: boolean;
}

/**
 * The step objects of one walk: a step's destination follows from its source, die and side
 * alone, so each from>to:die is made once and shared by every sequence that takes it.
 */
class StepTable {
  private readonly steps: (EntryStep | undefined)[] = [];

  step(from: number, die: number, check: StepCheck): EntryStep {
    const index = from * 7 + die;
    let step = this.steps[index];
    if (step === undefined) {
      step = { from, to: check.isBearOff ? 0 : check.destination, die, isBearOff: check.isBearOff };
      this.steps[index] = step;
    }
    return step;
  }
}

/**
 * The single steps from a node, die value by die value in the order the dice first appear.
 * Each die value and source slot give one step, so no two repeat a from>to:die.
 */
function stepOptions(points: BoardSlots, side: Side, dice: readonly number[], table: StepTable): StepOption[] {
  const options: StepOption[] = [];
  for (let k = 0; k < dice.length; k++) {
    const die = dice[k]!;
    if (dice.indexOf(die) !== k) continue;
    const rest = withoutOne(dice, die);
    // The bar rule is lifted when the bar checkers can still enter with the other dice.
    const lifted = canEnterAll(points, side, rest);
    for (let from = 0; from < 26; from++) {
      if (points[from]!.owner !== side) continue;
      const check = checkStep(points, from, die, side, false, lifted);
      if (check.canMove) options.push({ step: table.step(from, die, check), rest, lifted });
    }
  }
  return options;
}

/**
 * Visits every sequence of single steps that ends where no step is left, depth first in the
 * order of a last-in-first-out stack: the children of a node are taken last first. The steps
 * are handed over in one buffer that the walk reuses; a visitor copies what it keeps.
 */
function walkSequences(
  points: BoardSlots,
  side: Side,
  dice: readonly number[],
  visit: (steps: readonly EntryStep[], length: number) => void,
): void {
  const steps: EntryStep[] = [];
  const table = new StepTable();
  const walk = (board: BoardSlots, remaining: readonly number[], depth: number): void => {
    const options = remaining.length === 0 ? [] : stepOptions(board, side, remaining, table);
    if (options.length === 0) {
      visit(steps, depth);
      return;
    }
    for (let k = options.length - 1; k >= 0; k--) {
      const { step, rest, lifted } = options[k]!;
      steps[depth] = step;
      // A child with no die left ends at once, so its board is never needed.
      if (rest.length === 0) visit(steps, depth + 1);
      else walk(applyStep(board, step.from, step.die, side, false, lifted).points, rest, depth + 1);
    }
  };
  walk(points, dice, 0);
}

/**
 * Decides which visited sequences are kept: only the longest, and when the longest take one
 * step of two different dice, only those with the largest die. The caller holds what it keeps
 * of each sequence in lists indexed in the order of admission.
 */
class LongestSequences {
  private longest = 1;
  private firstDice: number[] = [];

  /** Whether to keep a sequence; a longer one than any before first has `drop` forget the rest. */
  admit(length: number, firstDie: number, drop: () => void): boolean {
    if (length < this.longest) return false;
    if (length > this.longest) {
      this.longest = length;
      this.firstDice = [];
      drop();
    }
    this.firstDice.push(firstDie);
    return true;
  }

  /** The indices of the sequences that remain. */
  remaining(die1: number, die2: number): number[] {
    const indices = this.firstDice.map((_, index) => index);
    if (this.longest !== 1 || die1 === die2) return indices;
    const largest = Math.max(...this.firstDice);
    return indices.filter((index) => this.firstDice[index] === largest);
  }
}

export function legalStepSequences(points: BoardSlots, side: Side, die1: number, die2: number): EntryStep[][] {
  const dice = turnDice(die1, die2);
  if (dice.length === 0) return [];
  const longest = new LongestSequences();
  let sequences: EntryStep[][] = [];
  walkSequences(points, side, dice, (steps, length) => {
    if (length > 0 && longest.admit(length, steps[0]!.die, () => (sequences = []))) {
      sequences.push(steps.slice(0, length));
    }
  });
  return longest.remaining(die1, die2).map((index) => sequences[index]!);
}

/** A number naming a step's from>to:die, below STEP_CODES. */
function stepCode(step: EntryStep): number {
  return (step.from * 26 + step.to) * 7 + step.die;
}
const STEP_CODES = 26 * 26 * 7;

export function legalNextSteps(
  turnStart: BoardSlots,
  side: Side,
  die1: number,
  die2: number,
  current: BoardSlots,
  stepsMade: number,
): NextSteps {
  const dice = turnDice(die1, die2);
  const longest = new LongestSequences();
  // Of each kept sequence: the codes of its first stepsMade steps as one number (a play has at
  // most four steps), its step after those (null when none), and a bit per die used after them.
  let beginningOf: number[] = [];
  let nextOf: (EntryStep | null)[] = [];
  let laterDiceOf: number[] = [];
  const beginnings = new Map<number, EntryStep[]>();
  const drop = () => {
    beginningOf = [];
    nextOf = [];
    laterDiceOf = [];
  };
  walkSequences(turnStart, side, dice, (steps, length) => {
    if (length === 0) return;
    if (!longest.admit(length, steps[0]!.die, drop)) return;
    let beginning = 0;
    let laterDice = 0;
    if (length > stepsMade) {
      for (let k = 0; k < stepsMade; k++) beginning = beginning * STEP_CODES + stepCode(steps[k]!);
      if (!beginnings.has(beginning)) beginnings.set(beginning, steps.slice(0, stepsMade));
      for (let k = stepsMade; k < length; k++) laterDice |= 1 << steps[k]!.die;
    }
    beginningOf.push(beginning);
    nextOf.push(length > stepsMade ? steps[stepsMade]! : null);
    laterDiceOf.push(laterDice);
  });

  // Sequences share their beginnings; each distinct one is replayed once.
  const currentKey = boardKey(current, side);
  const reached = new Map<number, boolean>();
  for (const [beginning, steps] of beginnings) reached.set(beginning, replay(turnStart, side, steps) === currentKey);

  const moves: EntryStep[] = [];
  const offered = new Uint8Array(STEP_CODES);
  let usable = 0;
  for (const index of longest.remaining(die1, die2)) {
    const next = nextOf[index] ?? null;
    if (next === null || !reached.get(beginningOf[index]!)) continue;
    usable |= laterDiceOf[index]!;
    const code = stepCode(next);
    if (offered[code] === 1) continue;
    offered[code] = 1;
    moves.push(next);
  }
  return { moves, dice: [6, 5, 4, 3, 2, 1].filter((die) => (usable & (1 << die)) !== 0) };
}

/** The board key after replaying steps from the turn's start, or null when one fails. */
function replay(turnStart: BoardSlots, side: Side, steps: readonly EntryStep[]): string | null {
  let points = turnStart;
  for (const step of steps) {
    const result = applyStep(points, step.from, step.die, side, false, true);
    if (!result.moved) return null;
    points = result.points;
  }
  return boardKey(points, side);
}
