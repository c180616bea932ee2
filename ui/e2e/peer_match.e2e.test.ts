// Two copies of the program agree on a peer match and roll commit-and-reveal dice over the
// real link. The interface's peer modules are bundled here and loaded into each window, where
// they talk to their own core through the page's bridge and events.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { holdDefaultPeerPort, inPage, startDisplay, startSession, STEP_DEADLINE_MS, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';
import { loadPeerModules, peerBundle } from './peerPage';

const ROLLS = 10;

/** The default port, held as another program on the machine may hold it. */
let releasePort: (() => void) | undefined;
let display: Awaited<ReturnType<typeof startDisplay>>;
let host: Session;
let guest: Session;
let startPeer: () => Promise<Session>;

/** A PeerSession in the page, kept as `window.peer`; the host's offer asks the system for a free port. */
const NEW_SESSION = `
  const ended = (window.peerEnded = []);
  const link = {
    call: (command, a) => KrPeer.hostPeerLink.call(command, command === 'peer_host' ? { port: 0 } : a),
    listen: (events) => KrPeer.hostPeerLink.listen(events),
  };
  window.peer = new KrPeer.PeerSession(args[0], { onEnded: (r) => ended.push(r), onRefused: () => {} }, { link });
`;

beforeAll(async () => {
  display = await startDisplay();
  releasePort = await holdDefaultPeerPort();
  const script = peerBundle();
  startPeer = async () => {
    const started = await startSession({ display: display.display });
    await loadPeerModules(started, await script);
    return started;
  };
});

beforeEach(async () => {
  [host, guest] = await Promise.all([sessionForNextTest(host, startPeer), sessionForNextTest(guest, startPeer)]);
});

afterAll(async () => {
  releasePort?.();
  await Promise.all([host?.stop(), guest?.stop()]);
  display?.stop();
});

describe('a peer match between two running copies', () => {
  it('agrees, rolls the same provable dice on both sides, passes a play and ends with a bye', async () => {
    const offer = await inPage<{ port: number; addresses: string[] }>(host, "the host's offer", `${NEW_SESSION} return window.peer.offer();`, ['Ann']);
    const matchId = await inPage<string>(
      host,
      'the wait for a guest',
      `const id = crypto.randomUUID();
       window.agreeing = window.peer.awaitGuest(id, 3);
       window.agreeing.catch(() => {});
       return id;`,
    );
    const guestMatch = await inPage<Record<string, unknown>>(guest, 'the agreement on the guest', `${NEW_SESSION} return window.peer.join(args[1]);`, ['Bob', `127.0.0.1:${offer.port}`]);
    const hostMatch = await inPage<Record<string, unknown>>(host, 'the agreement on the host', 'return window.agreeing;');
    expect(hostMatch).toMatchObject({ matchId, matchLength: 3, localSeat: 'one', remoteName: 'Bob', role: 'host', localSide: 'bottom' });
    expect(guestMatch).toMatchObject({ matchId, matchLength: 3, localSeat: 'two', remoteName: 'Ann', role: 'guest', localSide: 'top' });

    for (let nonce = 0; nonce < ROLLS; nonce++) {
      const [roller, watcher] = nonce % 2 === 0 ? [host, guest] : [guest, host];
      await inPage(watcher, `the watch on roll ${nonce}`, 'window.watching = window.peer.rolls.observe(args[0]); window.watching.catch(() => {});', [nonce]);
      const rolled = await inPage<number[]>(roller, `the dice of roll ${nonce} on the side that rolls`, 'return window.peer.rolls.roll(args[0]);', [nonce]);
      const observed = await inPage<number[]>(watcher, `the dice of roll ${nonce} on the side that watches`, 'return window.watching;');
      expect(rolled).toHaveLength(2);
      expect(observed).toEqual(rolled);
    }

    const record = (session: Session) =>
      inPage<{ transcript: { rolls: unknown[] }; ok: boolean }>(
        session,
        'the dice record and its check',
        'const transcript = window.peer.rolls.transcript(); return { transcript, ok: (await KrPeer.verifyTranscript(transcript)).ok };',
      );
    const hostRecord = await record(host);
    const guestRecord = await record(guest);
    expect(hostRecord.ok).toBe(true);
    expect(guestRecord).toEqual(hostRecord);
    expect(hostRecord.transcript.rolls).toHaveLength(ROLLS);

    await inPage(guest, 'the wait for a play', "window.played = window.peer.inbox.expect('play'); window.played.catch(() => {});");
    await inPage(host, 'the play sent', "await window.peer.send({ kind: 'play', nonce: args[0], seat: 'one', moves: [{ from: 13, to: 7, die: 6 }] });", [ROLLS - 1]);
    expect(await inPage(guest, 'the play on the guest', 'return window.played;')).toEqual({ kind: 'play', nonce: ROLLS - 1, seat: 'one', moves: [{ from: 13, to: 7, die: 6 }] });

    await inPage(guest, "the guest's bye", "await window.peer.leave('changed their mind');");
    await host.driver.wait(async () => (await host.driver.executeScript('return window.peerEnded.length > 0')) === true, STEP_DEADLINE_MS, 'the end of the link');
    expect(await host.driver.executeScript('return window.peerEnded')).toEqual(['the other player left: changed their mind']);
    expect(await guest.driver.executeScript('return window.peerEnded')).toEqual(['changed their mind']);
  });
});
