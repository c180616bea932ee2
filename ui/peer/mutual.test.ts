import { describe, expect, it } from 'vitest';
import { MutualRollSession } from './mutual';

async function pair(matchId = 'm-1') {
  const one = new MutualRollSession(matchId, 'one');
  const two = new MutualRollSession(matchId, 'two');
  return { one, two };
}

/** Runs roll `nonce` to the end the honest way. */
async function complete(one: MutualRollSession, two: MutualRollSession, nonce: number): Promise<void> {
  const a = await one.commit(nonce);
  const b = await two.commit(nonce);
  two.acceptCommitment(a);
  one.acceptCommitment(b);
  await one.acceptReveal(await two.reveal(nonce));
  await two.acceptReveal(await one.reveal(nonce));
}

describe('MutualRollSession', () => {
  it('gives both seats the same dice and the same transcript', async () => {
    const { one, two } = await pair();
    await complete(one, two, 0);
    await complete(one, two, 1);
    expect(one.dice(1)).toEqual(two.dice(1));
    expect(one.transcript()).toEqual(two.transcript());
    expect(Object.keys(one.transcript())).toEqual(['scheme', 'commitmentHash', 'rollHmac', 'matchId', 'dicePerRoll', 'rolls']);
    expect(Object.keys(one.transcript().rolls[0]!)).toEqual(['nonce', 'commitments', 'entropy', 'dice']);
  });

  it.each<[string, (s: { one: MutualRollSession; two: MutualRollSession }) => Promise<unknown>, string]>([
    ['a second commit', async ({ one }) => (await one.commit(0), one.commit(0)), 'Roll 0 is already under way.'],
    ['a commitment from its own seat', async ({ one }) => one.acceptCommitment(await one.commit(0)), 'Expected a commitment from seat two, got one.'],
    ['a commitment for a roll not started', async ({ one, two }) => one.acceptCommitment(await two.commit(5)), 'Roll 5 has not been started.'],
    [
      'a second commitment',
      async ({ one, two }) => {
        await one.commit(0);
        const b = await two.commit(0);
        one.acceptCommitment(b);
        one.acceptCommitment(b);
      },
      'Seat two has already committed to roll 0.',
    ],
    [
      'revealing before the peer has committed',
      async ({ one }) => (await one.commit(0), one.reveal(0)),
      'Refusing to reveal roll 0 before seat two has committed: revealing first would let them choose their entropy against ours.',
    ],
    [
      'revealing twice',
      async ({ one, two }) => {
        await one.commit(0);
        one.acceptCommitment(await two.commit(0));
        await one.reveal(0);
        await one.reveal(0);
      },
      'Roll 0 has already been revealed.',
    ],
    [
      'a reveal from its own seat',
      async ({ one, two }) => {
        await one.commit(0);
        one.acceptCommitment(await two.commit(0));
        await one.acceptReveal(await one.reveal(0));
      },
      'Expected a reveal from seat two, got one.',
    ],
    [
      'a reveal without a commitment',
      async ({ one }) => (await one.commit(0), one.acceptReveal({ nonce: 0, seat: 'two', entropy: 'a'.repeat(64) })),
      'Seat two revealed roll 0 without committing to it.',
    ],
    [
      'a second reveal',
      async ({ one, two }) => {
        await complete(one, two, 0);
        await one.acceptReveal({ nonce: 0, seat: 'two', entropy: two.transcript().rolls[0]!.entropy.two! });
      },
      'Seat two has already revealed roll 0.',
    ],
    [
      'a reveal that does not open the commitment',
      async ({ one, two }) => {
        await one.commit(3);
        const b = await two.commit(3);
        one.acceptCommitment(b);
        two.acceptCommitment({ nonce: 3, seat: 'one', commitment: 'c'.repeat(64) });
        const opened = await two.reveal(3);
        await one.acceptReveal({ ...opened, entropy: opened.entropy.replace(/.$/, (c) => (c === 'a' ? 'b' : 'a')) });
      },
      'Seat two opened roll 3 with entropy that does not match their commitment.',
    ],
    ['dice before both reveal', async ({ one }) => (await one.commit(0), one.dice(0)), 'Roll 0 is not complete: both seats must reveal before there are dice.'],
    [
      'a transcript with two unfinished rolls',
      async ({ one, two }) => {
        await complete(one, two, 0);
        await one.commit(1);
        await one.commit(2);
        one.transcript();
      },
      'Rolls 1 and 2 are both unfinished; only the last roll may be.',
    ],
  ])('refuses %s', async (_what, act, text) => {
    await expect(act(await pair())).rejects.toThrow(text);
  });

  it('refuses a match id the commitment text could not keep apart', () => {
    expect(() => new MutualRollSession('a:b', 'one')).toThrow("Match id must be alphanumeric (A-Z, a-z, 0-9, '-') so the ':' delimiter stays unambiguous.");
  });
});
