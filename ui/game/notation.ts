// Move notation in the GNU Backgammon style (24/18*/13 6/5(2)), written and read. Points are
// in the mover's own numbering: 1 to 24 from the mover's home, 25 the bar, 0 borne off.

import { type BoardSlots, Side, barSlot, checkersOf, otherSide, ownPointSlot } from './board';
import type { PlayMove } from './plays';

export interface NotationMove {
  from: number;
  to: number;
  isHit: boolean;
}

/** A step of move entry: slots, the bar as the side's bar slot, `to` 0 for a bear-off. */
export interface EntryStep {
  from: number;
  to: number;
  die: number;
  isBearOff: boolean;
}

export function pointText(point: number): string {
  if (point === 25) return 'bar';
  if (point === 0) return 'off';
  return String(point);
}

export function toPlayMoves(steps: readonly EntryStep[], side: Side): PlayMove[] {
  return steps.map((step) => ({
    from: step.from === barSlot(side) ? 25 : step.from,
    to: step.isBearOff ? 0 : step.to,
    die: step.die,
  }));
}

/** A play move's point (slot numbering, 25 bar, 0 off) in the mover's own numbering. */
export function moverPoint(point: number, side: Side): number {
  if (point === 0 || point === 25 || side === Side.Bottom) return point;
  return 25 - point;
}

export function formatPlayNotation(points: BoardSlots, side: Side, play: { moves: readonly PlayMove[] }): string {
  if (play.moves.length === 0) return '';
  const opponent = otherSide(side);
  const hadBlot = (point: number) =>
    point >= 1 && point <= 24 && checkersOf(points, ownPointSlot(side, point), opponent) > 0;

  const moves = play.moves
    .map((move) => [moverPoint(move.from, side), moverPoint(move.to, side)] as [number, number])
    .sort((a, b) => b[0] - a[0] || b[1] - a[1]);

  // Chain the moves of one checker; a point where it hit stays as an intermediate point.
  const chains: number[][] = [];
  const absorbed = new Array<boolean>(moves.length).fill(false);
  for (let i = 0; i < moves.length; i++) {
    if (absorbed[i]) continue;
    const chain = [...moves[i]!];
    for (let j = i + 1; j < moves.length; j++) {
      const end = chain[chain.length - 1]!;
      if (absorbed[j] || moves[j]![0] !== end) continue;
      absorbed[j] = true;
      if (hadBlot(end)) chain.push(moves[j]![1]);
      else chain[chain.length - 1] = moves[j]![1];
    }
    chains.push(chain);
  }

  const groups: { chain: number[]; count: number }[] = [];
  for (const chain of chains) {
    const same = groups.find((group) => group.chain.join('/') === chain.join('/'));
    if (same) same.count++;
    else groups.push({ chain, count: 1 });
  }

  // A point is marked as a hit once: a later checker ending where an earlier one hit is not.
  const marked = new Set<number>();
  return groups
    .map(({ chain, count }) => {
      let text = pointText(chain[0]!);
      for (const point of chain.slice(1, -1)) {
        text += `/${pointText(point)}*`;
        marked.add(point);
      }
      const last = chain[chain.length - 1]!;
      text += `/${pointText(last)}`;
      if (last !== 0 && hadBlot(last) && !marked.has(last)) {
        text += '*';
        marked.add(last);
      }
      return count > 1 ? `${text}(${count})` : text;
    })
    .join(' ');
}

// No play has more moves than a side has checkers; a larger repeat count names no play and
// would only let a pasted or received text allocate without bound.
const MAX_REPEAT = 15;

/** What `\s` matches in a pattern: the blanks between the tokens of a notation. */
function isSpace(code: number): boolean {
  if (code <= 32) return code === 32 || (code >= 9 && code <= 13);
  if (code < 160) return false;
  return (
    code === 160 || code === 5760 || (code >= 8192 && code <= 8202) || code === 8232 || code === 8233 || code === 8239 || code === 8287 || code === 12288 || code === 65279
  );
}

