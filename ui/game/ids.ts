// The GNU Backgammon position ID and match ID, both ways, and the XGID text.

import {
  type BoardSlots,
  type PositionRecord,
  CHECKERS_PER_SIDE,
  CubeOwner,
  Side,
  Turn,
  WinType,
  checkersOf,
  emptyBoard,
  flipBoard,
  otherSide,
  ownPointSlot,
} from './board';

/**
 * Entry n (1 to 24): the on-roll side's checkers on its own point n (positive) or the other
 * side's there (negative); entry 25 the on-roll side's bar, entry 0 the other side's bar.
 */
export type SignedBoard = number[];

export interface DecodedMatchId {
  cubeValue: number;
  cubeOwner: CubeOwner;
  matchLength: number;
  bottomScore: number;
  topScore: number;
  crawford: boolean;
  die1: number;
  die2: number;
  doubleOffered: boolean;
  resignOffered: WinType;
  turn: Side;
}

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const ALPHABET_INDEX = new Map([...ALPHABET].map((letter, index) => [letter, index]));

const ALPHABET_CODES = Uint8Array.from(ALPHABET, (letter) => letter.charCodeAt(0));

/**
 * The first `letters` letters of the base64 text of up to 12 bytes (missing bytes read as 0).
 * The letters are passed as arguments one by one: identifiers are written for every turn of a
 * long match, and a string grown a letter at a time, or a spread list, costs several times more.
 */
function idText(bytes: Uint8Array, letters: number): string {
  const c = ALPHABET_CODES;
  const w0 = ((bytes[0] ?? 0) << 16) | ((bytes[1] ?? 0) << 8) | (bytes[2] ?? 0);
  const w1 = ((bytes[3] ?? 0) << 16) | ((bytes[4] ?? 0) << 8) | (bytes[5] ?? 0);
  const w2 = ((bytes[6] ?? 0) << 16) | ((bytes[7] ?? 0) << 8) | (bytes[8] ?? 0);
  const w3 = ((bytes[9] ?? 0) << 16) | ((bytes[10] ?? 0) << 8) | (bytes[11] ?? 0);
  const text = String.fromCharCode(
    c[w0 >> 18]!, c[(w0 >> 12) & 63]!, c[(w0 >> 6) & 63]!, c[w0 & 63]!,
    c[w1 >> 18]!, c[(w1 >> 12) & 63]!, c[(w1 >> 6) & 63]!, c[w1 & 63]!,
    c[w2 >> 18]!, c[(w2 >> 12) & 63]!, c[(w2 >> 6) & 63]!, c[w2 & 63]!,
    c[w3 >> 18]!, c[(w3 >> 12) & 63]!, c[(w3 >> 6) & 63]!, c[w3 & 63]!,
  );
  return text.length === letters ? text : text.slice(0, letters);
}

/** Strict decoding: only the standard alphabet, with "=" padding only at the end. */
function decodeBase64(text: string, what: string, shown = text): Uint8Array {
  const body = text.replace(/={1,2}$/, '');
  if (text.length % 4 !== 0 || body.length % 4 === 1) throw new Error(`${what} ${shown} is not valid base64`);
  const bytes = new Uint8Array(Math.floor((body.length * 6) / 8));
  let buffer = 0;
  let bits = 0;
  let at = 0;
  for (const letter of body) {
    const value = ALPHABET_INDEX.get(letter);
    if (value === undefined) throw new Error(`${what} ${shown} is not valid base64: unexpected character "${letter}"`);
    buffer = ((buffer << 6) | value) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes[at++] = (buffer >> bits) & 0xff;
    }
  }
  return bytes;
}

// Identifiers are written for every turn of a long match, where making a typed array per
// identifier costs more than writing it: one writer per length is cleared and reused.
class BitWriter {
  readonly bytes: Uint8Array;
  private at = 0;
  constructor(byteCount: number) {
    this.bytes = new Uint8Array(byteCount);
  }
  /** Cleared, to write from the first bit again. */
  reset(): this {
    this.bytes.fill(0);
    this.at = 0;
    return this;
  }
  /**
   * The low `width` bits of `value`, least significant first, a byte's share at a time. Bits
   * beyond the end are dropped: writers never fail.
   */
  field(value: number, width: number): void {
    let rest = value;
    let left = width;
    while (left > 0) {
      const offset = this.at & 7;
      const take = Math.min(8 - offset, left);
      if (this.at < this.bytes.length * 8) this.bytes[this.at >> 3]! |= (rest & ((1 << take) - 1)) << offset;
      rest >>>= take;
      left -= take;
      this.at += take;
    }
  }
}

