// The dice record of a peer match: the transcript of its rolls, its check against the dice the
// match actually played, and the row form the match document stores. Checking never throws for
// bad content; it reports what does not hold up.

import type { StoredDiceRecord, StoredDiceRoll } from '../game';
import { type Seat, isMatchId } from './messages';
import type { DiceTranscript, RollEntry, SeatValues, UnfinishedRoll } from './diceTranscript';
import { MUTUAL_ROLL_SCHEME, commitment, rollDice } from './mutual';

export interface RollVerification {
  nonce: number;
  commitmentsMatch: boolean;
  diceMatch: boolean;
  ok: boolean;
}

export interface TranscriptVerification {
  schemeRecognised: boolean;
  matchIdValid: boolean;
  rolls: RollVerification[];
  abandonedBy: Seat[];
  ok: boolean;
}

export type DiceFault =
  | { kind: 'unknown-scheme' }
  | { kind: 'bad-match-id' }
  | { kind: 'roll-does-not-verify'; nonce: number }
  | { kind: 'transcript-too-short'; played: number[] }
  | { kind: 'dice-disagree'; nonce: number; played: number[]; recorded: number[] };

export type DiceStanding = 'verified' | 'uncheckable' | 'failed';

export interface DiceRecordCheck {
  standing: DiceStanding;
  scheme: string | null;
  matchId: string | null;
  rollsPlayed: number;
  rollsRecorded: number;
  faults: DiceFault[];
  abandonedBy: Seat[];
}

/** The dice of one logged turn; cube actions and passed turns carry 0 and 0. */
export interface PlayedTurnDice {
  die1: number;
  die2: number;
}

const SEATS: readonly Seat[] = ['one', 'two'];

async function verifyRoll(matchId: string, dicePerRoll: number, roll: RollEntry): Promise<RollVerification> {
  const nonce = typeof roll?.nonce === 'number' ? roll.nonce : -1;
  let commitmentsMatch = false;
  let diceMatch = false;
  try {
    const { one, two } = roll.entropy;
    if (one !== undefined && two !== undefined) {
      commitmentsMatch =
        (await commitment(matchId, nonce, 'one', one)) === roll.commitments.one &&
        (await commitment(matchId, nonce, 'two', two)) === roll.commitments.two;
      const dice = await rollDice(matchId, nonce, one, two, dicePerRoll);
      diceMatch = Array.isArray(roll.dice) && dice.length === roll.dice.length && dice.every((die, i) => die === roll.dice[i]);
    }
  } catch {
    // A value the scheme cannot even compute with (bad hex, a bad nonce) simply does not verify.
  }
  return { nonce, commitmentsMatch, diceMatch, ok: commitmentsMatch && diceMatch };
}

function abandoned(unfinished: UnfinishedRoll | undefined): Seat[] {
  if (!unfinished?.commitments?.one || !unfinished.commitments.two) return [];
  const missing = SEATS.filter((seat) => unfinished.entropy?.[seat] === undefined);
  return missing.length === SEATS.length ? [] : missing;
}

export async function verifyTranscript(transcript: DiceTranscript): Promise<TranscriptVerification> {
  const schemeRecognised = transcript.scheme === MUTUAL_ROLL_SCHEME;
  const matchIdValid = isMatchId(transcript.matchId);
  const rolls =
    schemeRecognised && matchIdValid && Array.isArray(transcript.rolls)
      ? await Promise.all(transcript.rolls.map((roll) => verifyRoll(transcript.matchId, transcript.dicePerRoll, roll)))
      : [];
  const ok = schemeRecognised && matchIdValid && rolls.every((roll) => roll.ok);
  return { schemeRecognised, matchIdValid, rolls, abandonedBy: abandoned(transcript.unfinished), ok };
}

function sameUnordered(a: readonly number[], b: readonly number[]): boolean {
  if (a.length !== b.length) return false;
  const x = [...a].sort();
  const y = [...b].sort();
  return x.every((die, i) => die === y[i]);
}

