import { describe, expect, it } from 'vitest';
import { PeerInbox, PeerWaitCancelled } from './inbox';
import { logText } from './logtext';
import { PeerProtocolError, framePeerMessage, unframePeerMessage, validatePeerMessage } from './messages';

const HEX = 'a'.repeat(64);
const OFFER = { kind: 'offer', protocol: 'korvane.peer.v1', matchId: 'abc-123', matchLength: 5, hostName: 'Ann', hostSeat: 'one' };

describe('validating a received message', () => {
  it.each([
    ['a list', [], 'A message must be an object.'],
    ['null', null, 'A message must be an object.'],
    ['no kind', { seat: 'one' }, "A message needs a 'kind'."],
    ['a numeric kind', { kind: 3 }, "A message needs a 'kind'."],
    ['an unknown kind', { kind: 'chat' }, "Unknown message kind 'chat'."],
    ['an offer checks protocol first', { ...OFFER, hostSeat: 'three', protocol: '' }, "'protocol' must be 1 to 64 characters."],
    ['an offer checks hostSeat before matchId', { ...OFFER, hostSeat: 'x', matchId: 'a:b' }, "'hostSeat' must be 'one' or 'two'."],
    ['an offer with a colon in its match id', { ...OFFER, matchId: 'a:b' }, "'matchId' must be alphanumeric (A-Z, a-z, 0-9, '-')."],
    ['an offer with an empty match id', { ...OFFER, matchId: '' }, "'matchId' must be alphanumeric (A-Z, a-z, 0-9, '-')."],
    ['an offer with an over-long match id', { ...OFFER, matchId: 'a'.repeat(65) }, "'matchId' must be 1 to 64 characters."],
    ['an offer of length 100', { ...OFFER, matchLength: 100 }, "'matchLength' must be a whole number from 0 to 99."],
    ['an offer of length 2.5', { ...OFFER, matchLength: 2.5 }, "'matchLength' must be a whole number from 0 to 99."],
    ['an offer with a numeric name', { ...OFFER, hostName: 7 }, "'hostName' must be a string."],
    ['an offer with a 65-character name', { ...OFFER, hostName: 'n'.repeat(65) }, "'hostName' must be 1 to 64 characters."],
    ['an accept without a guest name', { kind: 'accept', protocol: 'p', matchId: 'm' }, "'guestName' must be a string."],
    ['a commitment in upper-case hex', { kind: 'roll-commit', nonce: 0, seat: 'one', commitment: 'A'.repeat(64) }, "'commitment' must be 64 lower-case hex characters."],
    ['a short entropy', { kind: 'roll-reveal', nonce: 0, seat: 'two', entropy: 'a'.repeat(63) }, "'entropy' must be 64 lower-case hex characters."],
    ['a nonce past 2^53 - 1', { kind: 'roll-commit', nonce: 2 ** 53, seat: 'one', commitment: HEX }, "'nonce' must be a whole number from 0 to 9007199254740991."],
    ['a negative nonce', { kind: 'play', nonce: -1, seat: 'one', moves: [] }, "'nonce' must be a whole number from 0 to 9007199254740991."],
    ['a seat that is not one of the two', { kind: 'double', seat: 'Bottom' }, "'seat' must be 'one' or 'two'."],
    ['moves that are not a list', { kind: 'play', nonce: 1, seat: 'one', moves: {} }, "'moves' must be an array."],
    ['five moves', { kind: 'play', nonce: 1, seat: 'one', moves: Array(5).fill({ from: 1, to: 2, die: 1 }) }, 'A turn moves at most 4 checkers.'],
    ['a move that is not an object', { kind: 'play', nonce: 1, seat: 'one', moves: [3] }, 'A message must be an object.'],
    ['a move to point 26', { kind: 'play', nonce: 1, seat: 'one', moves: [{ from: 24, to: 26, die: 2 }] }, 'moves[0].to must be a point from 0 to 25.'],
    ['a die of 7', { kind: 'play', nonce: 1, seat: 'one', moves: [{ from: 1, to: 2, die: 1 }, { from: 8, to: 1, die: 7 }] }, 'moves[1].die must be a die face from 1 to 6.'],
    ['a cube reply checks its answer first', { kind: 'cube-reply', seat: 'x', answer: 'pass' }, "'answer' must be 'take' or 'drop'."],
    ['a resignation checks its points first', { kind: 'resign', seat: 'x', points: 4 }, "'points' must be one of 1, 2, 3."],
    ['a bye of 201 characters', { kind: 'bye', reason: 'r'.repeat(201) }, "'reason' must be 1 to 200 characters."],
  ])('refuses %s', (_what, value, text) => {
    expect(() => validatePeerMessage(value)).toThrow(new PeerProtocolError(text));
  });

  it('keeps exactly the listed keys', () => {
    expect(validatePeerMessage({ kind: 'play', nonce: 3, seat: 'two', moves: [], extra: 1 })).toEqual({ kind: 'play', nonce: 3, seat: 'two', moves: [] });
    expect(validatePeerMessage({ kind: 'play', nonce: 3, seat: 'two', moves: [{ from: 25, to: 0, die: 6, hit: true }] })).toEqual({
      kind: 'play',
      nonce: 3,
      seat: 'two',
      moves: [{ from: 25, to: 0, die: 6 }],
    });
    expect(validatePeerMessage({ ...OFFER, colour: 'red' })).toEqual(OFFER);
    expect(validatePeerMessage({ kind: 'resign', seat: 'one', points: 2 })).toEqual({ kind: 'resign', points: 2, seat: 'one' });
  });

  it('escapes and cuts a peer-chosen kind in the refusal text', () => {
    const kind = `x\n[INFO] forged\u202e${'k'.repeat(100)}`;
    const refusal = (() => {
      try {
        validatePeerMessage({ kind });
      } catch (error) {
        return (error as Error).message;
      }
    })();
    expect(refusal).toMatch(/^Unknown message kind 'x\\u000a\[INFO\] forged\\u202ek+…'\.$/);
    expect(refusal!.length).toBeLessThan(120);
  });
});

