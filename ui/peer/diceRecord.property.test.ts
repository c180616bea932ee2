import fc from 'fast-check';
import { describe, expect, test } from 'vitest';
import type { StoredDiceRecord, StoredDiceRoll } from '../game';
import { COMMITMENT_HASH, MUTUAL_ROLL_SCHEME, ROLL_HMAC } from './mutual';
import { checkDiceRecord, fromStoredDiceRecord, toStoredDiceRecord } from './transcript';

const MATCH_ID = '0b7d6f1c-2a9e-4e43-9a51-2d8f3c4b5a60';
const hex64 = fc.string({ unit: fc.constantFrom(...'0123456789abcdef'), minLength: 64, maxLength: 64 });
const die = fc.integer({ min: 1, max: 6 });

const rowArb = (nonce: number, finished: boolean): fc.Arbitrary<StoredDiceRoll> =>
  fc.record({
    nonce: fc.constant(nonce),
    seat_one_commitment: hex64,
    seat_two_commitment: hex64,
    seat_one_entropy: finished ? hex64 : fc.option(hex64),
    seat_two_entropy: finished ? hex64 : fc.constant(null),
    dice: finished ? fc.tuple(die, die) : fc.constant(null),
  });

/** A record as a peer match writes it: finished rolls in order, the last perhaps unfinished. */
const recordArb: fc.Arbitrary<StoredDiceRecord> = fc
  .tuple(fc.nat({ max: 6 }), fc.boolean())
  .chain(([finished, open]) =>
    fc.tuple(...Array.from({ length: finished + (open ? 1 : 0) }, (_, nonce) => rowArb(nonce, nonce < finished))),
  )
  .map((rolls) => ({
    transcript: { scheme: MUTUAL_ROLL_SCHEME, commitment_hash: COMMITMENT_HASH, roll_hmac: ROLL_HMAC, dice_per_roll: 2 },
    rolls,
  }));

/** A record with one value anywhere in it replaced by any JSON value: a damaged or hand-edited store row. */
const damagedArb = fc.tuple(recordArb, fc.nat(), fc.jsonValue({ maxDepth: 2 })).map(([record, at, value]) => {
  const copy = JSON.parse(JSON.stringify(record)) as Record<string, unknown>;
  const holders: [Record<string, unknown> | unknown[], string | number][] = [];
  const walk = (node: unknown) => {
    if (typeof node !== 'object' || node === null) return;
    for (const key of Object.keys(node)) {
      holders.push([node as Record<string, unknown>, Array.isArray(node) ? Number(key) : key]);
      walk((node as Record<string, unknown>)[key]);
    }
  };
  walk(copy);
  const [holder, key] = holders[at % holders.length]!;
  (holder as Record<string | number, unknown>)[key] = value;
  return copy as unknown as StoredDiceRecord;
});

describe('the dice record', () => {
  test('every record a match writes reads back and writes again as it was', () => {
    fc.assert(
      fc.property(recordArb, (record) => {
        const transcript = fromStoredDiceRecord(record, MATCH_ID);
        expect(toStoredDiceRecord(transcript)).toEqual(record);
      }),
    );
  });

  test('a damaged record is refused with a message of its own or read, and its check then finishes', async () => {
    await fc.assert(
      fc.asyncProperty(fc.oneof(damagedArb, fc.jsonValue({ maxDepth: 3 }) as unknown as fc.Arbitrary<StoredDiceRecord>), async (record) => {
        let transcript;
        try {
          transcript = fromStoredDiceRecord(record, MATCH_ID);
        } catch (error) {
          // A reader that broke on the record says so in the words of a TypeError instead.
          expect((error as Error).constructor).toBe(Error);
          return;
        }
        const check = await checkDiceRecord([[{ die1: 3, die2: 1 }]], transcript);
        expect(['verified', 'failed', 'uncheckable']).toContain(check.standing);
      }),
    );
  });
});