function isDouble(dice: readonly number[]): boolean {
  return dice.length === 2 && dice[0] === dice[1];
}

/** Checks the transcript, then walks its rolls alongside the rolls each game played. */
export async function checkDiceRecord(playedGames: readonly (readonly PlayedTurnDice[])[], transcript: DiceTranscript | null): Promise<DiceRecordCheck> {
  const played = playedGames.map((turns) => turns.filter((turn) => turn.die1 > 0 && turn.die2 > 0).map((turn) => [turn.die1, turn.die2]));
  const rollsPlayed = played.reduce((sum, game) => sum + game.length, 0);
  if (!transcript) return { standing: 'uncheckable', scheme: null, matchId: null, rollsPlayed, rollsRecorded: 0, faults: [], abandonedBy: [] };

  const verification = await verifyTranscript(transcript);
  const faults: DiceFault[] = [];
  if (!verification.schemeRecognised) faults.push({ kind: 'unknown-scheme' });
  if (!verification.matchIdValid) faults.push({ kind: 'bad-match-id' });
  for (const roll of verification.rolls) if (!roll.ok) faults.push({ kind: 'roll-does-not-verify', nonce: roll.nonce });

  const recorded = (Array.isArray(transcript.rolls) ? [...transcript.rolls] : [])
    .filter((roll) => Array.isArray(roll?.dice))
    .sort((a, b) => a.nonce - b.nonce);
  let next = 0;
  for (const game of played) {
    const first = game[0];
    if (first) {
      // Equal opening dice are rolled again; those rolls are in the record but not on the board.
      while (next < recorded.length && isDouble(recorded[next]!.dice) && !sameUnordered(recorded[next]!.dice, first)) next++;
    }
    for (const dice of game) {
      const roll = recorded[next];
      if (!roll) {
        faults.push({ kind: 'transcript-too-short', played: dice });
        break;
      }
      if (!sameUnordered(dice, roll.dice)) faults.push({ kind: 'dice-disagree', nonce: roll.nonce, played: dice, recorded: [...roll.dice] });
      next++;
    }
  }

  return {
    standing: faults.length === 0 ? 'verified' : 'failed',
    scheme: transcript.scheme,
    matchId: transcript.matchId,
    rollsPlayed,
    rollsRecorded: Array.isArray(transcript.rolls) ? transcript.rolls.length : 0,
    faults,
    abandonedBy: verification.abandonedBy,
  };
}

function storedRow(nonce: number, commitments: SeatValues, entropy: SeatValues, dice: number[] | null): StoredDiceRoll {
  return {
    nonce,
    seat_one_commitment: commitments.one ?? null,
    seat_two_commitment: commitments.two ?? null,
    seat_one_entropy: entropy.one ?? null,
    seat_two_entropy: entropy.two ?? null,
    dice,
  };
}

export function toStoredDiceRecord(transcript: DiceTranscript): StoredDiceRecord {
  const rolls = transcript.rolls.map((roll) => storedRow(roll.nonce, roll.commitments, roll.entropy, [...roll.dice]));
  const unfinished = transcript.unfinished;
  if (unfinished) rolls.push(storedRow(unfinished.nonce, unfinished.commitments, unfinished.entropy, null));
  return {
    transcript: {
      scheme: transcript.scheme,
      commitment_hash: transcript.commitmentHash,
      roll_hmac: transcript.rollHmac,
      dice_per_roll: transcript.dicePerRoll,
    },
    rolls,
  };
}

function present(one: string | null | undefined, two: string | null | undefined): SeatValues {
  const values: SeatValues = {};
  if (one != null) values.one = one;
  if (two != null) values.two = two;
  return values;
}

const DAMAGED = 'The stored dice record is damaged:';

function isText(value: unknown): value is string {
  return typeof value === 'string';
}

