// The legality oracle of step-by-step move entry: every legal order of single steps for a
// roll, and from them the steps that may come next from the position the user has reached.

import { type BoardSlots, SLOT_COUNT, Side, barSlot, otherSide } from './board';
import type { EntryStep } from './notation';
import { applyStep } from './rules';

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

/** The widest node: two die values from each of the 26 slots. */
const MOST_OPTIONS = 2 * SLOT_COUNT;
const MOST_STEPS = 4;
/** The destination of a bear-off in a walk; any other destination is a slot. */
const BORNE_OFF = SLOT_COUNT;
const REFUSED = -1;

/**
 * The step objects of one walk: a step's destination follows from its source, die and side
 * alone, so each from>to:die is made once and shared by every sequence that takes it.
 */
class StepTable {
  private readonly steps: (EntryStep | undefined)[] = [];

  step(from: number, die: number, destination: number): EntryStep {
    const index = from * 7 + die;
    let step = this.steps[index];
    if (step === undefined) {
      const isBearOff = destination === BORNE_OFF;
      step = { from, to: isBearOff ? 0 : destination, die, isBearOff };
      this.steps[index] = step;
    }
    return step;
  }
}

/**
 * Visits every sequence of single steps that ends where no step is left, depth first in the
 * order of a last-in-first-out stack: the children of a node are taken last first. The steps
 * are handed over in one buffer that the walk reuses; a visitor copies what it keeps.
 *
 * The walk plays on one board of signed counts (the mover's checkers positive, the
 * opponent's negative), applying each step and undoing it on the way back, with the rules of
 * a single step applied to those counts exactly as to the slots. The dice still to use are a
 * mask of the used places in the turn's dice list.
 */
class SequenceWalk {
  private readonly counts = new Int32Array(SLOT_COUNT);
  private readonly bar: number;
  private readonly opponentBar: number;
  private readonly direction: number;
  private readonly allUsed: number;
  private readonly table = new StepTable();
  private readonly steps: EntryStep[] = [];
  // The single steps of the node at each depth, gathered before its first child is played.
  private readonly optionFrom = new Int32Array(MOST_STEPS * MOST_OPTIONS);
  private readonly optionTo = new Int32Array(MOST_STEPS * MOST_OPTIONS);
  private readonly optionDie = new Int32Array(MOST_STEPS * MOST_OPTIONS);
  private readonly optionRest = new Int32Array(MOST_STEPS * MOST_OPTIONS);

  constructor(
    points: BoardSlots,
    private readonly side: Side,
    private readonly dice: readonly number[],
    private readonly visit: (steps: readonly EntryStep[], length: number) => void,
  ) {
    for (let slot = 0; slot < SLOT_COUNT; slot++) {
      const held = points[slot];
      if (held === undefined || held.owner === null) continue;
      this.counts[slot] = held.owner === side ? held.count : -held.count;
    }
    this.bar = barSlot(side);
    this.opponentBar = barSlot(otherSide(side));
    this.direction = side === Side.Bottom ? -1 : 1;
    this.allUsed = (1 << dice.length) - 1;
  }

  run(): void {
    this.walk(0, 0);
  }

  private walk(used: number, depth: number): void {
    const count = used === this.allUsed ? 0 : this.gatherOptions(used, depth);
    if (count === 0) {
      this.visit(this.steps, depth);
      return;
    }
    const base = depth * MOST_OPTIONS;
    for (let k = base + count - 1; k >= base; k--) {
      const from = this.optionFrom[k]!;
      const to = this.optionTo[k]!;
      const die = this.optionDie[k]!;
      const rest = this.optionRest[k]!;
      this.steps[depth] = this.table.step(from, die, to);
      // A child with no die left ends at once, so its board is never needed.
      if (rest === this.allUsed) {
        this.visit(this.steps, depth + 1);
        continue;
      }
      const counts = this.counts;
      const toBefore = to === BORNE_OFF ? 0 : counts[to]!;
      const opponentBarBefore = counts[this.opponentBar]!;
      this.play(from, to);
      this.walk(rest, depth + 1);
      counts[from] = counts[from]! + 1;
      if (to !== BORNE_OFF) counts[to] = toBefore;
      counts[this.opponentBar] = opponentBarBefore;
    }
  }

  /**
   * The node's single steps, die value by die value in the order the dice first appear;
   * each die value and source slot give one step, so no two repeat a from>to:die.
   */
  private gatherOptions(used: number, depth: number): number {
    const base = depth * MOST_OPTIONS;
    let count = 0;
    for (let place = 0; place < this.dice.length; place++) {
      if (this.isRepeat(used, place)) continue;
      const die = this.dice[place]!;
      const rest = used | (1 << place);
      // The bar rule is lifted when the bar checkers can still enter with the other dice.
      const lifted = this.canEnterAll(rest);
      for (let from = 0; from < SLOT_COUNT; from++) {
        if (this.counts[from]! <= 0) continue;
        const to = this.destination(from, die, lifted);
        if (to === REFUSED) continue;
        const k = base + count++;
        this.optionFrom[k] = from;
        this.optionTo[k] = to;
        this.optionDie[k] = die;
        this.optionRest[k] = rest;
      }
    }
    return count;
  }

