// The legality oracle of step-by-step move entry: every legal order of single steps for a
// roll, and from them the steps that may come next from the position the user has reached.

import { type BoardSlots, Side } from './board';
import type { EntryStep } from './notation';
import { applyStep, canEnterAll, checkStep } from './rules';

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
 * The single steps from a node, die value by die value in the order the dice first appear.
 * Each die value and source slot give one step, so no two repeat a from>to:die.
 */
function stepOptions(points: BoardSlots, side: Side, dice: readonly number[]): StepOption[] {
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
      if (!check.canMove) continue;
      const to = check.isBearOff ? 0 : check.destination;
      options.push({ step: { from, to, die, isBearOff: check.isBearOff }, rest, lifted });
    }
  }
  return options;
}

interface SearchNode {
  points: BoardSlots;
  dice: number[];
  steps: EntryStep[];
}

export function legalStepSequences(points: BoardSlots, side: Side, die1: number, die2: number): EntryStep[][] {
  const dice = turnDice(die1, die2);
  if (dice.length === 0) return [];
  const stack: SearchNode[] = [{ points, dice, steps: [] }];
  let sequences: EntryStep[][] = [];
  let longest = 1;
  const keep = (steps: EntryStep[]) => {
    if (steps.length < longest) return;
    if (steps.length > longest) {
      longest = steps.length;
      sequences = [];
    }
    sequences.push(steps);
  };
  while (stack.length > 0) {
    const node = stack.pop()!;
    const options = node.dice.length === 0 ? [] : stepOptions(node.points, side, node.dice);
    if (options.length === 0) {
      keep(node.steps);
    } else if (node.dice.length === 1) {
      // Children with no die left end at once; they are kept in the order the stack would
      // have taken them, last first, without building their boards.
      for (let k = options.length - 1; k >= 0; k--) keep([...node.steps, options[k]!.step]);
    } else {
      for (const { step, rest, lifted } of options) {
        const next = applyStep(node.points, step.from, step.die, side, false, lifted).points;
        stack.push({ points: next, dice: rest, steps: [...node.steps, step] });
      }
    }
  }
  if (longest === 1 && die1 !== die2) {
    const largest = Math.max(...sequences.map((sequence) => sequence[0]!.die));
    sequences = sequences.filter((sequence) => sequence[0]!.die === largest);
  }
  return sequences;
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
  const currentKey = boardKey(current, side);
  // Sequences share their first steps; each distinct beginning is replayed once. A play has
  // at most four steps, so a beginning's step codes fit one exact number.
  const reached = new Map<number, boolean>();
  const reachesCurrent = (sequence: EntryStep[]): boolean => {
    let name = 0;
    for (let k = 0; k < stepsMade; k++) name = name * STEP_CODES + stepCode(sequence[k]!);
    let answer = reached.get(name);
    if (answer === undefined) {
      answer = replay(turnStart, side, sequence, stepsMade) === currentKey;
      reached.set(name, answer);
    }
    return answer;
  };
  const moves: EntryStep[] = [];
  const offered = new Uint8Array(STEP_CODES);
  let usable = 0; // bit d set: die d is still usable
  for (const sequence of legalStepSequences(turnStart, side, die1, die2)) {
    if (sequence.length <= stepsMade || !reachesCurrent(sequence)) continue;
    for (let k = stepsMade; k < sequence.length; k++) usable |= 1 << sequence[k]!.die;
    const next = sequence[stepsMade]!;
    const code = stepCode(next);
    if (offered[code] === 1) continue;
    offered[code] = 1;
    moves.push(next);
  }
  const dice = [6, 5, 4, 3, 2, 1].filter((die) => (usable & (1 << die)) !== 0);
  return { moves, dice };
}

/** The board key after replaying the first steps from the turn's start, or null when one fails. */
function replay(turnStart: BoardSlots, side: Side, sequence: EntryStep[], count: number): string | null {
  let points = turnStart;
  for (let k = 0; k < count; k++) {
    const step = sequence[k]!;
    const result = applyStep(points, step.from, step.die, side, false, true);
    if (!result.moved) return null;
    points = result.points;
  }
  return boardKey(points, side);
}
