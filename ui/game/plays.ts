// The full legal-play generator, in the manner of the GNU Backgammon move generator: the most
// dice used, then the largest pip total, one play per resulting position.

import { type BoardSlots, Side, checkersOf, otherSide } from './board';
import { allHome } from './rules';

/** A move of a play: slots, with the mover's bar written 25 and borne off 0 for both sides. */
export interface PlayMove {
  from: number;
  to: number;
  die: number;
}

export interface GeneratedPlay {
  moves: PlayMove[];
  /** The mover board after the play as 50 character codes: the opponent's 25, then the mover's. */
  resultKey: string;
}

export const PLAY_BOUND = 3875;
export const PLAY_BOUND_TEXT = 'Move generation exceeded the gnubg incomplete-move bound.';

// Mover board: entries 0-24 are the opponent's own points 1-24 and bar, entries 25-49 the
// mover's. The opponent's count where the mover's index i lies is entry 23 - i.
const MOVER = 25;
const BAR = 24;

function moverBoard(points: BoardSlots, side: Side, board: Int8Array = new Int8Array(50)): Int8Array {
  const opponent = otherSide(side);
  for (let slot = 1; slot <= 24; slot++) {
    const own = side === Side.Bottom ? slot - 1 : 24 - slot;
    board[MOVER + own] = checkersOf(points, slot, side);
    board[23 - own] = checkersOf(points, slot, opponent);
  }
  board[MOVER + BAR] = checkersOf(points, side === Side.Bottom ? 25 : 0, side);
  board[BAR] = checkersOf(points, side === Side.Bottom ? 0 : 25, opponent);
  return board;
}

// Counts are below 128, where this decoding maps each byte to the character of that code; it
// is several times faster than String.fromCharCode over the array.
const keyDecoder = new TextDecoder('latin1');

function keyOf(board: Int8Array): string {
  return keyDecoder.decode(board);
}

