// The dice record: a 500-roll match made by two roll coordinators, stored and read back, then
// checked by a verifier written here from the scheme's description (node:crypto, not WebCrypto);
// and the played-versus-recorded walk on small records.

import { createHash, createHmac } from 'node:crypto';
import { beforeAll, describe, expect, it } from 'vitest';
import type { StoredDiceRecord } from '../game';
import { RollCoordinator } from './coordinator';
import type { RollMessage } from './messages';
import type { DiceTranscript } from './diceTranscript';
import {
  type PlayedTurnDice,
  checkDiceRecord,
  fromStoredDiceRecord,
  toStoredDiceRecord,
  verifyTranscript,
} from './transcript';

const MATCH_ID = '0b7d6f1c-2a9e-4e43-9a51-2d8f3c4b5a60';
/** Hundreds of WebCrypto calls: generous on a loaded machine. */
const SLOW = 60_000;

/** Two coordinators wired back to back; seat one rolls the even numbers, seat two the odd. */
async function playRolls(count: number, matchId = MATCH_ID): Promise<{ one: RollCoordinator; two: RollCoordinator }> {
  const failures: Error[] = [];
  const wire = (to: () => RollCoordinator) => async (message: RollMessage) => {
    // A copy, as the line would carry it.
    to().accept(JSON.parse(JSON.stringify(message)) as RollMessage);
  };
  const one: RollCoordinator = new RollCoordinator(matchId, 'one', { send: wire(() => two), onFailure: (e) => failures.push(e) });
  const two: RollCoordinator = new RollCoordinator(matchId, 'two', { send: wire(() => one), onFailure: (e) => failures.push(e) });
  for (let nonce = 0; nonce < count; nonce++) {
    const [roller, watcher] = nonce % 2 === 0 ? [one, two] : [two, one];
    const [a, b] = await Promise.all([roller.roll(nonce), watcher.observe(nonce)]);
    if (a.join() !== b.join()) throw new Error(`roll ${nonce} differs between the seats`);
  }
  if (failures.length) throw failures[0];
  return { one, two };
}

/**
 * An outside verifier of a stored record, from the description alone: commitment =
 * SHA-256("talvoss.mutual-roll.v1:{match}:{nonce}:{seat}:{entropy hex}"); dice from
 * HMAC-SHA-256 keyed with both entropies over "{match}:{nonce}:{block}", bytes below 252 as
 * (byte mod 6) + 1. Returns the nonces that do not check out.
 */
function independentlyBadRolls(record: StoredDiceRecord, matchId: string): number[] {
  const bad: number[] = [];
  if (record.transcript.scheme !== 'talvoss.mutual-roll.v1') return record.rolls.map((row) => row.nonce);
  let expectedNonce = 0;
  for (const row of record.rolls) {
    const sealed = (seat: string, entropy: string | null) =>
      entropy !== null && createHash('sha256').update(`talvoss.mutual-roll.v1:${matchId}:${row.nonce}:${seat}:${entropy}`).digest('hex');
    let ok = row.nonce === expectedNonce++;
    ok &&= sealed('one', row.seat_one_entropy) === row.seat_one_commitment && sealed('two', row.seat_two_entropy) === row.seat_two_commitment;
    if (ok && row.dice !== null) {
      const key = Buffer.concat([Buffer.from(row.seat_one_entropy!, 'hex'), Buffer.from(row.seat_two_entropy!, 'hex')]);
      const dice: number[] = [];
      for (let block = 0; dice.length < record.transcript.dice_per_roll; block++) {
        for (const byte of createHmac('sha256', key).update(`${matchId}:${row.nonce}:${block}`).digest()) {
          if (byte < 252 && dice.length < record.transcript.dice_per_roll) dice.push((byte % 6) + 1);
        }
      }
      ok = dice.join() === row.dice.join();
    }
    if (!ok) bad.push(row.nonce);
  }
  return bad;
}

/** The played games of a transcript: a new game every 20 rolls, its opening doubles re-rolled. */
function playedGames(transcript: DiceTranscript): PlayedTurnDice[][] {
  const games: PlayedTurnDice[][] = [];
  let game: PlayedTurnDice[] | null = null;
  transcript.rolls.forEach((roll, index) => {
    const [die1, die2] = roll.dice as [number, number];
    if (index % 20 === 0 || game === null) {
      game = [];
      games.push(game);
    }
    if (game.length === 0 && die1 === die2) return; // equal opening dice: rolled again
    game.push({ die1, die2 });
    if (index % 7 === 3) game.push({ die1: 0, die2: 0 }); // a double offered and taken carries no dice
  });
  return games;
}

