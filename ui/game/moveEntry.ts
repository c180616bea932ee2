// Move entry: what the user does on the board during a turn (point clicks, a click on the
// dice, a drag, the undo keys) turned into checker steps under the rules, kept so that they
// can be taken back one by one. Every operation takes a live board and returns a new one.

import { type BoardSlots, type PositionRecord, Side, Turn, barSlot, checkersOf, offSlot } from './board';
import { type NextSteps, boardKey, continuesLegalPlay, legalNextSteps } from './legalSteps';
import { formatPlayNotation, toPlayMoves } from './notation';
import type { PlayMove } from './plays';
import { type AppliedStep, type StepCheck, type StepResult, applyStep, canEnterAll, checkStep, undoStep } from './rules';
import { ClickKind, EntryAction, PointerGesture, type SchemeTable } from './schemes';

/** The entry of one turn. */
export interface EntryState {
  /** The dice not yet used, in the order they will be offered; four equal dice for a double. */
  readonly diceOrder: readonly number[];
  /** The steps entered so far, oldest first. */
  readonly applied: readonly AppliedStep[];
  /** Whether the user has reversed the dice order. */
  readonly swapped: boolean;
  /** True when no die is left. */
  readonly movesCompleted: boolean;
}

/** The board being played with its entry; the position's board is the board after the steps. */
export interface LiveBoard {
  readonly position: PositionRecord;
  readonly entry: EntryState;
}

/** A step as the board view animates and sounds it. */
export interface BoardMove {
  player: Side;
  from: number;
  to: number;
  die: number;
  isHit: boolean;
  isBearOff: boolean;
}

/** By this an action asks the screen to commit the turn. */
export const EntryShortcut = { Finalize: 'finalize' } as const;
export type EntryShortcut = (typeof EntryShortcut)[keyof typeof EntryShortcut];

export interface EntryResult {
  board: LiveBoard;
  moves: BoardMove[];
  shortcut?: EntryShortcut;
}

/** What a drag did: the new entry state and board, and the steps made. */
export interface DragResult {
  state: EntryState;
  points: BoardSlots;
  moves: BoardMove[];
}

/** The steps that may come next and the dice still usable, highest first. */
export type AvailableSteps = NextSteps;

/** No step to take: before the roll, while a past turn is shown, once the game is over. */
export const NO_STEPS: AvailableSteps = { moves: [], dice: [] };
// Shared, like every answer of `availableSteps`, so nobody may change it.
Object.freeze(NO_STEPS.moves);
Object.freeze(NO_STEPS.dice);

export interface LeftRightDice {
  left: number;
  right: number;
}

export function emptyEntryState(): EntryState {
  return { diceOrder: [], applied: [], swapped: false, movesCompleted: false };
}

export function newLiveBoard(position: PositionRecord): LiveBoard {
  return { position, entry: emptyEntryState() };
}

/** The side on roll, or null before the opening roll. */
export function sideOnRoll(position: PositionRecord): Side | null {
  if (position.turn === Turn.Bottom) return Side.Bottom;
  if (position.turn === Turn.Top) return Side.Top;
  return null;
}

function isDie(value: number): boolean {
  return Number.isInteger(value) && value >= 1 && value <= 6;
}

/** Highest first, or lowest first when the user has swapped the dice. */
function sortDice(dice: readonly number[], swapped: boolean): number[] {
  return dice.slice().sort((a, b) => (swapped ? a - b : b - a));
}

/**
 * Puts a roll on the board. Before the opening the higher die decides who starts (the first
 * die is Bottom's) and equal dice change nothing. Dice outside 1 to 6 change nothing either.
 */
export function setRolledDice(live: LiveBoard, die1: number, die2: number): LiveBoard {
  if (!isDie(die1) || !isDie(die2)) return live;
  let turn = live.position.turn;
  if (turn === Turn.None) {
    if (die1 === die2) return live;
    turn = die1 > die2 ? Turn.Bottom : Turn.Top;
  }
  const dice = die1 === die2 ? [die1, die1, die1, die1] : [die1, die2];
  return {
    position: { ...live.position, turn, dice: { die1, die2, needsToRoll: false, movesCompleted: false } },
    entry: { diceOrder: sortDice(dice, false), applied: [], swapped: false, movesCompleted: false },
  };
}

export function leftRightDice(die1: number, die2: number, swapped: boolean): LeftRightDice {
  const high = Math.max(die1, die2);
  const low = Math.min(die1, die2);
  return swapped ? { left: low, right: high } : { left: high, right: low };
}