function sameBoard(a: Int8Array, b: Int8Array): boolean {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function isLegalMove(board: Int8Array, index: number, die: number): boolean {
  const target = index - die;
  if (target >= 0) return board[23 - target]! < 2;
  let highest = 0;
  for (let i = BAR; i >= 1; i--) {
    if (board[MOVER + i]! > 0) {
      highest = i;
      break;
    }
  }
  return highest <= 5 && (index === highest || target === -1);
}

/** Moves a mover checker from index by die; a checker landing on an opposing blot hits it. */
function applyMove(board: Int8Array, index: number, die: number): void {
  board[MOVER + index]!--;
  const target = index - die;
  if (target < 0) return;
  if (board[23 - target]! > 0) {
    board[MOVER + target] = 1;
    board[23 - target] = 0;
    board[BAR]!++;
  } else {
    board[MOVER + target]!++;
  }
}

interface StoredPlay {
  /** from, to and die of each move in turn, as mover-board indices */
  moves: number[];
  key: string;
}

/**
 * One search over the mover board. Boards and moves per depth live in scratch arrays that are
 * reused from call to call; the search never re-enters itself.
 */
class PlaySearch {
  private readonly boards = Array.from({ length: 5 }, () => new Int8Array(50));
  private readonly moves = new Array<number>(12).fill(0);
  private readonly dice = [0, 0, 0, 0];
  private maxMoves = 0;
  private maxPips = 0;
  private plays: StoredPlay[] = [];
  private keys = new Set<string>();
  /** When set, the search only asks whether a legal play reaches this board. */
  private target: Int8Array | null = null;
  private reached = false;

  run(start: Int8Array, die1: number, die2: number): StoredPlay[] {
    this.target = null;
    this.searchFrom(start, die1, die2);
    return this.plays;
  }

  /** Whether some legal play of the roll leaves the mover board `target`. */
  reaches(start: Int8Array, die1: number, die2: number, target: Int8Array): boolean {
    this.target = target;
    this.reached = false;
    this.searchFrom(start, die1, die2);
    this.target = null;
    return this.maxMoves === 0 ? sameBoard(start, target) : this.reached;
  }

  private searchFrom(start: Int8Array, die1: number, die2: number): void {
    this.maxMoves = 0;
    this.maxPips = 0;
    this.plays = [];
    this.keys = new Set();
    this.boards[0]!.set(start);
    const double = die1 === die2;
    this.setDice(die1, die2, double);
    this.search(0, 23, 0);
    if (!double) {
      this.setDice(die2, die1, false);
      this.search(0, 23, 0);
    }
  }

  private setDice(first: number, second: number, double: boolean): void {
    this.dice[0] = first;
    this.dice[1] = second;
    this.dice[2] = double ? first : 0;
    this.dice[3] = double ? first : 0;
  }

  /** Answers whether a move was made at this depth. */
  private search(depth: number, start: number, pips: number): boolean {
    if (depth > 3) return false;
    const die = this.dice[depth]!;
    if (die === 0) return false;
    const board = this.boards[depth]!;
    const next = this.boards[depth + 1]!;
    if (board[MOVER + BAR]! > 0) {
      if (board[die - 1]! >= 2) return false;
      this.recordMove(depth, BAR, die);
      next.set(board);
      applyMove(next, BAR, die);
      if (!this.search(depth + 1, 23, pips + die)) this.save(depth + 1, pips + die);
      return true;
    }
    const double = this.dice[0] === this.dice[1];
    let played = false;
    for (let index = start; index >= 0; index--) {
      if (board[MOVER + index] === 0 || !isLegalMove(board, index, die)) continue;
      this.recordMove(depth, index, die);
      next.set(board);
      applyMove(next, index, die);
      if (!this.search(depth + 1, double ? index : 23, pips + die)) this.save(depth + 1, pips + die);
      played = true;
    }
    return played;
  }

  private recordMove(depth: number, from: number, die: number): void {
    this.moves[3 * depth] = from;
    this.moves[3 * depth + 1] = from - die;
    this.moves[3 * depth + 2] = die;
  }

  private save(moveCount: number, pips: number): void {
    if (moveCount < this.maxMoves || pips < this.maxPips) return;
    if (moveCount > this.maxMoves || pips > this.maxPips) {
      this.plays = [];
      this.keys.clear();
    }
    const better = moveCount > this.maxMoves || pips > this.maxPips;
    this.maxMoves = moveCount;
    this.maxPips = pips;
    if (this.target !== null) {
      // Only the best plays count: a better one found later clears what was reached before.
      if (better) this.reached = false;
      if (!this.reached) this.reached = sameBoard(this.boards[moveCount]!, this.target);
      return;
    }
    const key = keyOf(this.boards[moveCount]!);
    if (this.keys.has(key)) return;
    this.keys.add(key);
    this.plays.push({ moves: this.moves.slice(0, 3 * moveCount), key });
    if (this.plays.length >= PLAY_BOUND) throw new Error(PLAY_BOUND_TEXT);
  }
}

const playSearch = new PlaySearch();

function isDie(value: number): boolean {
  return Number.isInteger(value) && value >= 1 && value <= 6;
}

function playSlot(index: number, side: Side): number {
  if (index === BAR) return 25;
  if (index < 0) return 0;
  return side === Side.Bottom ? index + 1 : 24 - index;
}

export function generatePlays(points: BoardSlots, side: Side, die1: number, die2: number): GeneratedPlay[] {
  if ((side !== Side.Top && side !== Side.Bottom) || !isDie(die1) || !isDie(die2)) return [];
  const stored = playSearch.run(moverBoard(points, side), die1, die2);
  return stored.map(({ moves, key }) => {
    const playMoves: PlayMove[] = [];
    for (let k = 0; k < moves.length; k += 3) {
      playMoves.push({ from: playSlot(moves[k]!, side), to: playSlot(moves[k + 1]!, side), die: moves[k + 2]! });
    }
    return { moves: playMoves, resultKey: key };
  });
}

export function onlyPlay(points: BoardSlots, side: Side, die1: number, die2: number): GeneratedPlay | null {
  const plays = generatePlays(points, side, die1, die2);
  return plays.length === 1 ? plays[0]! : null;
}

/**
 * The result key of a play named as [from, to] pairs in the mover's own numbering (25 the bar,
 * 0 borne off), or null when the pairs do not give a board.
 */
export function playResultKey(
  points: BoardSlots,
  side: Side,
  pairs: readonly (readonly [number, number])[],
): string | null {
  const board = playedBoard(points, side, pairs);
  return board === null ? null : keyOf(board);
}

/**
 * Whether moves named as [from, to] pairs in the mover's own numbering make one of the legal
 * plays of the roll: the board they leave is one a legal play leaves. It answers what
 * comparing `playResultKey` with the keys of `generatePlays` would, without making the plays.
 */
export function isLegalPlay(
  points: BoardSlots,
  side: Side,
  die1: number,
  die2: number,
  pairs: readonly (readonly [number, number])[],
): boolean {
  if ((side !== Side.Top && side !== Side.Bottom) || !isDie(die1) || !isDie(die2)) return false;
  // Scratch boards: the test runs for every turn of an imported file.
  const start = moverBoard(points, side, legalTestBoards[1]);
  const target = legalTestBoards[0];
  target.set(start);
  if (!applyPairs(target, pairs)) return false;
  // A play that uses every die is always among the best (the most dice, the most pips), so
  // finding one that leaves the target settles it; only a play of fewer dice, or none, needs
  // the whole search to show that no play uses more.
  return reachesUsingEveryDie(start, die1, die2, target) || playSearch.reaches(start, die1, die2, target);
}

const legalTestBoards: [Int8Array, Int8Array] = [new Int8Array(50), new Int8Array(50)];
const everyDieBoards = Array.from({ length: 5 }, () => new Int8Array(50));
const everyDie = [0, 0, 0, 0];

/** Whether a sequence of single-die moves using every die of the roll leaves the board `target`. */
function reachesUsingEveryDie(start: Int8Array, die1: number, die2: number, target: Int8Array): boolean {
  everyDieBoards[0]!.set(start);
  if (die1 === die2) {
    everyDie.fill(die1);
    return everyDieStep(0, 4, target);
  }
  everyDie[0] = die1;
  everyDie[1] = die2;
  if (everyDieStep(0, 2, target)) return true;
  everyDie[0] = die2;
  everyDie[1] = die1;
  return everyDieStep(0, 2, target);
}

function everyDieStep(depth: number, count: number, target: Int8Array): boolean {
  const board = everyDieBoards[depth]!;
  if (depth === count) return sameBoard(board, target);
  const die = everyDie[depth]!;
  const next = everyDieBoards[depth + 1]!;
  if (board[MOVER + BAR]! > 0) {
    if (board[die - 1]! >= 2 || !staysOnCourse(board, target, BAR, die)) return false;
    next.set(board);
    applyMove(next, BAR, die);
    return everyDieStep(depth + 1, count, target);
  }
  for (let index = BAR - 1; index >= 0; index--) {
    if (board[MOVER + index] === 0 || !isLegalMove(board, index, die) || !staysOnCourse(board, target, index, die)) continue;
    next.set(board);
    applyMove(next, index, die);
    if (everyDieStep(depth + 1, count, target)) return true;
  }
  return false;
}

/**
 * Whether the target can still follow a move: checkers only move towards home, so the mover's
 * checkers at or behind any index never grow in number, and a hit checker never comes back
 * in the same turn. The move must leave at least the target's count behind every index it
 * passes and must not hit where the target still has the opponent. It only prunes the search.
 */
function staysOnCourse(board: Int8Array, target: Int8Array, index: number, die: number): boolean {
  const to = index - die;
  if (to >= 0 && board[23 - to]! > 0 && target[23 - to]! > 0) return false;
  let behind = 0;
  let behindInTarget = 0;
  for (let i = BAR; i > Math.max(to, -1); i--) {
    behind += board[MOVER + i]!;
    behindInTarget += target[MOVER + i]!;
    if (i <= index && behind - 1 < behindInTarget) return false;
  }
  return true;
}

function playedBoard(points: BoardSlots, side: Side, pairs: readonly (readonly [number, number])[]): Int8Array | null {
  const board = moverBoard(points, side);
  return applyPairs(board, pairs) ? board : null;
}

/** Plays the pairs on a mover board; false when they do not give a board (it is then left part-played). */
function applyPairs(board: Int8Array, pairs: readonly (readonly [number, number])[]): boolean {
  for (const [from, to] of pairs) {
    const f = from === 25 ? BAR : from - 1;
    const t = to === 0 ? -1 : to - 1;
    if (!Number.isInteger(f) || !Number.isInteger(t) || f < 0 || f > BAR || t >= f) return false;
    const distance = f - t;
    if (board[MOVER + f] === 0) {
      // A move named from an empty point continues a checker that first came there.
      const behind = f + distance;
      if (behind > BAR || board[MOVER + behind] === 0) return false;
      applyMove(board, behind, distance);
      if (board[MOVER + f] === 0) return false;
    }
    applyMove(board, f, distance);
  }
  return true;
}

/** No contact left and every checker of the side in its home board. */
export function isBearOffRace(points: BoardSlots, side: Side): boolean {
  if (checkersOf(points, 0, Side.Top) > 0 || checkersOf(points, 25, Side.Bottom) > 0) return false;
  let bottomRear = 0;
  let topRear = 0;
  for (let slot = 1; slot <= 24; slot++) {
    if (checkersOf(points, slot, Side.Bottom) > 0) bottomRear = slot;
    if (topRear === 0 && checkersOf(points, slot, Side.Top) > 0) topRear = slot;
  }
  const contact = bottomRear > 0 && topRear > 0 && bottomRear > topRear;
  return !contact && allHome(points, side);
}
