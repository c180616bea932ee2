// Two PeerSessions over the in-memory link: agreement, mismatches, early and unreadable
// messages, the dice exchange and the ways a match ends.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HOLD_AHEAD } from './coordinator';
import type { PeerMessage } from './messages';
import { type AgreedMatch, MAX_REFUSED_LINES, PeerSession } from './session';
import { MemoryCopy, MemoryNetwork } from './testing/memory_link';
import { verifyTranscript } from './transcript';

const MATCH_ID = '6f1c2a9e-0b7d-4e43-9a51-2d8f3c4b5a60';

interface Side {
  session: PeerSession;
  copy: MemoryCopy;
  ended: string[];
  refused: string[];
}

function side(network: MemoryNetwork, name: string, stored: string[] = []): Side {
  const copy = network.copy();
  const ended: string[] = [];
  const refused: string[] = [];
  const session = new PeerSession(
    name,
    { onEnded: (reason) => ended.push(reason), onRefused: (text) => refused.push(text) },
    { link: copy, isMatchStored: async (id) => stored.includes(id) },
  );
  return { session, copy, ended, refused };
}

async function agreedPair(options: { stored?: string[]; matchLength?: number } = {}) {
  const network = new MemoryNetwork();
  const host = side(network, '  Ann  ');
  const guest = side(network, '', options.stored);
  const offer = await host.session.offer();
  const [hostMatch, guestMatch] = await Promise.all([
    host.session.awaitGuest(MATCH_ID, options.matchLength ?? 5),
    guest.session.join(offer.addresses[0]!),
  ]);
  return { network, host, guest, hostMatch, guestMatch };
}

const kinds = (lines: readonly string[]): string[] =>
  lines.map((line) => {
    const m = JSON.parse(line) as PeerMessage;
    return 'seat' in m ? `${m.kind}:${m.seat}` : m.kind;
  });