const matchWriter = new BitWriter(9);

function readBit(bytes: Uint8Array, index: number): number {
  return ((bytes[index >> 3] ?? 0) >> (index & 7)) & 1;
}

function readField(bytes: Uint8Array, start: number, width: number): number {
  let value = 0;
  for (let k = 0; k < width; k++) value |= readBit(bytes, start + k) << k;
  return value;
}

function sideOnRollOf(record: PositionRecord): Side {
  return record.turn === Turn.Top ? Side.Top : Side.Bottom;
}

export function encodePositionId(points: BoardSlots, sideOnRoll: Side): string;
export function encodePositionId(record: PositionRecord): string;
export function encodePositionId(source: BoardSlots | PositionRecord, sideOnRoll?: Side): string {
  const points = isBoard(source) ? source : source.points;
  const onRoll = isBoard(source) ? (sideOnRoll ?? Side.Bottom) : sideOnRollOf(source);
  return idText(positionIdBits.write(points, onRoll), 14);
}

/**
 * The position ID's 80 bits: for the side not on roll, then the side on roll, the checkers on
 * each of its own points 1 to 24 and its bar, each count as set bits, then a clear one. Bits
 * beyond the 80 are dropped: writing never fails. The bits gather in a word and go out a byte
 * at a time, into bytes every call reuses (an ID is written twice for every turn of a match).
 */
class PositionIdBits {
  private readonly bytes = new Uint8Array(10);
  /** Each side's count on its own points 1 to 24 and its bar (25): Bottom's from 0, Top's from 25. */
  private readonly counts = new Uint8Array(50);
  private byte = 0;
  private word = 0;
  private bits = 0;

  write(points: BoardSlots, onRoll: Side): Uint8Array {
    this.readCounts(points);
    this.byte = 0;
    this.word = 0;
    this.bits = 0;
    this.side(onRoll === Side.Bottom ? 25 : 0);
    this.side(onRoll === Side.Bottom ? 0 : 25);
    while (this.byte < this.bytes.length) this.flushByte();
    return this.bytes;
  }

  /** Each slot read once: a long match writes hundreds of thousands of IDs. */
  private readCounts(points: BoardSlots): void {
    const counts = this.counts.fill(0);
    for (let slot = 0; slot <= 25; slot++) {
      const held = points[slot];
      if (held === undefined || !(held.count > 0)) continue;
      // 80 set bits fill the ID whatever follows.
      const count = Math.min(Math.ceil(held.count), 80);
      if (held.owner === Side.Bottom && slot >= 1) counts[slot - 1] = count;
      else if (held.owner === Side.Top && slot <= 24) counts[25 + (slot === 0 ? 24 : 24 - slot)] = count;
    }
  }

  private side(from: number): void {
    const counts = this.counts;
    for (let point = 0; point < 25; point++) {
      let count = counts[from + point]!;
      if (count <= 16) {
        // The ones and the clear bit after them fit the word beside the (at most 7) bits waiting.
        this.word |= ((1 << count) - 1) << this.bits;
        this.bits += count + 1;
        while (this.bits >= 8) this.flushByte();
        continue;
      }
      while (count > 0) {
        const take = Math.min(count, 8);
        this.word |= ((1 << take) - 1) << this.bits;
        this.bits += take;
        count -= take;
        if (this.bits >= 8) this.flushByte();
      }
      this.bits++;
      if (this.bits >= 8) this.flushByte();
    }
  }

  /** The word's lowest byte out (a clear one once the bits are spent). */
  private flushByte(): void {
    if (this.byte < this.bytes.length) this.bytes[this.byte] = this.word & 0xff;
    this.byte++;
    this.word >>>= 8;
    this.bits = Math.max(0, this.bits - 8);
  }
}

