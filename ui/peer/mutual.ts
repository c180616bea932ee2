// The mutual-roll scheme: each seat commits to 32 random bytes (a SHA-256 commitment), both
// reveal only once both commitments are held, and the dice are drawn from an HMAC-SHA-256 keyed
// with both contributions, so neither copy alone can choose the dice.

import { bytesToHex, checkDiceCount, dieFromByte, hexToBytes, randomBytes } from './dice';
import { type Seat, isMatchId, otherSeat } from './messages';
import type { DiceTranscript, RollEntry, SeatValues, UnfinishedRoll } from './diceTranscript';

export const MUTUAL_ROLL_SCHEME = 'talvoss.mutual-roll.v1';
export const COMMITMENT_HASH = 'SHA-256';
export const ROLL_HMAC = 'HMAC-SHA256';
const ENTROPY_BYTES = 32;

const encoder = new TextEncoder();

export function checkMatchId(matchId: string): void {
  if (!isMatchId(matchId)) throw new Error("Match id must be alphanumeric (A-Z, a-z, 0-9, '-') so the ':' delimiter stays unambiguous.");
}

export function checkNonce(nonce: number): void {
  // Safe integers only: larger numbers would not print as the digits they stand for.
  if (!Number.isSafeInteger(nonce) || nonce < 0) throw new Error('Nonce must be a non-negative integer.');
}

/** Lower-case hex SHA-256 of "scheme:matchId:nonce:seat:entropyHex". */
export async function commitment(matchId: string, nonce: number, seat: Seat, entropyHex: string): Promise<string> {
  checkMatchId(matchId);
  checkNonce(nonce);
  const text = `${MUTUAL_ROLL_SCHEME}:${matchId}:${nonce}:${seat}:${entropyHex}`;
  return bytesToHex(new Uint8Array(await crypto.subtle.digest('SHA-256', encoder.encode(text))));
}