/** The turn's two dice from the steps made and the dice left; [0, 0] when there are none. */
function turnDice(state: EntryState): [number, number] {
  const values = state.applied.map((step) => step.die).concat(state.diceOrder).filter((die) => die > 0);
  if (values.length === 0) return [0, 0];
  const distinct = [...new Set(values)];
  if (distinct.length === 1) return [distinct[0]!, distinct[0]!];
  return [distinct[0]!, distinct[1]!];
}

/** The board at the start of the turn: the current board with the steps taken back. */
function turnStartBoard(state: EntryState, points: BoardSlots, side: Side): BoardSlots {
  let board = points;
  for (let k = state.applied.length - 1; k >= 0; k--) board = undoStep(board, state.applied[k]!, side);
  return board;
}

/**
 * The last few answers of the oracle. The board view asks for the steps it highlights and
 * the action that follows asks again for the same entry; a turn walks every order of the
 * roll's steps each time, so the second answer is worth keeping.
 */
const recentSteps = new Map<string, AvailableSteps>();
const RECENT_STEPS = 16;

export function availableSteps(state: EntryState, points: BoardSlots, side: Side): AvailableSteps {
  const [die1, die2] = turnDice(state);
  if (die1 === 0) return { moves: [], dice: [] };
  const start = turnStartBoard(state, points, side);
  const key = `${die1}${die2}${state.applied.length}${boardKey(start, side)}${boardKey(points, side)}`;
  const known = recentSteps.get(key);
  if (known !== undefined) return known;
  const steps = legalNextSteps(start, side, die1, die2, points, state.applied.length);
  // Shared between callers, so nobody may change it.
  Object.freeze(steps.moves);
  Object.freeze(steps.dice);
  if (recentSteps.size >= RECENT_STEPS) recentSteps.delete(recentSteps.keys().next().value!);
  recentSteps.set(key, steps);
  return steps;
}

export function isStepLegal(state: EntryState, points: BoardSlots, side: Side, fromSlot: number, die: number): boolean {
  return availableSteps(state, points, side).moves.some((step) => step.from === fromSlot && step.die === die);
}

export function hasLegalStep(state: EntryState, points: BoardSlots, side: Side): boolean {
  return state.diceOrder.length > 0 && availableSteps(state, points, side).moves.length > 0;
}

/** The dice are rolled and no legal step remains: the screens allow finalizing exactly then. */
export function isEntryComplete(live: LiveBoard): boolean {
  const side = sideOnRoll(live.position);
  const { dice } = live.position;
  if (side === null || dice.needsToRoll || dice.die1 === 0) return false;
  return !hasLegalStep(live.entry, live.position.points, side);
}

export function entryNotation(turnStartPoints: BoardSlots, side: Side, applied: readonly AppliedStep[]): string {
  if (applied.length === 0) return '';
  return formatPlayNotation(turnStartPoints, side, { moves: toPlayMoves(applied, side) });
}

/** The first occurrence of the die taken out. */
function withoutDie(dice: readonly number[], die: number): number[] {
  const index = dice.indexOf(die);
  return index < 0 ? dice.slice() : dice.slice(0, index).concat(dice.slice(index + 1));
}

/** A step of a planned move with what it will do to the board. */
interface PlannedStep {
  from: number;
  die: number;
  result: StepResult;
}

/**
 * One action's working copy of the entry. Every move an action makes, one die or one
 * checker through several, goes through `move`: the rules of a single step for each step
 * and, unless illegal moves are allowed, the test that the steps continue a maximal legal
 * play from the position reached. Without that test a chain of one checker through a double
 * could complete a play that no legal play matches, which a peer would refuse.
 */
class Entry {
  private available: AvailableSteps | null = null;
  readonly moves: BoardMove[] = [];

  constructor(
    public state: EntryState,
    public points: BoardSlots,
    readonly side: Side,
    readonly allowIllegal: boolean,
  ) {}

  get dice(): readonly number[] {
    return this.state.diceOrder;
  }

  holdsOwn(slot: number): boolean {
    return checkersOf(this.points, slot, this.side) > 0;
  }