describe('a 500-roll dice record', () => {
  let transcript: DiceTranscript;
  let stored: StoredDiceRecord;

  beforeAll(async () => {
    const { one, two } = await playRolls(500);
    transcript = one.transcript();
    expect(two.transcript()).toEqual(transcript);
    stored = JSON.parse(JSON.stringify(toStoredDiceRecord(transcript))) as StoredDiceRecord;
  }, SLOW);

  it('checks out with an independent verifier, and the verifier sees a forged roll', () => {
    expect(stored.rolls).toHaveLength(500);
    expect(independentlyBadRolls(stored, MATCH_ID)).toEqual([]);
    const forged = structuredClone(stored);
    forged.rolls[250]!.dice = [forged.rolls[250]!.dice![1]!, forged.rolls[250]!.dice![0]!];
    forged.rolls[400]!.seat_two_entropy = '0'.repeat(64);
    const changedOrder = forged.rolls[250]!.dice![0] !== forged.rolls[250]!.dice![1];
    expect(independentlyBadRolls(forged, MATCH_ID)).toEqual(changedOrder ? [250, 400] : [400]);
  });

  it('reads back from storage as the same transcript, and verifies against the played games', async () => {
    expect(fromStoredDiceRecord({ ...stored, rolls: [...stored.rolls].reverse() }, MATCH_ID)).toEqual(transcript);
    const games = playedGames(transcript);
    const check = await checkDiceRecord(games, transcript);
    expect(check).toEqual({
      standing: 'verified',
      scheme: 'talvoss.mutual-roll.v1',
      matchId: MATCH_ID,
      rollsPlayed: games.flat().filter((turn) => turn.die1 > 0).length,
      rollsRecorded: 500,
      faults: [],
      abandonedBy: [],
    });
  }, SLOW);

  it('finds the roll whose entropy was changed after the match', async () => {
    const damaged = structuredClone(stored);
    damaged.rolls[123]!.seat_one_entropy = damaged.rolls[123]!.seat_one_entropy!.replace(/^./, (c) => (c === 'f' ? 'e' : 'f'));
    const check = await checkDiceRecord(playedGames(transcript), fromStoredDiceRecord(damaged, MATCH_ID));
    expect(check.standing).toBe('failed');
    expect(check.faults).toEqual([{ kind: 'roll-does-not-verify', nonce: 123 }]);
  }, SLOW);
});

describe('checking played dice against the record', () => {
  let record: DiceTranscript;

  beforeAll(async () => {
    record = (await playRolls(6, 'm-small')).one.transcript();
  });

  const turns = (...rolls: number[][]): PlayedTurnDice[] => rolls.map(([die1, die2]) => ({ die1: die1!, die2: die2! }));
  const recorded = (nonce: number) => record.rolls[nonce]!.dice;

  it('is uncheckable without a record', async () => {
    expect(await checkDiceRecord([turns([3, 1])], null)).toEqual({
      standing: 'uncheckable',
      scheme: null,
      matchId: null,
      rollsPlayed: 1,
      rollsRecorded: 0,
      faults: [],
      abandonedBy: [],
    });
  });

  it('compares dice as unordered pairs and names a disagreement', async () => {
    const reversed = [...recorded(0)].reverse();
    const ok = await checkDiceRecord([turns(reversed, ...record.rolls.slice(1).map((r) => r.dice))], record);
    expect(ok.standing).toBe('verified');
    const wrong = recorded(2)[0] === 6 ? [5, 5] : [6, 6];
    const bad = await checkDiceRecord([turns(recorded(0), recorded(1), wrong)], record);
    expect(bad.faults).toEqual([{ kind: 'dice-disagree', nonce: 2, played: wrong, recorded: recorded(2) }]);
  });

  it('skips re-rolled equal opening dice at the start of each game', async () => {
    // Rolls 0 and 1 are the first game's re-rolled openings, roll 4 the second game's.
    const claims: [number, number[]][] = [[0, [4, 4]], [1, [2, 2]], [2, [6, 3]], [4, [5, 5]], [5, [2, 1]]];
    const opening = structuredClone(record);
    for (const [nonce, dice] of claims) opening.rolls[nonce]!.dice = dice;
    const check = await checkDiceRecord([turns([3, 6], recorded(3)), turns([1, 2])], opening);
    // The claimed dice no longer recompute; the walk itself finds nothing.
    const changed = claims.filter(([nonce, dice]) => dice.join() !== recorded(nonce).join()).map(([nonce]) => nonce);
    expect(check.faults).toEqual(changed.map((nonce) => ({ kind: 'roll-does-not-verify', nonce })));
  });

  it('reports a record too short for the games played, once per game', async () => {
    const check = await checkDiceRecord([record.rolls.map((r) => ({ die1: r.dice[0]!, die2: r.dice[1]! })), turns([1, 2], [3, 4])], record);
    expect(check.faults).toEqual([{ kind: 'transcript-too-short', played: [1, 2] }]);
    const third = await checkDiceRecord([turns(...record.rolls.map((r) => r.dice)), turns([1, 2]), turns([5, 6])], record);
    expect(third.faults.map((f) => f.kind)).toEqual(['transcript-too-short', 'transcript-too-short']);
  });

  it('recomputes nothing under an unknown scheme, and never throws on nonsense', async () => {
    const other = { ...structuredClone(record), scheme: 'other.scheme.v9' };
    expect(await verifyTranscript(other)).toMatchObject({ schemeRecognised: false, rolls: [], ok: false });
    const check = await checkDiceRecord([turns(...record.rolls.map((r) => r.dice))], other);
    expect(check.faults).toEqual([{ kind: 'unknown-scheme' }]);
    const nonsense = structuredClone(record);
    nonsense.rolls[0]!.entropy.one = 'zz';
    nonsense.dicePerRoll = 2;
    nonsense.matchId = 'bad:id';
    expect((await checkDiceRecord([], nonsense)).faults).toEqual([{ kind: 'bad-match-id' }]);
    nonsense.matchId = 'fine';
    expect((await checkDiceRecord([], nonsense)).faults.map((f) => f.kind)).toEqual(Array(6).fill('roll-does-not-verify'));
  });
});