const positionIdBits = new PositionIdBits();

function isBoard(source: BoardSlots | PositionRecord): source is BoardSlots {
  return Array.isArray(source);
}

export function decodePositionId(text: string): SignedBoard {
  if (text.length !== 14) throw new Error(`position id has wrong length ${text.length}`);
  const bytes = decodeBase64(`${text}==`, 'position id', text);
  // counts[side][place]: side 0 is the side not on roll, place 24 the bar.
  const counts = [new Array<number>(25).fill(0), new Array<number>(25).fill(0)];
  const totals = [0, 0];
  let side = 0;
  let place = 0;
  for (let index = 0; index < 80; index++) {
    if (readBit(bytes, index) === 1) {
      if (side >= 2) throw new Error(`position id ${text} decodes past the board`);
      counts[side]![place]!++;
      // More than 15 checkers a side is no position the rest of the program can hold.
      if (++totals[side]! > CHECKERS_PER_SIDE) throw new Error(`position id ${text} gives a side more than 15 checkers`);
    } else if (side < 2 && ++place > 24) {
      side++;
      place = 0;
    }
  }
  const [other, onRoll] = counts as [number[], number[]];
  const board: SignedBoard = new Array<number>(26).fill(0);
  for (let n = 1; n <= 24; n++) {
    const mine = onRoll[n - 1]!;
    const theirs = other[24 - n]!;
    if (mine > 0 && theirs > 0) throw new Error(`both players on point ${n}`);
    board[n] = mine - theirs;
  }
  board[25] = onRoll[24]!;
  board[0] = other[24]!;
  return board;
}

/** The board of a position ID with the side on roll as Bottom. */
export function decodePositionBoard(text: string): BoardSlots {
  const signed = decodePositionId(text);
  const board = emptyBoard().slice();
  for (let slot = 1; slot <= 24; slot++) {
    const count = signed[slot]!;
    if (count > 0) board[slot] = { owner: Side.Bottom, count };
    if (count < 0) board[slot] = { owner: Side.Top, count: -count };
  }
  if (signed[0]! > 0) board[0] = { owner: Side.Top, count: signed[0]! };
  if (signed[25]! > 0) board[25] = { owner: Side.Bottom, count: signed[25]! };
  return board;
}

function cubeExponent(cubeValue: number): number {
  let exponent = 0;
  while (exponent < 15 && 2 ** exponent < Math.max(1, cubeValue)) exponent++;
  return exponent;
}

function clampedWhole(value: number): number {
  return Math.min(32767, Math.max(0, Math.trunc(value) || 0));
}

function dieBits(value: number | undefined): number {
  return Math.max(0, Math.trunc(value ?? 0) || 0) & 7;
}

const CUBE_OWNER_CODE: Record<CubeOwner, number> = { bottom: 0, top: 1, center: 3 };
const RESIGN_BY_CODE = [WinType.None, WinType.Single, WinType.Gammon, WinType.Backgammon] as const;

function isCrawfordBit(record: PositionRecord): boolean {
  const { matchLength } = record;
  return (
    record.crawford === true &&
    matchLength > 0 &&
    (matchLength - record.bottomScore === 1 || matchLength - record.topScore === 1)
  );
}

export function encodeMatchId(record: PositionRecord): string {
  const writer = matchWriter.reset();
  const onRollBit = record.turn === Turn.Bottom ? 0 : 1;
  const doubleOffered = record.dice.isDoubleOffered === true;
  writer.field(cubeExponent(record.cubeValue), 4);
  writer.field(CUBE_OWNER_CODE[record.cubeOwner] ?? 3, 2);
  writer.field(onRollBit, 1);
  writer.field(isCrawfordBit(record) ? 1 : 0, 1);
  writer.field(1, 3);
  writer.field(doubleOffered ? onRollBit ^ 1 : onRollBit, 1);
  writer.field(doubleOffered ? 1 : 0, 1);
  writer.field(0, 2);
  writer.field(dieBits(record.dice.die1), 3);
  writer.field(dieBits(record.dice.die2), 3);
  writer.field(clampedWhole(record.matchLength), 15);
  writer.field(clampedWhole(record.bottomScore), 15);
  writer.field(clampedWhole(record.topScore), 15);
  return idText(writer.bytes, 12);
}