  /**
   * Moves one checker from `from` through the dice of `sequence`, all steps or none. The bar
   * rule is lifted for a step (with `liftBar`) when the bar checkers can still enter with the
   * other dice; steps before the last never bear off, and `lands` may refuse where the last
   * one goes.
   */
  move(from: number, sequence: readonly number[], options: { liftBar: boolean; lands?: (check: StepCheck) => boolean }): boolean {
    const planned: PlannedStep[] = [];
    let points = this.points;
    let dice = this.dice;
    let source = from;
    for (const [index, die] of sequence.entries()) {
      if (!dice.includes(die)) return false;
      const skipBarRule = options.liftBar && canEnterAll(points, this.side, withoutDie(dice, die));
      const check = checkStep(points, source, die, this.side, this.allowIllegal, skipBarRule);
      if (!check.canMove) return false;
      const last = index === sequence.length - 1;
      if (last ? options.lands !== undefined && !options.lands(check) : check.isBearOff) return false;
      const result = applyStep(points, source, die, this.side, this.allowIllegal, skipBarRule);
      if (!result.moved) return false;
      planned.push({ from: source, die, result });
      points = result.points;
      dice = withoutDie(dice, die);
      source = result.destination;
    }
    if (planned.length === 0 || !this.continuesLegally(planned)) return false;
    for (const step of planned) this.commit(step);
    return true;
  }

  /** One step by the oracle's answer for this entry (kept, as the view asks the same), several in one walk. */
  private continuesLegally(steps: readonly PlannedStep[]): boolean {
    if (this.allowIllegal) return true;
    if (steps.length === 1) {
      const [{ from, die }] = steps as [PlannedStep];
      this.available ??= availableSteps(this.state, this.points, this.side);
      return this.available.moves.some((step) => step.from === from && step.die === die);
    }
    const [die1, die2] = turnDice(this.state);
    const start = turnStartBoard(this.state, this.points, this.side);
    return continuesLegalPlay(start, this.side, die1, die2, this.points, this.state.applied.length, steps);
  }

  private commit({ from, die, result }: PlannedStep): void {
    const applied: AppliedStep = { from, to: result.destination, die, isHit: result.isHit, isBearOff: result.isBearOff };
    const diceOrder = withoutDie(this.dice, die);
    this.state = {
      diceOrder,
      applied: [...this.state.applied, applied],
      swapped: this.state.swapped,
      movesCompleted: diceOrder.length === 0,
    };
    this.points = result.points;
    this.available = null;
    this.moves.push({ player: this.side, ...applied });
  }

  /** The working copy as it stood, to go back to when an action fails halfway. */
  mark(): { state: EntryState; points: BoardSlots; moves: number } {
    return { state: this.state, points: this.points, moves: this.moves.length };
  }

  restore(mark: { state: EntryState; points: BoardSlots; moves: number }): void {
    this.state = mark.state;
    this.points = mark.points;
    this.moves.length = mark.moves;
    this.available = null;
  }

  swapDice(): void {
    const swapped = !this.state.swapped;
    this.state = { ...this.state, swapped, diceOrder: sortDice(this.dice, swapped) };
  }

  undo(): boolean {
    const { applied } = this.state;
    const last = applied[applied.length - 1];
    if (last === undefined) return false;
    this.points = undoStep(this.points, last, this.side);
    this.state = {
      diceOrder: sortDice([...this.dice, last.die], this.state.swapped),
      applied: applied.slice(0, -1),
      swapped: this.state.swapped,
      movesCompleted: false,
    };
    this.available = null;
    return true;
  }
}

/** The sources of a checker for a target: the bar, then the points from the furthest back. */
function sourcesFurthestBack(side: Side): number[] {
  const points = Array.from({ length: 24 }, (_, k) => (side === Side.Bottom ? 24 - k : k + 1));
  return [barSlot(side), ...points];
}

function moveAnyCheckerToTarget(entry: Entry, target: number): boolean {
  for (const source of sourcesFurthestBack(entry.side)) {
    if (!entry.holdsOwn(source)) continue;
    for (const die of [...entry.dice]) {
      if (entry.move(source, [die], { liftBar: true, lands: (check) => check.destination === target })) return true;
    }
  }
  return false;
}

/**
 * The die sequences that move one checker with several dice: for a double the die as often
 * as dice remain, then once fewer, down to twice; for two different dice both orders.
 */
function chainSequences(dice: readonly number[]): number[][] {
  if (dice.length < 2) return [];
  const [first, second] = [dice[0]!, dice[1]!];
  if (first !== second) return [[first, second], [second, first]];
  const sequences: number[][] = [];
  for (let length = dice.length; length >= 2; length--) sequences.push(new Array<number>(length).fill(first));
  return sequences;
}