describe('the stored form', () => {
  const row = (nonce: number, dice: number[] | null, entropyTwo: string | null = 'bb') => ({
    nonce,
    seat_one_commitment: 'c1',
    seat_two_commitment: 'c2',
    seat_one_entropy: 'aa',
    seat_two_entropy: entropyTwo,
    dice,
  });
  const header = { scheme: 'talvoss.mutual-roll.v1', commitment_hash: 'SHA-256', roll_hmac: 'HMAC-SHA256', dice_per_roll: 2 };

  it('keeps an unfinished last roll with what was exchanged, and round-trips it', () => {
    const record: StoredDiceRecord = { transcript: header, rolls: [row(1, null, null), row(0, [3, 5])] };
    const transcript = fromStoredDiceRecord(record, 'm');
    expect(transcript.unfinished).toEqual({ nonce: 1, commitments: { one: 'c1', two: 'c2' }, entropy: { one: 'aa' } });
    expect(toStoredDiceRecord(transcript)).toEqual({ transcript: header, rolls: [row(0, [3, 5]), row(1, null, null)] });
  });

  it('refuses a record whose unfinished roll is not the last', () => {
    expect(() => fromStoredDiceRecord({ transcript: header, rolls: [row(0, [1, 2]), row(1, null), row(2, [4, 4])] }, 'm')).toThrow(
      'Roll 1 was never finished, but it is not the last roll — play cannot continue past a roll that produced no dice, so this record is damaged.',
    );
  });

  it.each([
    ['a text of dice', { ...row(0, null), dice: '36' }, 'roll 0 holds dice that are not a list of dice from 1 to 6.'],
    ['a die out of range', row(0, [0, 7]), 'roll 0 holds dice that are not a list of dice from 1 to 6.'],
    ['dice as a number', { ...row(0, null), dice: 36 }, 'roll 0 holds dice that are not a list of dice from 1 to 6.'],
    ['a roll that is no object', null, 'entry 1 is not a roll.'],
    ['a roll without its number', { ...row(0, [1, 2]), nonce: '0' }, 'entry 1 has no roll number.'],
    ['an entropy that is no text', { ...row(0, [1, 2]), seat_one_entropy: 42 }, 'roll 0 holds a seat one entropy that is not text.'],
  ])('refuses a damaged roll with a clear text: %s', (_, damaged, text) => {
    const record = { transcript: header, rolls: [damaged] } as unknown as StoredDiceRecord;
    expect(() => fromStoredDiceRecord(record, 'm')).toThrow(`The stored dice record is damaged: ${text}`);
  });

  it('refuses a damaged header with a clear text', () => {
    const record = (transcript: unknown) => ({ transcript, rolls: [] }) as unknown as StoredDiceRecord;
    expect(() => fromStoredDiceRecord(record({ ...header, scheme: 7 }), 'm')).toThrow('The stored dice record is damaged: its scheme is not text.');
    for (const dicePerRoll of ['2', 0, 1.5, 32768, 3_000_000]) {
      expect(() => fromStoredDiceRecord(record({ ...header, dice_per_roll: dicePerRoll }), 'm')).toThrow(
        'The stored dice record is damaged: its dice per roll is not a whole number from 1 to 32767.',
      );
    }
    expect(fromStoredDiceRecord(record({ ...header, dice_per_roll: 32767 }), 'm').dicePerRoll).toBe(32767);
    expect(() => fromStoredDiceRecord(null as unknown as StoredDiceRecord, 'm')).toThrow('The stored dice record has no transcript header or no list of rolls.');
  });
});