/** Rewrites the first outgoing message of a kind. */
function rewriteFirst(copy: MemoryCopy, kind: string, change: (m: Record<string, unknown>) => Record<string, unknown> | null): void {
  let done = false;
  copy.tamper = (line) => {
    const message = JSON.parse(line) as Record<string, unknown>;
    if (done || message.kind !== kind) return line;
    done = true;
    const changed = change(message);
    return changed === null ? null : JSON.stringify(changed);
  };
}

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('agreeing on a match', () => {
  it('seats the host as one and the guest as two, with trimmed or default names', async () => {
    const { host, guest, hostMatch, guestMatch } = await agreedPair({ matchLength: 7 });
    expect(hostMatch).toEqual<AgreedMatch>({
      matchId: MATCH_ID,
      matchLength: 7,
      localSeat: 'one',
      remoteName: 'A player',
      role: 'host',
      localSide: 'bottom',
      localName: 'Ann',
    });
    expect(guestMatch).toEqual<AgreedMatch>({
      matchId: MATCH_ID,
      matchLength: 7,
      localSeat: 'two',
      remoteName: 'Ann',
      role: 'guest',
      localSide: 'top',
      localName: 'A player',
    });
    expect(kinds(host.copy.sent)).toEqual(['offer']);
    expect(JSON.parse(host.copy.sent[0]!)).toEqual({
      kind: 'offer',
      protocol: 'korvane.peer.v1',
      matchId: MATCH_ID,
      matchLength: 7,
      hostName: 'Ann',
      hostSeat: 'one',
    });
    expect(JSON.parse(guest.copy.sent[0]!)).toEqual({ kind: 'accept', protocol: 'korvane.peer.v1', matchId: MATCH_ID, guestName: 'A player' });
    expect(host.session.match).toEqual(hostMatch);
    expect([host.session.ended, guest.session.ended]).toEqual([null, null]);
  });

  it('has no dice before agreement', () => {
    const { session } = side(new MemoryNetwork(), 'x');
    expect(() => session.rolls).toThrow('There is no match agreed yet, so there are no dice.');
  });

  it('is not thrown off by the end of a link an earlier session left behind', async () => {
    const network = new MemoryNetwork();
    const host = side(network, 'Ann');
    await host.copy.call('peer_host', { port: null }); // a stale offer: replacing it reports its end
    const offer = await host.session.offer();
    expect(host.session.ended).toBeNull();
    const guest = side(network, 'Bob');
    await Promise.all([host.session.awaitGuest(MATCH_ID, 1), guest.session.join(offer.addresses[0]!)]);
    expect(host.session.match?.remoteName).toBe('Bob');
  });

  it.each([
    [
      'a guest of another version',
      'guest',
      'accept',
      { protocol: 'korvane.peer.v2' },
      'They are running a different version of peer play (korvane.peer.v2, this is korvane.peer.v1).',
      'we are running different versions of peer play',
    ],
    ['a guest answering another match', 'guest', 'accept', { matchId: 'other-1' }, 'They accepted a different match (other-1).', 'we are not talking about the same match'],
  ])('fails the offer for %s and says bye', async (_what, _cheater, kind, change, hostError, bye) => {
    const network = new MemoryNetwork();
    const host = side(network, 'Ann');
    const guest = side(network, 'Bob');
    rewriteFirst(guest.copy, kind, (m) => ({ ...m, ...change }));
    const offer = await host.session.offer();
    const hosting = host.session.awaitGuest(MATCH_ID, 3);
    hosting.catch(() => undefined);
    await guest.session.join(offer.addresses[0]!);
    await expect(hosting).rejects.toThrow(hostError);
    await vi.waitFor(() => expect(guest.session.ended).toBe(`the other player left: ${bye}`));
    expect(host.ended).toEqual([bye]);
    expect(kinds(host.copy.sent)).toEqual(['offer', 'bye']);
    expect(host.copy.commands.at(-1)).toBe('peer_disconnect');
  });

  it('fails the join when the host runs another version', async () => {
    const network = new MemoryNetwork();
    const host = side(network, 'Ann');
    const guest = side(network, 'Bob');
    rewriteFirst(host.copy, 'offer', (m) => ({ ...m, protocol: 'korvane.peer.v0' }));
    const offer = await host.session.offer();
    const hosting = host.session.awaitGuest(MATCH_ID, 3);
    hosting.catch(() => undefined);
    await expect(guest.session.join(offer.addresses[0]!)).rejects.toThrow(
      'They are running a different version of peer play (korvane.peer.v0, this is korvane.peer.v1).',
    );
    await expect(hosting).rejects.toThrow('the other player left: we are running different versions of peer play');
  });

  it('refuses, as guest, a match id that is already stored here', async () => {
    const network = new MemoryNetwork();
    const host = side(network, 'Ann');
    const guest = side(network, 'Bob', [MATCH_ID]);
    const offer = await host.session.offer();
    const hosting = host.session.awaitGuest(MATCH_ID, 3);
    hosting.catch(() => undefined);
    await expect(guest.session.join(offer.addresses[0]!)).rejects.toThrow(`They offered match ${MATCH_ID}, which is already stored here`);
    await expect(hosting).rejects.toThrow('the other player left: that match is already stored on the other machine');
    expect(kinds(guest.copy.sent)).toEqual(['bye']);
  });

  it('asks the host about the address that connected before offering it anything', async () => {
    for (const admitted of [true, false]) {
      const network = new MemoryNetwork();
      const host = side(network, 'Ann');
      const guest = side(network, 'Bob');
      const offer = await host.session.offer();
      const asked: string[] = [];
      const hosting = host.session.awaitGuest(MATCH_ID, 3, async (address) => {
        asked.push(address);
        expect(host.copy.sent).toEqual([]);
        return admitted;
      });
      hosting.catch(() => undefined);
      const joining = guest.session.join(offer.addresses[0]!);
      joining.catch(() => undefined);
      if (admitted) {
        await expect(hosting).resolves.toMatchObject({ remoteName: 'Bob' });
        await expect(joining).resolves.toMatchObject({ remoteName: 'Ann' });
      } else {
        await expect(hosting).rejects.toThrow(/^You turned away the connection from .+\.$/);
        await expect(joining).rejects.toThrow('the other player left: the host turned this connection away');
        expect(kinds(host.copy.sent)).toEqual(['bye']);
      }
      expect(asked).toHaveLength(1);
    }
  });

  it('withdraws an offer nobody joined without trying to say bye', async () => {
    const host = side(new MemoryNetwork(), 'Ann');
    await host.session.offer();
    const waiting = host.session.awaitGuest(MATCH_ID, 1);
    waiting.catch(() => undefined);
    await host.session.leave('changed their mind');
    await expect(waiting).rejects.toThrow('changed their mind');
    expect(host.ended).toEqual(['changed their mind']);
    expect(host.copy.commands).toEqual(['peer_host', 'peer_disconnect']);
    expect(console.error).not.toHaveBeenCalled();
  });

  it('fails a join to an address where nothing is offered, and stops listening', async () => {
    const guest = side(new MemoryNetwork(), 'Bob');
    await expect(guest.session.join('127.0.0.1:1')).rejects.toBe('Nothing is offering a match at 127.0.0.1:1.');
    expect(guest.ended).toEqual(['Nothing is offering a match at 127.0.0.1:1.']);
    guest.copy.receive('not a message');
    await guest.copy.delivered();
    expect(guest.refused).toEqual([]);
  });
});