function isWholeAtLeast(value: unknown, lowest: number): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= lowest;
}

/** A stored row as a roll, every field checked: the record comes from the store, and so from outside. */
function checkedRow(row: unknown, entry: number): StoredDiceRoll {
  if (typeof row !== 'object' || row === null || Array.isArray(row)) throw new Error(`${DAMAGED} entry ${entry} is not a roll.`);
  const fields = row as Record<string, unknown>;
  if (!isWholeAtLeast(fields.nonce, 0)) throw new Error(`${DAMAGED} entry ${entry} has no roll number.`);
  const nonce = fields.nonce;
  for (const key of ['seat_one_commitment', 'seat_two_commitment', 'seat_one_entropy', 'seat_two_entropy']) {
    const value = fields[key];
    if (value != null && !isText(value)) throw new Error(`${DAMAGED} roll ${nonce} holds a ${key.replaceAll('_', ' ')} that is not text.`);
  }
  const dice = fields.dice;
  // A text such as "36" is no list of dice, though spreading it would give two.
  if (dice != null && !(Array.isArray(dice) && dice.every((die) => isWholeAtLeast(die, 1) && die <= 6))) {
    throw new Error(`${DAMAGED} roll ${nonce} holds dice that are not a list of dice from 1 to 6.`);
  }
  return row as StoredDiceRoll;
}

/** The most dice a stored roll can have: the store keeps the number as a smallint. */
const MOST_STORED_DICE_PER_ROLL = 32767;

function checkedHeader(header: unknown): StoredDiceRecord['transcript'] {
  const fields = header as Record<string, unknown>;
  for (const key of ['scheme', 'commitment_hash', 'roll_hmac']) {
    if (!isText(fields[key])) throw new Error(`${DAMAGED} its ${key.replaceAll('_', ' ')} is not text.`);
  }
  // Every roll is drawn again to check it, so a number beyond what the store keeps would only
  // make the check run without end.
  if (!isWholeAtLeast(fields.dice_per_roll, 1) || fields.dice_per_roll > MOST_STORED_DICE_PER_ROLL) {
    throw new Error(`${DAMAGED} its dice per roll is not a whole number from 1 to ${MOST_STORED_DICE_PER_ROLL}.`);
  }
  return header as StoredDiceRecord['transcript'];
}

export function fromStoredDiceRecord(record: StoredDiceRecord, matchId: string): DiceTranscript {
  const stored: unknown = record;
  const raw = typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  const header = raw.transcript;
  if (typeof header !== 'object' || header === null || !Array.isArray(raw.rolls)) {
    throw new Error('The stored dice record has no transcript header or no list of rolls.');
  }
  const { scheme, commitment_hash, roll_hmac, dice_per_roll } = checkedHeader(header);
  const rows = (raw.rolls as unknown[]).map((row, index) => checkedRow(row, index + 1)).sort((a, b) => a.nonce - b.nonce);
  const rolls: RollEntry[] = [];
  let unfinished: UnfinishedRoll | undefined;
  rows.forEach((row, index) => {
    const commitments = present(row.seat_one_commitment, row.seat_two_commitment);
    const entropy = present(row.seat_one_entropy, row.seat_two_entropy);
    if (row.seat_one_entropy == null || row.seat_two_entropy == null || row.dice == null) {
      if (index !== rows.length - 1) {
        throw new Error(
          `Roll ${row.nonce} was never finished, but it is not the last roll — play cannot continue past a roll that produced no dice, so this record is damaged.`,
        );
      }
      unfinished = { nonce: row.nonce, commitments, entropy };
    } else {
      rolls.push({ nonce: row.nonce, commitments, entropy, dice: [...row.dice] });
    }
  });
  return {
    scheme,
    commitmentHash: commitment_hash,
    rollHmac: roll_hmac,
    matchId,
    dicePerRoll: dice_per_roll,
    rolls,
    ...(unfinished ? { unfinished } : {}),
  };
}