export function decodeMatchId(text: string): DecodedMatchId {
  if (text.length !== 12) throw new Error(`match id has wrong length ${text.length}`);
  const bytes = decodeBase64(text, 'match id');
  if (bytes.length !== 9) throw new Error('match id must decode to 9 bytes');
  const owner = readField(bytes, 4, 2);
  const doubleOffered = readBit(bytes, 12) === 1;
  const onRoll = readBit(bytes, 6) === 0 ? Side.Bottom : Side.Top;
  const toDecide = readBit(bytes, 11) === 0 ? Side.Bottom : Side.Top;
  const die1 = readField(bytes, 15, 3);
  const die2 = readField(bytes, 18, 3);
  // Three bits hold a 7, which no die shows and no position the rest of the program can hold.
  if (die1 > 6 || die2 > 6) throw new Error(`match id ${text} gives a die of 7`);
  return {
    cubeValue: 2 ** readField(bytes, 0, 4),
    cubeOwner: owner === 0 ? CubeOwner.Bottom : owner === 1 ? CubeOwner.Top : CubeOwner.Center,
    matchLength: readField(bytes, 21, 15),
    bottomScore: readField(bytes, 36, 15),
    topScore: readField(bytes, 51, 15),
    crawford: readBit(bytes, 7) === 1,
    die1,
    die2,
    doubleOffered,
    resignOffered: RESIGN_BY_CODE[readField(bytes, 13, 2)]!,
    // While a double is offered the taker decides, and the doubler stays on roll.
    turn: doubleOffered ? otherSide(toDecide) : onRoll,
  };
}

export function positionToIds(record: PositionRecord): { positionId: string; matchId: string } {
  return { positionId: encodePositionId(record), matchId: encodeMatchId(record) };
}

export function idsToPosition(positionId: string, matchId: string): PositionRecord {
  const match = decodeMatchId(matchId);
  const board = decodePositionBoard(positionId);
  return {
    points: match.turn === Side.Top ? flipBoard(board) : board,
    dice: {
      die1: match.die1,
      die2: match.die2,
      needsToRoll: match.die1 === 0 && match.die2 === 0,
      movesCompleted: false,
      isDoubleOffered: match.doubleOffered,
    },
    turn: match.turn,
    cubeValue: match.cubeValue,
    cubeOwner: match.cubeOwner,
    topScore: match.topScore,
    bottomScore: match.bottomScore,
    matchLength: match.matchLength,
    crawford: match.crawford,
  };
}

function xgidSlot(points: BoardSlots, slot: number): string {
  const held = points[slot];
  if (held === undefined || held.owner === null || held.count <= 0) return '-';
  const letter = String.fromCharCode(64 + Math.min(16, Math.max(1, held.count)));
  return held.owner === Side.Bottom ? letter : letter.toLowerCase();
}

function xgidDice(record: PositionRecord): string {
  const { dice } = record;
  if (dice.isDoubleOffered === true) return 'D';
  if (dice.isBeaverOffered === true) return 'B';
  if (dice.isRaccoonOffered === true) return 'R';
  if (dice.needsToRoll) return '00';
  if (dice.die1 > 0 && dice.die2 > 0) return `${dice.die1}${dice.die2}`;
  return dice.movesCompleted ? '0' : '00';
}

export function formatXgid(record: PositionRecord): string {
  let position = '';
  for (let slot = 0; slot < 26; slot++) position += xgidSlot(record.points, slot);
  const fields = [
    position,
    cubeExponent(record.cubeValue),
    record.cubeOwner === CubeOwner.Top ? -1 : record.cubeOwner === CubeOwner.Bottom ? 1 : 0,
    record.turn === Turn.Top ? -1 : 1,
    xgidDice(record),
    record.bottomScore,
    record.topScore,
    record.crawford === true ? 1 : 0,
    record.matchLength,
    8,
  ];
  return `XGID=${fields.join(':')}`;
}