describe('messages during a match', () => {
  it('hands play messages to waits made before or after they arrive', async () => {
    const { host, guest } = await agreedPair();
    const waiting = guest.session.inbox.expect('play');
    await host.session.send({ kind: 'play', nonce: 0, seat: 'one', moves: [{ from: 8, to: 5, die: 3 }] });
    await host.session.send({ kind: 'double', seat: 'one' });
    await expect(waiting).resolves.toEqual({ kind: 'play', nonce: 0, seat: 'one', moves: [{ from: 8, to: 5, die: 3 }] });
    await vi.waitFor(() => expect(guest.session.inbox.expect('double')).resolves.toEqual({ kind: 'double', seat: 'one' }));
  });

  it('refuses unreadable lines, keeps the link for a few, then leaves', async () => {
    const { host, guest } = await agreedPair();
    const forged = '{"kind":"chat\\n[ERROR][korvane] forged"}';
    for (let i = 1; i < MAX_REFUSED_LINES; i++) guest.copy.receive(i === 1 ? forged : 'not json');
    await vi.waitFor(() => expect(guest.refused).toHaveLength(MAX_REFUSED_LINES - 1));
    expect(guest.refused[0]).toBe("Unknown message kind 'chat\\u000a[ERROR][korvane] forged'.");
    expect(guest.session.ended).toBeNull();
    const warned = vi.mocked(console.warn).mock.calls.map((call) => call.join(' '));
    expect(warned).toContain("[kr] refused a line from the other player: Unknown message kind 'chat\\u000a[ERROR][korvane] forged'.");
    expect(warned.every((line) => !line.includes('\n'))).toBe(true);
    guest.copy.receive('[]');
    await vi.waitFor(() => expect(host.session.ended).toBe('the other player left: the other player kept sending messages we could not read'));
    expect(guest.ended).toEqual(['the other player kept sending messages we could not read']);
  });

  it('leaves a peer that floods messages nobody waits for', async () => {
    const { host, guest } = await agreedPair();
    for (let i = 0; i < 40; i++) guest.copy.receive('{"kind":"double","seat":"one"}');
    await vi.waitFor(() => expect(guest.session.ended).toBe('the other player sent more messages than this game can hold'));
    await vi.waitFor(() => expect(host.session.ended).toMatch(/^the other player left: /));
  });

  it.each([
    ['a bye', '{"kind":"bye","reason":"dinner\\u202e"}', 'the other player left: dinner\\u202e'],
    ['a resignation', '{"kind":"resign","seat":"one","points":2}', 'the other player resigned, which this version cannot record as a result'],
  ])('ends the match on %s from the other side', async (_what, line, reason) => {
    const { guest } = await agreedPair();
    const waiting = guest.session.inbox.expect('play');
    guest.copy.receive(line);
    await expect(waiting).rejects.toThrow(reason);
    expect(guest.ended).toEqual([reason]);
  });

  it('ends on the core reporting the link closed, and tells every end listener once', async () => {
    const { host, guest } = await agreedPair();
    const heard: string[] = [];
    guest.session.whenEnded((reason) => heard.push(`a:${reason}`));
    guest.session.whenEnded(() => {
      throw new Error('listener bug');
    });
    host.copy.drop('the connection failed: reset');
    await vi.waitFor(() => expect(guest.session.ended).toBe('the other player closed the connection'));
    guest.session.end('again');
    guest.session.whenEnded((reason) => heard.push(`b:${reason}`));
    expect(heard).toEqual(['a:the other player closed the connection', 'b:the other player closed the connection']);
    expect(console.error).toHaveBeenCalledWith('[kr]', 'a listener failed while being told the peer link ended', expect.any(Error));
    expect(host.session.ended).toBe('the connection failed: reset');
  });

  it('ends the session when a send fails, and sends nothing afterwards', async () => {
    const { host } = await agreedPair();
    host.copy.sendFailure = 'cannot reach the other player: Broken pipe';
    await host.session.send({ kind: 'double', seat: 'one' });
    expect(host.session.ended).toBe('cannot reach the other player: Broken pipe');
    host.copy.sendFailure = null;
    await host.session.send({ kind: 'double', seat: 'one' });
    expect(kinds(host.copy.sent)).toEqual(['offer']);
  });
});