  /** Whether the die at `place` is used, or an unused one before it has the same value. */
  private isRepeat(used: number, place: number): boolean {
    if ((used & (1 << place)) !== 0) return true;
    const die = this.dice[place];
    for (let earlier = 0; earlier < place; earlier++) {
      if ((used & (1 << earlier)) === 0 && this.dice[earlier] === die) return true;
    }
    return false;
  }

  /** Whether every checker on the bar can come in with the unused dice, in some order. */
  private canEnterAll(used: number): boolean {
    if (this.counts[this.bar]! <= 0) return true;
    const counts = this.counts;
    for (let place = 0; place < this.dice.length; place++) {
      if (this.isRepeat(used, place)) continue;
      const to = this.destination(this.bar, this.dice[place]!, false);
      if (to === REFUSED) continue;
      const toBefore = to === BORNE_OFF ? 0 : counts[to]!;
      const opponentBarBefore = counts[this.opponentBar]!;
      this.play(this.bar, to);
      const entered = this.canEnterAll(used | (1 << place));
      counts[this.bar] = counts[this.bar]! + 1;
      if (to !== BORNE_OFF) counts[to] = toBefore;
      counts[this.opponentBar] = opponentBarBefore;
      if (entered) return true;
    }
    return false;
  }

  /** Where a checker from `from` goes with `die`: a slot, BORNE_OFF, or REFUSED. */
  private destination(from: number, die: number, skipBarRule: boolean): number {
    const counts = this.counts;
    if (!skipBarRule && from !== this.bar && counts[this.bar]! > 0) return REFUSED;
    const target = from + this.direction * die;
    if (target < 1 || target > 24) return this.mayBearOff(from, target) ? BORNE_OFF : REFUSED;
    // Open: empty, the mover's own, or a single opposing checker.
    return counts[target]! < -1 ? REFUSED : target;
  }

  /** All the mover's checkers are home and the step bears off exactly or from the rearmost. */
  private mayBearOff(from: number, target: number): boolean {
    const counts = this.counts;
    const bottom = this.side === Side.Bottom;
    const [first, last] = bottom ? [7, 25] : [0, 18];
    for (let slot = first; slot <= last; slot++) if (counts[slot]! > 0) return false;
    if (target === (bottom ? 0 : 25)) return true;
    if (bottom) {
      for (let slot = from + 1; slot <= 6; slot++) if (counts[slot]! > 0) return false;
    } else {
      for (let slot = from - 1; slot >= 19; slot--) if (counts[slot]! > 0) return false;
    }
    return true;
  }

  /** Moves a checker, hitting a single opposing checker on the destination. */
  private play(from: number, to: number): void {
    const counts = this.counts;
    if (to !== BORNE_OFF && counts[to] === -1) {
      const onBar = counts[this.opponentBar]!;
      counts[this.opponentBar] = onBar < 0 ? onBar - 1 : -1;
      counts[to] = 0;
    }
    counts[from] = counts[from]! - 1;
    if (to !== BORNE_OFF) counts[to] = counts[to]! > 0 ? counts[to]! + 1 : 1;
  }
}

function walkSequences(
  points: BoardSlots,
  side: Side,
  dice: readonly number[],
  visit: (steps: readonly EntryStep[], length: number) => void,
): void {
  new SequenceWalk(points, side, dice, visit).run();
}

/**
 * Only the longest sequences are kept, and when the longest take one step of two different
 * dice, only those with the largest die: the die a kept sequence must start with, or 0 when
 * any die will do.
 */
function requiredFirstDie(longest: number, largestFirstDie: number, die1: number, die2: number): number {
  return longest === 1 && die1 !== die2 ? largestFirstDie : 0;
}

export function legalStepSequences(points: BoardSlots, side: Side, die1: number, die2: number): EntryStep[][] {
  const dice = turnDice(die1, die2);
  if (dice.length === 0) return [];
  let longest = 1;
  let largestFirstDie = 0;
  let sequences: EntryStep[][] = [];
  walkSequences(points, side, dice, (steps, length) => {
    if (length < longest) return;
    if (length > longest) {
      longest = length;
      sequences = [];
    }
    largestFirstDie = Math.max(largestFirstDie, steps[0]!.die);
    sequences.push(steps.slice(0, length));
  });
  const firstDie = requiredFirstDie(longest, largestFirstDie, die1, die2);
  return firstDie === 0 ? sequences : sequences.filter((sequence) => sequence[0]!.die === firstDie);
}

/** A number naming a step's from>to:die, below STEP_CODES. */
function stepCode(step: EntryStep): number {
  return (step.from * 26 + step.to) * 7 + step.die;
}
const STEP_CODES = 26 * 26 * 7;

