// The fair die used for every roll of the program, the local dice source of bot and
// two-player matches, the roll counter, and the hexadecimal form of random bytes.

/** 256 − 256 mod 6: bytes from here up would favour the low faces, so they are thrown away. */
const FAIR_BYTE_LIMIT = 252;

/** The die a random byte gives, or null for a byte that must be discarded. */
export function dieFromByte(byte: number): number | null {
  if (!Number.isInteger(byte) || byte < 0 || byte > 255) throw new Error(`Expected a byte (integer 0-255), got ${String(byte)}.`);
  return byte >= FAIR_BYTE_LIMIT ? null : (byte % 6) + 1;
}

export function randomBytes(count: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(count));
}

export type DieSource = () => number;

/** One die from the secure random source, one byte at a time. */
export const cryptoDie: DieSource = () => {
  const byte = new Uint8Array(1);
  for (;;) {
    crypto.getRandomValues(byte);
    const die = dieFromByte(byte[0]!);
    if (die !== null) return die;
  }
};

export function checkDiceCount(count: number): void {
  if (!Number.isInteger(count) || count < 1) throw new Error('A roll needs at least one die.');
}

export class LocalRoller {
  constructor(
    private readonly source: DieSource = cryptoDie,
    private readonly dicePerRoll = 2,
  ) {
    checkDiceCount(dicePerRoll);
  }

  /** The roll number is not used: local dice need no agreement. */
  roll(_nonce: number): number[] {
    return Array.from({ length: this.dicePerRoll }, () => this.source());
  }
}

export class RollCounter {
  private next: number;
  private readonly start: number;

  constructor(start = 0) {
    if (!Number.isInteger(start) || start < 0) throw new Error('A roll counter starts at a non-negative integer.');
    this.next = start;
    this.start = start;
  }

  peek(): number {
    return this.next;
  }

  take(): number {
    return this.next++;
  }

  get taken(): number {
    return this.next - this.start;
  }
}

export function bytesToHex(bytes: Uint8Array): string {
  let out = '';
  for (const byte of bytes) out += byte.toString(16).padStart(2, '0');
  return out;
}

export function hexToBytes(hex: string): Uint8Array {
  if (hex.length % 2 !== 0) throw new Error('Hex string must have an even number of characters.');
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < hex.length; i += 2) {
    const pair = hex.slice(i, i + 2);
    if (!/^[0-9a-fA-F]{2}$/.test(pair)) throw new Error(`Invalid hex character near position ${i}.`);
    bytes[i / 2] = parseInt(pair, 16);
  }
  return bytes;
}