describe('the dice exchange', () => {
  it('commits both sides before either reveals and gives both sides the same dice', async () => {
    const { network, host, guest } = await agreedPair();
    const before = network.wire.length;
    const [rolled, observed] = await Promise.all([host.session.rolls.roll(0), guest.session.rolls.observe(0)]);
    expect(rolled).toEqual(observed);
    // The two reveals cross on the wire; each is sent only once its side holds both commitments.
    expect(kinds(network.wire.slice(before, before + 2))).toEqual(['roll-commit:one', 'roll-commit:two']);
    expect(kinds(network.wire.slice(before + 2)).sort()).toEqual(['roll-reveal:one', 'roll-reveal:two']);
  });

  it('works whichever side asks first, for rolls made by either seat', async () => {
    const { network, host, guest } = await agreedPair();
    for (let nonce = 0; nonce < 12; nonce++) {
      const [roller, watcher] = nonce % 3 === 0 ? [guest, host] : [host, guest];
      const rolled = roller.session.rolls.roll(nonce);
      // The observer is late: the roller's commitment is on the wire before it asks.
      if (nonce % 2) await vi.waitFor(() => expect(network.wire.some((line) => line.includes('"roll-commit"') && line.includes(`"nonce":${nonce},`))).toBe(true));
      const [a, b] = await Promise.all([rolled, watcher.session.rolls.observe(nonce)]);
      expect(a).toEqual(b);
    }
    const transcript = host.session.rolls.transcript();
    expect(transcript).toEqual(guest.session.rolls.transcript());
    expect(transcript.rolls).toHaveLength(12);
    expect((await verifyTranscript(transcript)).ok).toBe(true);
    await expect(host.session.rolls.roll(3)).rejects.toThrow('Roll 3 has already been asked for.');
  });

  it('ends the match when a reveal does not open its commitment', async () => {
    const { host, guest } = await agreedPair();
    rewriteFirst(host.copy, 'roll-reveal', (m) => {
      const entropy = m.entropy as string;
      return { ...m, entropy: (entropy[0] === '0' ? '1' : '0') + entropy.slice(1) };
    });
    const text = 'Seat one opened roll 0 with entropy that does not match their commitment.';
    const observed = guest.session.rolls.observe(0);
    const rolled = host.session.rolls.roll(0);
    await expect(observed).rejects.toThrow(text);
    await rolled; // the host saw an honest reveal
    await vi.waitFor(() => expect(host.session.ended).toBe(`the other player left: ${text}`));
    expect(guest.ended).toEqual([text]);
    await expect(guest.session.rolls.observe(1)).rejects.toThrow(text);
    expect(vi.mocked(console.error).mock.calls.some((call) => call[1] === 'the dice exchange with the other player failed')).toBe(true);
  });

  it('finishes a roll whose reveal came just before the other side left', async () => {
    const { host, guest } = await agreedPair();
    guest.copy.tamper = (line) => {
      if (line.includes('roll-reveal')) queueMicrotask(() => host.copy.receive('{"kind":"bye","reason":"gone"}'));
      return line;
    };
    const [rolled] = await Promise.all([host.session.rolls.roll(0), guest.session.rolls.observe(0)]);
    await vi.waitFor(() => expect(host.session.ended).toBe('the other player left: gone'));
    expect(host.session.rolls.transcript().rolls.map((roll) => roll.dice)).toEqual([rolled]);
  });

  it('ends with the goodbye read while a roll waits, not with the send the gone link then fails', async () => {
    const { host } = await agreedPair();
    const rolling = host.session.rolls.roll(0).catch(() => undefined);
    host.copy.receive('{"kind":"bye","reason":"their window stopped working"}');
    host.copy.sendFailure = 'there is no player connected';
    await host.session.send({ kind: 'double', seat: 'one' });
    await rolling;
    expect(host.session.ended).toBe('the other player left: their window stopped working');
  });

  it('records a roll abandoned after the other side sealed it', async () => {
    const { host, guest } = await agreedPair();
    rewriteFirst(host.copy, 'roll-reveal', () => null); // the host never opens its contribution
    const rolled = host.session.rolls.roll(0);
    const observed = guest.session.rolls.observe(0);
    observed.catch(() => undefined);
    await expect(rolled).resolves.toHaveLength(2);
    await host.session.leave('changed their mind');
    await expect(observed).rejects.toThrow('the other player left: changed their mind');
    const transcript = guest.session.rolls.transcript();
    expect(transcript.rolls).toEqual([]);
    expect(Object.keys(transcript.unfinished!.commitments)).toEqual(['one', 'two']);
    expect(Object.keys(transcript.unfinished!.entropy)).toEqual(['two']);
    expect((await verifyTranscript(transcript)).abandonedBy).toEqual(['one']);
  });

  it.each([
    ['a seat that is not theirs', (c: string) => `{"kind":"roll-commit","nonce":0,"seat":"two","commitment":"${c}"}`, 'Roll 0: expected seat one, got two.'],
    [
      'a roll far ahead of the match',
      (c: string) => `{"kind":"roll-commit","nonce":${HOLD_AHEAD},"seat":"one","commitment":"${c}"}`,
      `Roll ${HOLD_AHEAD}: the other player is rolling too far ahead of this match (next roll here is 0).`,
    ],
  ])('leaves a peer that sends dice for %s', async (_what, line, text) => {
    const { host, guest } = await agreedPair();
    guest.copy.receive(line('c'.repeat(64)));
    await vi.waitFor(() => expect(guest.session.ended).toBe(text));
    await vi.waitFor(() => expect(host.session.ended).toBe(`the other player left: ${text}`));
  });
});