/** The dice of one roll, in the order drawn, from both seats' entropy. */
export async function rollDice(matchId: string, nonce: number, entropyOneHex: string, entropyTwoHex: string, count = 2): Promise<number[]> {
  checkMatchId(matchId);
  checkNonce(nonce);
  checkDiceCount(count);
  const one = hexToBytes(entropyOneHex);
  const two = hexToBytes(entropyTwoHex);
  const keyBytes = new Uint8Array(one.length + two.length);
  keyBytes.set(one, 0);
  keyBytes.set(two, one.length);
  const key = await crypto.subtle.importKey('raw', keyBytes, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  const dice: number[] = [];
  // One block almost always gives enough dice: only 4 byte values in 256 are discarded.
  for (let block = 0; dice.length < count; block++) {
    const mac = new Uint8Array(await crypto.subtle.sign('HMAC', key, encoder.encode(`${matchId}:${nonce}:${block}`)));
    for (const byte of mac) {
      const die = dieFromByte(byte);
      if (die === null) continue;
      dice.push(die);
      if (dice.length === count) break;
    }
  }
  return dice;
}

export type RollState = 'committed' | 'sealed' | 'revealed' | 'complete';

export interface CommitStep {
  nonce: number;
  seat: Seat;
  commitment: string;
}

export interface RevealStep {
  nonce: number;
  seat: Seat;
  entropy: string;
}

interface RollRecord {
  state: RollState;
  commitments: SeatValues;
  secret: string;
  entropy: SeatValues;
  dice: number[] | null;
  settling: Promise<void> | null;
}

/** Seat values with the keys in seat order, leaving out what is missing. */
function bySeat(values: SeatValues): SeatValues {
  const out: SeatValues = {};
  if (values.one !== undefined) out.one = values.one;
  if (values.two !== undefined) out.two = values.two;
  return out;
}

/** One peer match's rolls as this seat sees them. */
export class MutualRollSession {
  readonly peerSeat: Seat;
  private readonly records = new Map<number, RollRecord>();
  private readonly committing = new Set<number>();

  constructor(
    readonly matchId: string,
    readonly localSeat: Seat,
    readonly dicePerRoll = 2,
  ) {
    checkMatchId(matchId);
    checkDiceCount(dicePerRoll);
    this.peerSeat = otherSeat(localSeat);
  }

  async commit(nonce: number): Promise<CommitStep> {
    checkNonce(nonce);
    if (this.records.has(nonce) || this.committing.has(nonce)) throw new Error(`Roll ${nonce} is already under way.`);
    this.committing.add(nonce);
    try {
      const secret = bytesToHex(randomBytes(ENTROPY_BYTES));
      const own = await commitment(this.matchId, nonce, this.localSeat, secret);
      this.records.set(nonce, { state: 'committed', commitments: { [this.localSeat]: own }, secret, entropy: {}, dice: null, settling: null });
      return { nonce, seat: this.localSeat, commitment: own };
    } finally {
      this.committing.delete(nonce);
    }
  }

  acceptCommitment(step: CommitStep): void {
    const peer = this.peerSeat;
    if (step.seat !== peer) throw new Error(`Expected a commitment from seat ${peer}, got ${step.seat}.`);
    const record = this.record(step.nonce);
    if (record.commitments[peer] !== undefined) throw new Error(`Seat ${peer} has already committed to roll ${step.nonce}.`);
    record.commitments[peer] = step.commitment;
    record.state = 'sealed';
  }

  async reveal(nonce: number): Promise<RevealStep> {
    const record = this.record(nonce);
    const peer = this.peerSeat;
    if (record.commitments[peer] === undefined) {
      throw new Error(`Refusing to reveal roll ${nonce} before seat ${peer} has committed: revealing first would let them choose their entropy against ours.`);
    }
    if (record.entropy[this.localSeat] !== undefined) throw new Error(`Roll ${nonce} has already been revealed.`);
    record.entropy[this.localSeat] = record.secret;
    record.state = 'revealed';
    await this.settle(nonce, record);
    return { nonce, seat: this.localSeat, entropy: record.secret };
  }

  async acceptReveal(step: RevealStep): Promise<void> {
    const peer = this.peerSeat;
    if (step.seat !== peer) throw new Error(`Expected a reveal from seat ${peer}, got ${step.seat}.`);
    const record = this.record(step.nonce);
    const sealed = record.commitments[peer];
    if (sealed === undefined) throw new Error(`Seat ${peer} revealed roll ${step.nonce} without committing to it.`);
    if (record.entropy[peer] !== undefined) throw new Error(`Seat ${peer} has already revealed roll ${step.nonce}.`);
    const recomputed = await commitment(this.matchId, step.nonce, peer, step.entropy);
    if (recomputed !== sealed) throw new Error(`Seat ${peer} opened roll ${step.nonce} with entropy that does not match their commitment.`);
    if (record.entropy[peer] !== undefined) throw new Error(`Seat ${peer} has already revealed roll ${step.nonce}.`);
    record.entropy[peer] = step.entropy;
    await this.settle(step.nonce, record);
  }

  isComplete(nonce: number): boolean {
    return this.records.get(nonce)?.state === 'complete';
  }

  dice(nonce: number): number[] {
    const dice = this.records.get(nonce)?.dice;
    if (!dice) throw new Error(`Roll ${nonce} is not complete: both seats must reveal before there are dice.`);
    return [...dice];
  }

  transcript(): DiceTranscript {
    const rolls: RollEntry[] = [];
    let unfinished: UnfinishedRoll | undefined;
    for (const nonce of [...this.records.keys()].sort((a, b) => a - b)) {
      const record = this.records.get(nonce)!;
      if (record.dice) {
        rolls.push({ nonce, commitments: bySeat(record.commitments), entropy: bySeat(record.entropy), dice: [...record.dice] });
        continue;
      }
      if (unfinished) throw new Error(`Rolls ${unfinished.nonce} and ${nonce} are both unfinished; only the last roll may be.`);
      unfinished = { nonce, commitments: bySeat(record.commitments), entropy: bySeat(record.entropy) };
    }
    return {
      scheme: MUTUAL_ROLL_SCHEME,
      commitmentHash: COMMITMENT_HASH,
      rollHmac: ROLL_HMAC,
      matchId: this.matchId,
      dicePerRoll: this.dicePerRoll,
      rolls,
      ...(unfinished ? { unfinished } : {}),
    };
  }

  private record(nonce: number): RollRecord {
    const record = this.records.get(nonce);
    if (!record) throw new Error(`Roll ${nonce} has not been started.`);
    return record;
  }

  private settle(nonce: number, record: RollRecord): Promise<void> {
    const { one, two } = record.entropy;
    if (one === undefined || two === undefined) return Promise.resolve();
    record.settling ??= rollDice(this.matchId, nonce, one, two, this.dicePerRoll).then((dice) => {
      record.dice = dice;
      record.state = 'complete';
    });
    return record.settling;
  }
}