function fillTargetPoint(entry: Entry, target: number): boolean {
  const { side } = entry;
  if (target === offSlot(side)) {
    let made = false;
    for (let k = entry.dice.length; k > 0 && moveAnyCheckerToTarget(entry, target); k--) made = true;
    return made;
  }
  const wanted = entry.holdsOwn(target) ? 1 : 2;
  let made = 0;
  while (made < wanted && moveAnyCheckerToTarget(entry, target)) made++;
  if (made > 0) return true;
  for (const sequence of chainSequences(entry.dice)) {
    const total = sequence.reduce((sum, die) => sum + die, 0);
    const source = side === Side.Bottom ? target + total : target - total;
    const onBoard = (source >= 1 && source <= 24) || source === barSlot(side);
    if (onBoard && entry.holdsOwn(source) && moveChecker(entry, source, target, sequence)) return true;
  }
  return false;
}

function makePoint(entry: Entry, target: number): boolean {
  const needed = Math.max(0, 2 - checkersOf(entry.points, target, entry.side));
  if (needed === 0 || entry.dice.length < needed) return false;
  const start = entry.mark();
  for (let k = 0; k < needed; k++) {
    if (!moveAnyCheckerToTarget(entry, target)) {
      entry.restore(start);
      return false;
    }
  }
  return true;
}

/** A first step that does not bear off, then the other die from where it landed. */
function moveUsingBothDice(entry: Entry, source: number): boolean {
  if (entry.dice.length < 2 || !entry.holdsOwn(source)) return false;
  const [a, b] = [entry.dice[0]!, entry.dice[1]!];
  const orders = a === b ? [[a, b]] : [[a, b], [b, a]];
  return orders.some((order) => entry.move(source, order, { liftBar: false }));
}

function moveUsingDie(entry: Entry, source: number, die: number): boolean {
  return die > 0 && entry.holdsOwn(source) && entry.move(source, [die], { liftBar: true });
}

/** One checker through the dice of a sequence onto the target, checking each step plainly. */
function moveChecker(entry: Entry, source: number, target: number, sequence: readonly number[]): boolean {
  return entry.move(source, sequence, { liftBar: false, lands: (check) => check.destination === target });
}

/** Runs an action; null when it asks the screen to finalize the turn. */
function runAction(entry: Entry, action: EntryAction, slot: number | null, dice: { die1: number; die2: number }): EntryShortcut | null {
  const { side } = entry;
  const bySlot = (act: (target: number) => boolean) => slot !== null && act(slot);
  switch (action) {
    case EntryAction.MoveUsingFirstUnusedDie:
      bySlot((source) => entry.holdsOwn(source) && [...entry.dice].some((die) => entry.move(source, [die], { liftBar: true })));
      break;
    case EntryAction.MoveUsingLeftDie:
    case EntryAction.MoveUsingRightDie: {
      const { left, right } = leftRightDice(dice.die1, dice.die2, entry.state.swapped);
      bySlot((source) => moveUsingDie(entry, source, action === EntryAction.MoveUsingLeftDie ? left : right));
      break;
    }
    case EntryAction.MoveUsingBothDice:
      bySlot((source) => moveUsingBothDice(entry, source));
      break;
    case EntryAction.MoveAnyCheckerToTarget:
      bySlot((target) => moveAnyCheckerToTarget(entry, target));
      break;
    case EntryAction.MakePoint:
      bySlot((target) => makePoint(entry, target));
      break;
    case EntryAction.FillTargetPoint:
      bySlot((target) => fillTargetPoint(entry, target));
      break;
    case EntryAction.FillTargetPointOrSwap: {
      const filled = bySlot((target) => fillTargetPoint(entry, target));
      if (!filled && !entry.state.movesCompleted && entry.dice.length > 0 && dice.die1 !== dice.die2) entry.swapDice();
      break;
    }
    case EntryAction.SwapDiceOrder:
      entry.swapDice();
      break;
    case EntryAction.SwapDiceOrderOrFinalize:
      if (!hasLegalStep(entry.state, entry.points, side)) return EntryShortcut.Finalize;
      if (dice.die1 !== dice.die2) entry.swapDice();
      break;
    case EntryAction.Finalize:
      return EntryShortcut.Finalize;
    case EntryAction.Undo:
      entry.undo();
      break;
    case EntryAction.UndoAll:
      while (entry.undo());
      break;
  }
  return null;
}

function unchanged(live: LiveBoard): EntryResult {
  return { board: live, moves: [] };
}