describe('a match id the store cannot keep as given', () => {
  it.each([
    ['letters, digits and "-" but no UUID', 'peer-match-7'],
    ['a UUID in capitals', MATCH_ID.toUpperCase()],
    ['a UUID without its hyphens', MATCH_ID.replaceAll('-', '')],
  ])('is refused by the guest, with a bye, before anything is looked up or stored: %s', async (_what, matchId) => {
    const network = new MemoryNetwork();
    const host = side(network, 'Ann');
    const guest = side(network, 'Bob');
    const lookedUp: string[] = [];
    const guestSession = new PeerSession(
      'Bob',
      { onEnded: (reason) => guest.ended.push(reason), onRefused: (text) => guest.refused.push(text) },
      { link: guest.copy, isMatchStored: async (id) => (lookedUp.push(id), false) },
    );
    const offer = await host.session.offer();
    const hosting = host.session.awaitGuest(matchId, 3);
    hosting.catch(() => undefined);
    await expect(guestSession.join(offer.addresses[0]!)).rejects.toThrow(
      `They offered match ${matchId}, which this version cannot store: a match here is kept under a UUID. Ask them to offer the match again from an up-to-date copy.`,
    );
    await expect(hosting).rejects.toThrow('the other player left: this version keeps a match only under a UUID');
    expect(lookedUp).toEqual([]);
    expect(kinds(guest.copy.sent)).toEqual(['bye']);
    expect(guestSession.match).toBeNull();
  });
});

describe('a peer flooding the link', () => {
  const double = JSON.stringify({ kind: 'double', seat: 'two' });
  it.each([
    ['100,000 double lines', Array<string>(100_000).fill(double), 'the other player sent more messages than this game can hold', 0],
    ['2,000 junk lines', Array<string>(2_000).fill('junk'), 'the other player kept sending messages we could not read', MAX_REFUSED_LINES],
  ])('gets one bye for %s, and the lines after it are dropped unread', async (_what, lines, reason, refusals) => {
    const { host, guest } = await agreedPair();
    const parse = vi.spyOn(JSON, 'parse');
    await host.copy.flood(lines);
    await vi.waitFor(() => expect(host.session.ended).toBe(reason));
    // Only the lines read before this side began to leave were parsed: a few dozen at most.
    expect(parse.mock.calls.length).toBeLessThan(100);
    expect(host.refused).toHaveLength(refusals);
    expect(kinds(host.copy.sent).filter((kind) => kind === 'bye')).toHaveLength(1);
    await vi.waitFor(() => expect(guest.session.ended).toBe(`the other player left: ${reason}`));
    expect(host.copy.commands.filter((command) => command === 'peer_disconnect')).toHaveLength(1);
  });

  it('leaves once however many reasons to leave pile up while its bye is on its way', async () => {
    const { host, guest } = await agreedPair();
    await Promise.all([host.session.leave('changed their mind'), host.session.leave('again'), host.session.leave('and again')]);
    expect(kinds(host.copy.sent)).toEqual(['offer', 'bye']);
    expect(host.ended).toEqual(['changed their mind']);
    await vi.waitFor(() => expect(guest.session.ended).toBe('the other player left: changed their mind'));
  });
});
