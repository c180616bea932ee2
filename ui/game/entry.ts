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