/**
 * Walks the longest legal sequences of the turn and hands over, with the die each starts
 * with, those longer than `stepsMade` whose first `stepsMade` steps lead to the current
 * board (in whatever order they were made). `restart` is called whenever a longer sequence
 * turns up, so that what was gathered for shorter ones is dropped.
 */
function walkContinuations(
  turnStart: BoardSlots,
  side: Side,
  dice: readonly number[],
  current: BoardSlots,
  stepsMade: number,
  restart: () => void,
  visit: (steps: readonly EntryStep[], length: number, firstDie: number) => void,
): { longest: number; largestFirstDie: number } {
  const currentKey = boardKey(current, side);
  let longest = 1;
  let largestFirstDie = 0;
  // The walk meets the sequences of one beginning one after another, so each beginning is
  // replayed once, when its first sequence comes.
  const beginning: (EntryStep | undefined)[] = [];
  let reached: boolean | null = null;
  walkSequences(turnStart, side, dice, (steps, length) => {
    if (length < longest) return;
    if (length > longest) {
      longest = length;
      largestFirstDie = 0;
      restart();
    }
    const firstDie = steps[0]!.die;
    largestFirstDie = Math.max(largestFirstDie, firstDie);
    if (length <= stepsMade) return;
    if (reached === null || !sameBeginning(beginning, steps, stepsMade)) {
      for (let k = 0; k < stepsMade; k++) beginning[k] = steps[k];
      reached = replay(turnStart, side, steps.slice(0, stepsMade)) === currentKey;
    }
    if (reached) visit(steps, length, firstDie);
  });
  return { longest, largestFirstDie };
}

export function legalNextSteps(
  turnStart: BoardSlots,
  side: Side,
  die1: number,
  die2: number,
  current: BoardSlots,
  stepsMade: number,
): NextSteps {
  // Of the longest sequences that continue from the current board: each next step once, in
  // the order first met, with the first die of the sequence that offered it and a bit per
  // die used from there on, gathered by that first die.
  let moves: EntryStep[] = [];
  let movesFirstDie: number[] = [];
  const offered = new Uint8Array(STEP_CODES);
  const usableAfterFirstDie = new Int32Array(7);
  const { longest, largestFirstDie } = walkContinuations(
    turnStart,
    side,
    turnDice(die1, die2),
    current,
    stepsMade,
    () => {
      moves = [];
      movesFirstDie = [];
      offered.fill(0);
      usableAfterFirstDie.fill(0);
    },
    (steps, length, firstDie) => {
      let laterDice = 0;
      for (let k = stepsMade; k < length; k++) laterDice |= 1 << steps[k]!.die;
      usableAfterFirstDie[firstDie] = usableAfterFirstDie[firstDie]! | laterDice;
      const next = steps[stepsMade]!;
      const code = stepCode(next);
      if (offered[code] === 1) return;
      offered[code] = 1;
      moves.push(next);
      movesFirstDie.push(firstDie);
    },
  );

  const firstDie = requiredFirstDie(longest, largestFirstDie, die1, die2);
  let usable = 0;
  for (let die = 1; die <= 6; die++) if (firstDie === 0 || die === firstDie) usable |= usableAfterFirstDie[die]!;
  return {
    moves: firstDie === 0 ? moves : moves.filter((_, index) => movesFirstDie[index] === firstDie),
    dice: [6, 5, 4, 3, 2, 1].filter((die) => (usable & (1 << die)) !== 0),
  };
}

/**
 * Whether `next` (each step by its source slot and die) continues a maximal legal play from
 * the current board: the same test as `legalNextSteps` step by step, for several steps of
 * one checker in one walk.
 */
export function continuesLegalPlay(
  turnStart: BoardSlots,
  side: Side,
  die1: number,
  die2: number,
  current: BoardSlots,
  stepsMade: number,
  next: readonly { from: number; die: number }[],
): boolean {
  const dice = turnDice(die1, die2);
  if (dice.length === 0 || next.length === 0) return false;
  // A bit per first die of the longest sequences that go on with `next`.
  let firstDice = 0;
  const { longest, largestFirstDie } = walkContinuations(
    turnStart,
    side,
    dice,
    current,
    stepsMade,
    () => (firstDice = 0),
    (steps, length, firstDie) => {
      if (length < stepsMade + next.length) return;
      for (let k = 0; k < next.length; k++) {
        const step = steps[stepsMade + k]!;
        if (step.from !== next[k]!.from || step.die !== next[k]!.die) return;
      }
      firstDice |= 1 << firstDie;
    },
  );
  const firstDie = requiredFirstDie(longest, largestFirstDie, die1, die2);
  return firstDie === 0 ? firstDice !== 0 : (firstDice & (1 << firstDie)) !== 0;
}

/** Whether the first `length` steps are the very step objects of `beginning`. */
function sameBeginning(beginning: readonly (EntryStep | undefined)[], steps: readonly EntryStep[], length: number): boolean {
  if (beginning.length < length) return false;
  for (let k = 0; k < length; k++) if (beginning[k] !== steps[k]) return false;
  return true;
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
