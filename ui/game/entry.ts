// The legality oracle of step-by-step move entry: every legal order of single steps for a
// roll, and from them the steps that may come next from the position the user has reached.

import { type BoardSlots, Side } from './board';
import type { EntryStep } from './notation';
import { applyStep, canEnterAll } from './rules';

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

interface Child {
  step: EntryStep;
  points: BoardSlots;
  dice: number[];
}

/** The bar rule is lifted for a step when the bar checkers can still enter with the other dice. */
function stepFrom(points: BoardSlots, side: Side, from: number, die: number, dice: readonly number[]) {
  const rest = withoutOne(dice, die);
  const result = applyStep(points, from, die, side, false, canEnterAll(points, side, rest));
  if (!result.moved) return null;
  const step: EntryStep = { from, to: result.isBearOff ? 0 : result.destination, die, isBearOff: result.isBearOff };
  return { step, points: result.points, dice: rest };
}

function singleSteps(points: BoardSlots, side: Side, dice: readonly number[]): Child[] {
  const children: Child[] = [];
  const seen = new Set<string>();
  for (const die of new Set(dice)) {
    for (let slot = 0; slot < 26; slot++) {
      if (points[slot]!.owner !== side || points[slot]!.count === 0) continue;
      const child = stepFrom(points, side, slot, die, dice);
      if (child === null) continue;
      const name = `${child.step.from}>${child.step.to}:${die}`;
      if (seen.has(name)) continue;
      seen.add(name);
      children.push(child);
    }
  }
  return children;
}

export function legalStepSequences(points: BoardSlots, side: Side, die1: number, die2: number): EntryStep[][] {
  const dice = turnDice(die1, die2);
  if (dice.length === 0) return [];
  const stack: { points: BoardSlots; dice: number[]; steps: EntryStep[] }[] = [{ points, dice, steps: [] }];
  let sequences: EntryStep[][] = [];
  let longest = 1;
  while (stack.length > 0) {
    const node = stack.pop()!;
    const children = node.dice.length === 0 ? [] : singleSteps(node.points, side, node.dice);
    if (children.length === 0) {
      const length = node.steps.length;
      if (length < longest) continue;
      if (length > longest) {
        longest = length;
        sequences = [];
      }
      sequences.push(node.steps);
      continue;
    }
    for (const child of children) {
      stack.push({ points: child.points, dice: child.dice, steps: [...node.steps, child.step] });
    }
  }
  if (longest === 1 && die1 !== die2) {
    const largest = Math.max(...sequences.map((sequence) => sequence[0]!.die));
    sequences = sequences.filter((sequence) => sequence[0]!.die === largest);
  }
  return sequences;
}

export function legalNextSteps(
  turnStart: BoardSlots,
  side: Side,
  die1: number,
  die2: number,
  current: BoardSlots,
  stepsMade: number,
): NextSteps {
  const currentKey = boardKey(current, side);
  // Sequences share their first steps; each distinct beginning is replayed once.
  const reached = new Map<string, boolean>();
  const reachesCurrent = (sequence: EntryStep[]): boolean => {
    const name = sequence
      .slice(0, stepsMade)
      .map((step) => `${step.from}>${step.to}:${step.die}`)
      .join(',');
    let answer = reached.get(name);
    if (answer === undefined) {
      answer = replay(turnStart, side, sequence.slice(0, stepsMade)) === currentKey;
      reached.set(name, answer);
    }
    return answer;
  };
  const moves: EntryStep[] = [];
  const offered = new Set<string>();
  const usable = new Set<number>();
  for (const sequence of legalStepSequences(turnStart, side, die1, die2)) {
    if (sequence.length <= stepsMade || !reachesCurrent(sequence)) continue;
    for (const step of sequence.slice(stepsMade)) usable.add(step.die);
    const next = sequence[stepsMade]!;
    const name = `${next.from}>${next.to}:${next.die}`;
    if (offered.has(name)) continue;
    offered.add(name);
    moves.push(next);
  }
  return { moves, dice: [...usable].sort((a, b) => b - a) };
}

/** The board key after replaying steps from the turn's start, or null when a step fails. */
function replay(turnStart: BoardSlots, side: Side, steps: EntryStep[]): string | null {
  let points = turnStart;
  for (const step of steps) {
    const result = applyStep(points, step.from, step.die, side, false, true);
    if (!result.moved) return null;
    points = result.points;
  }
  return boardKey(points, side);
}