describe('framing', () => {
  it('writes one compact line that reads back the same', () => {
    const bye = { kind: 'bye', reason: 'two\nlines' } as const;
    const line = framePeerMessage(bye);
    expect(line).toBe('{"kind":"bye","reason":"two\\nlines"}');
    expect(unframePeerMessage(line)).toEqual(bye);
  });

  it('refuses a line that is not JSON, quoting only a bounded part of the complaint', () => {
    expect(() => unframePeerMessage('{"kind":')).toThrow(/^Not JSON: /);
    expect(() => unframePeerMessage(`x${'y'.repeat(5000)}`)).toThrow(/^Not JSON: .{0,200}…?$/s);
  });
});

describe('logText', () => {
  it('escapes control and direction characters and keeps surrogate pairs whole', () => {
    expect(logText('a\r\nb\u0000\u2066c')).toBe('a\\u000d\\u000ab\\u0000\\u2066c');
    expect(logText(`${'a'.repeat(9)}😀`, 10)).toBe(`${'a'.repeat(9)}…`);
    expect(logText('short', 10)).toBe('short');
  });
});

describe('PeerInbox', () => {
  const double = (seat: 'one' | 'two') => ({ kind: 'double', seat }) as const;

  it('hands held messages out one per wait, oldest first, and waits in order', async () => {
    const inbox = new PeerInbox();
    inbox.deliver(double('one'));
    inbox.deliver(double('two'));
    await expect(inbox.expect('double')).resolves.toEqual(double('one'));
    await expect(inbox.expect('double')).resolves.toEqual(double('two'));
    const first = inbox.expect('play', 'double');
    const second = inbox.expect('double');
    inbox.deliver(double('two'));
    inbox.deliver({ kind: 'double', seat: 'one' });
    await expect(first).resolves.toEqual(double('two'));
    await expect(second).resolves.toEqual(double('one'));
  });

  it('withdraws a wait, refuses an empty one, and fails every wait and later one', async () => {
    const inbox = new PeerInbox();
    const watch = inbox.watchFor('play');
    watch.cancel();
    await expect(watch.promise).rejects.toBeInstanceOf(PeerWaitCancelled);
    await expect(inbox.expect()).rejects.toThrow('Expecting nothing would wait for ever.');
    const pending = inbox.expect('cube-reply');
    inbox.deliver(double('one'));
    inbox.fail('the other player left: bye');
    await expect(pending).rejects.toThrow('the other player left: bye');
    await expect(inbox.expect('double')).rejects.toThrow('the other player left: bye');
  });

  it('holds only so many messages', () => {
    const inbox = new PeerInbox(2);
    expect([1, 2, 3].map(() => inbox.deliver(double('one')))).toEqual([true, true, false]);
  });
});