/** Whether the three characters of `text` from `at` are `word` (lower-case letters) in any case. */
function isWordAt(text: string, at: number, word: string): boolean {
  for (let k = 0; k < 3; k++) if ((text.charCodeAt(at + k) | 32) !== word.charCodeAt(k)) return false;
  return true;
}

/** The point written between `start` and `end`: "bar" 25, "off" 0, else its leading digits, at most 25. */
function readPoint(text: string, start: number, end: number): number | null {
  if (end - start === 3 && isWordAt(text, start, 'bar')) return 25;
  if (end - start === 3 && isWordAt(text, start, 'off')) return 0;
  let value = 0;
  let at = start;
  for (; at < end; at++) {
    const code = text.charCodeAt(at);
    if (code < 48 || code > 57) break;
    value = value * 10 + (code - 48);
  }
  if (at === start) return null;
  return value <= 25 ? value : null;
}

/** A trailing "(2)" of a token: the count and where it begins. Scanned by hand, in one pass. */
function repeatCount(token: string): { count: number; at: number } | null {
  if (!token.endsWith(')')) return null;
  let at = token.length - 1;
  while (at > 0 && token[at - 1]! >= '0' && token[at - 1]! <= '9') at--;
  if (at === token.length - 1 || token[at - 1] !== '(') return null;
  return { count: Number(token.slice(at, -1)), at: at - 1 };
}

/**
 * Reads notation; what cannot be read is skipped, and a token without "/" ends the reading.
 * Each token is scanned in place, without splitting it: a long match reads tens of thousands.
 */
export function parsePlayNotation(text: string): NotationMove[] {
  const moves: NotationMove[] = [];
  for (let at = 0; at < text.length; ) {
    while (at < text.length && isSpace(text.charCodeAt(at))) at++;
    if (at === text.length) break;
    const tokenStart = at;
    while (at < text.length && !isSpace(text.charCodeAt(at))) at++;
    const token = text.slice(tokenStart, at);
    if (!token.includes('/')) break;
    let repeat = 1;
    let end = token.length;
    const counted = repeatCount(token);
    if (counted !== null) {
      repeat = Math.min(MAX_REPEAT, Math.max(1, counted.count));
      end = counted.at;
    }
    const isHit = end > 0 && token.charCodeAt(end - 1) === 42;
    if (isHit) end--;
    // The points between the slashes, each move from one to the next; the hit is the last one's.
    const first = moves.length;
    let from: number | null = null;
    for (let start = 0, part = 0; ; part++) {
      const slash = token.indexOf('/', start);
      const partEnd = slash < 0 || slash >= end ? end : slash;
      const to = readPoint(token, start, partEnd);
      const last = partEnd === end;
      if (part > 0 && from !== null && to !== null) moves.push({ from, to, isHit: isHit && last });
      if (last) break;
      from = to;
      start = slash + 1;
    }
    const tokenEnd = moves.length;
    for (let r = 1; r < repeat; r++) for (let k = first; k < tokenEnd; k++) moves.push(moves[k]!);
  }
  return moves;
}

/** A notation as a reader of many turns keeps it: one text and one list of moves for all that write it. */
export interface ReadNotation {
  text: string;
  moves: readonly NotationMove[];
}

/**
 * `parsePlayNotation` that reads each distinct text once and hands out the same entry after: a
 * long session repeats its plays many times over. Its moves are shared, so they are read-only;
 * its text is the first of its kind read, so that every turn of one play holds the same string
 * (one copy kept, and later lookups of it found at once).
 */
export function playNotationReader(): (text: string) => ReadNotation {
  const read = new Map<string, ReadNotation>();
  return (text) => {
    let entry = read.get(text);
    if (entry === undefined) {
      entry = { text, moves: parsePlayNotation(text) };
      read.set(text, entry);
    }
    return entry;
  };
}