function actOn(live: LiveBoard, side: Side, action: EntryAction, slot: number | null, allowIllegal: boolean): EntryResult {
  const entry = new Entry(live.entry, live.position.points, side, allowIllegal);
  const shortcut = runAction(entry, action, slot, live.position.dice);
  if (shortcut !== null) return { board: live, moves: [], shortcut };
  if (entry.state === live.entry) return unchanged(live);
  const position: PositionRecord = {
    ...live.position,
    points: entry.points,
    dice: { ...live.position.dice, movesCompleted: entry.state.movesCompleted },
  };
  return { board: { position, entry: entry.state }, moves: entry.moves };
}

function gestureOf(clickKind: ClickKind, ownChecker: boolean): PointerGesture | null {
  switch (clickKind) {
    case ClickKind.LeftClick:
      return ownChecker ? PointerGesture.OwnPointLeftClick : null;
    case ClickKind.CtrlLeftClick:
      return ownChecker ? PointerGesture.OwnPointCtrlLeftClick : null;
    case ClickKind.RightClick:
      return ownChecker ? PointerGesture.OwnPointRightClick : PointerGesture.TargetPointRightClick;
    case ClickKind.DoubleClick:
      return PointerGesture.TargetPointDoubleClick;
    case ClickKind.DiceClick:
      return PointerGesture.DiceClick;
    default:
      return null;
  }
}

/** A click on a point or the dice (slot 0), as the scheme's table says. */
export function handlePointer(
  live: LiveBoard,
  scheme: SchemeTable,
  clickKind: ClickKind,
  slot: number,
  allowIllegal = false,
): EntryResult {
  const side = sideOnRoll(live.position);
  if (side === null || live.position.dice.needsToRoll) return unchanged(live);
  const gesture = gestureOf(clickKind, checkersOf(live.position.points, slot, side) > 0);
  const action = gesture === null ? null : scheme[gesture];
  if (action === null) return unchanged(live);
  return actOn(live, side, action, slot, allowIllegal);
}

/** An action without a slot, as the undo keys run it. */
export function performKeyAction(live: LiveBoard, action: EntryAction, allowIllegal = false): EntryResult {
  const side = sideOnRoll(live.position);
  if (side === null) return unchanged(live);
  return actOn(live, side, action, null, allowIllegal);
}

/**
 * A checker dragged from one slot to another (the side's off slot for a drop on a tray):
 * one die that reaches the target, else one checker through several dice.
 */
export function moveFromTo(
  state: EntryState,
  points: BoardSlots,
  fromSlot: number,
  toSlot: number,
  side: Side,
  allowIllegal = false,
): DragResult {
  const entry = new Entry(state, points, side, allowIllegal);
  const bearOff = toSlot === offSlot(side);
  const lands = (check: StepCheck) => (bearOff ? check.isBearOff : !check.isBearOff && check.destination === toSlot);
  const made =
    entry.dice.length > 0 &&
    ([...entry.dice].some((die) => entry.move(fromSlot, [die], { liftBar: true, lands })) ||
      (!bearOff && chainSequences(entry.dice).some((sequence) => moveChecker(entry, fromSlot, toSlot, sequence))));
  return made ? { state: entry.state, points: entry.points, moves: entry.moves } : { state, points, moves: [] };
}

/**
 * A whole play (bot, peer, automatic) applied move by move under the full rules. A move from a
 * point while checkers wait on the bar is made when they can all still enter with the dice of
 * the moves after it, so a play is applied in the order it was entered; a move that cannot be
 * made is skipped.
 */
export function applyPlay(live: LiveBoard, playMoves: readonly PlayMove[]): LiveBoard {
  const side = sideOnRoll(live.position);
  if (side === null) return live;
  let points = live.position.points;
  const applied: AppliedStep[] = [];
  playMoves.forEach((move, index) => {
    const from = move.from === 25 ? barSlot(side) : move.from;
    const later = playMoves.slice(index + 1).map((next) => next.die);
    const skipBarRule = from !== barSlot(side) && canEnterAll(points, side, later);
    const result = applyStep(points, from, move.die, side, false, skipBarRule);
    if (!result.moved) return;
    applied.push({ from, to: result.destination, die: move.die, isHit: result.isHit, isBearOff: result.isBearOff });
    points = result.points;
  });
  return {
    position: { ...live.position, points, dice: { ...live.position.dice, movesCompleted: true } },
    entry: { diceOrder: [], applied, swapped: false, movesCompleted: true },
  };
}
