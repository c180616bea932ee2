import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { seededRandom } from '../game/testing/corpus';
import { LocalRoller, RollCounter, bytesToHex, dieFromByte, hexToBytes } from './dice';
import { commitment, rollDice } from './mutual';

const ORACLE = fileURLToPath(new URL('./testing/mutual_roll_oracle.py', import.meta.url));

describe('the fair die', () => {
  it('maps bytes below 252 to a face and discards the rest', () => {
    expect([0, 5, 6, 251].map(dieFromByte)).toEqual([1, 6, 1, 6]);
    expect([252, 253, 254, 255].map(dieFromByte)).toEqual([null, null, null, null]);
    const counts = [0, 0, 0, 0, 0, 0];
    for (let byte = 0; byte < 256; byte++) {
      const die = dieFromByte(byte);
      if (die !== null) counts[die - 1]! += 1;
    }
    expect(counts).toEqual([42, 42, 42, 42, 42, 42]);
  });

  it.each([256, -1, 1.5, Number.NaN])('refuses %s as a byte', (value) => {
    expect(() => dieFromByte(value)).toThrow(`Expected a byte (integer 0-255), got ${value}.`);
  });

  it('rolls the asked number of dice locally and counts rolls', () => {
    const faces = [3, 4, 5];
    const roller = new LocalRoller(() => faces.shift()!, 3);
    expect(roller.roll(99)).toEqual([3, 4, 5]);
    expect(new LocalRoller().roll(0).every((die) => die >= 1 && die <= 6)).toBe(true);
    expect(() => new LocalRoller(undefined, 0)).toThrow('A roll needs at least one die.');
    const counter = new RollCounter(4);
    expect([counter.peek(), counter.take(), counter.take(), counter.peek(), counter.taken]).toEqual([4, 4, 5, 6, 2]);
    expect(() => new RollCounter(-1)).toThrow('A roll counter starts at a non-negative integer.');
    expect(() => new RollCounter(0.5)).toThrow('A roll counter starts at a non-negative integer.');
  });
});

describe('hex', () => {
  it('round-trips bytes as lower-case pairs and refuses malformed text', () => {
    expect(bytesToHex(new Uint8Array([0, 15, 171, 255]))).toBe('000fabff');
    expect([...hexToBytes('000FabfF')]).toEqual([0, 15, 171, 255]);
    expect(() => hexToBytes('abc')).toThrow('Hex string must have an even number of characters.');
    expect(() => hexToBytes('00zz')).toThrow('Invalid hex character near position 2.');
  });
});

describe('commitments and dice', () => {
  it('refuse a match id with a colon, a bad nonce and too few dice', async () => {
    const e = 'ab'.repeat(32);
    await expect(commitment('a:b', 0, 'one', e)).rejects.toThrow(
      "Match id must be alphanumeric (A-Z, a-z, 0-9, '-') so the ':' delimiter stays unambiguous.",
    );
    await expect(commitment('m', -1, 'one', e)).rejects.toThrow('Nonce must be a non-negative integer.');
    await expect(rollDice('m', 1.5, e, e)).rejects.toThrow('Nonce must be a non-negative integer.');
    await expect(rollDice('m', 0, e, e, 0)).rejects.toThrow('A roll needs at least one die.');
  });

  it("agree with Python's hashlib and hmac on a table of vectors", async () => {
    const random = seededRandom(18);
    const hex = (): string => bytesToHex(Uint8Array.from({ length: 32 }, () => Math.floor(random() * 256)));
    const vectors = Array.from({ length: 60 }, (_, i) => ({
      matchId: i === 0 ? '0' : `${Math.floor(random() * 1e9).toString(36)}-${i}-Zz`,
      nonce: i === 1 ? Number.MAX_SAFE_INTEGER : Math.floor(random() * 1000),
      entropyOne: i === 2 ? 'ff'.repeat(32) : hex(),
      entropyTwo: i === 2 ? '00'.repeat(32) : hex(),
      // Up to 60 dice, so many vectors need a second HMAC block and meet discarded bytes.
      count: 1 + (i % 60),
    }));
    const run = spawnSync('python3', [ORACLE], { input: JSON.stringify(vectors), encoding: 'utf8' });
    expect(run.stderr).toBe('');
    const expected = JSON.parse(run.stdout) as { one: string; two: string; dice: number[] }[];
    const ours = await Promise.all(
      vectors.map(async (v) => ({
        one: await commitment(v.matchId, v.nonce, 'one', v.entropyOne),
        two: await commitment(v.matchId, v.nonce, 'two', v.entropyTwo),
        dice: await rollDice(v.matchId, v.nonce, v.entropyOne, v.entropyTwo, v.count),
      })),
    );
    expect(ours).toEqual(expected);
  }, 30_000); // starting python can take seconds on a busy machine

  it("agree with openssl on one vector", async () => {
    const entropy = '0123456789abcdef'.repeat(4);
    const text = `talvoss.mutual-roll.v1:m-1:7:two:${entropy}`;
    const run = spawnSync('openssl', ['dgst', '-sha256', '-r'], { input: text, encoding: 'utf8' });
    expect(await commitment('m-1', 7, 'two', entropy)).toBe(run.stdout.split(' ')[0]);
  }, 30_000);
});
