// Two copies of the program agree on a peer match and roll commit-and-reveal dice over the
// real link. The interface's peer modules are bundled here and loaded into each window, where
// they talk to their own core through the page's bridge and events.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startDisplay, startSession, STEP_DEADLINE_MS, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';
import { inPage, loadPeerModules, peerBundle } from './peerPage';

const ROLLS = 10;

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
  const script = peerBundle();
  startPeer = async () => {
    const started = await startSession({ display: display.display });
    await loadPeerModules(started, await script);
    return started;
  };
  [host, guest] = await Promise.all([startPeer(), startPeer()]);
});

beforeEach(async () => {
  host = await sessionForNextTest(host, startPeer);
  guest = await sessionForNextTest(guest, startPeer);
});

afterAll(async () => {
  await Promise.all([host?.stop(), guest?.stop()]);
  display?.stop();
});

describe('a peer match between two running copies', () => {
  it('agrees, rolls the same provable dice on both sides, passes a play and ends with a bye', async () => {
    const offer = await inPage<{ port: number; addresses: string[] }>(host, `${NEW_SESSION} return window.peer.offer();`, 'Ann');
    const matchId = await inPage<string>(
      host,
      `const id = crypto.randomUUID();
       window.agreeing = window.peer.awaitGuest(id, 3);
       window.agreeing.catch(() => {});
       return id;`,
    );
    const guestMatch = await inPage<Record<string, unknown>>(guest, `${NEW_SESSION} return window.peer.join(args[1]);`, 'Bob', `127.0.0.1:${offer.port}`);
    const hostMatch = await inPage<Record<string, unknown>>(host, 'return window.agreeing;');
    expect(hostMatch).toMatchObject({ matchId, matchLength: 3, localSeat: 'one', remoteName: 'Bob', role: 'host', localSide: 'bottom' });
    expect(guestMatch).toMatchObject({ matchId, matchLength: 3, localSeat: 'two', remoteName: 'Ann', role: 'guest', localSide: 'top' });

    for (let nonce = 0; nonce < ROLLS; nonce++) {
      const [roller, watcher] = nonce % 2 === 0 ? [host, guest] : [guest, host];
      await inPage(watcher, 'window.watching = window.peer.rolls.observe(args[0]); window.watching.catch(() => {});', nonce);
      const rolled = await inPage<number[]>(roller, 'return window.peer.rolls.roll(args[0]);', nonce);
      const observed = await inPage<number[]>(watcher, 'return window.watching;');
      expect(rolled).toHaveLength(2);
      expect(observed).toEqual(rolled);
    }

    const record = (session: Session) =>
      inPage<{ transcript: { rolls: unknown[] }; ok: boolean }>(
        session,
        'const transcript = window.peer.rolls.transcript(); return { transcript, ok: (await KrPeer.verifyTranscript(transcript)).ok };',
      );
    const hostRecord = await record(host);
    const guestRecord = await record(guest);
    expect(hostRecord.ok).toBe(true);
    expect(guestRecord).toEqual(hostRecord);
    expect(hostRecord.transcript.rolls).toHaveLength(ROLLS);

    await inPage(guest, "window.played = window.peer.inbox.expect('play'); window.played.catch(() => {});");
    await inPage(host, "await window.peer.send({ kind: 'play', nonce: args[0], seat: 'one', moves: [{ from: 13, to: 7, die: 6 }] });", ROLLS - 1);
    expect(await inPage(guest, 'return window.played;')).toEqual({ kind: 'play', nonce: ROLLS - 1, seat: 'one', moves: [{ from: 13, to: 7, die: 6 }] });

    await inPage(guest, "await window.peer.leave('changed their mind');");
    await host.driver.wait(async () => (await host.driver.executeScript('return window.peerEnded.length > 0')) === true, STEP_DEADLINE_MS, 'the end of the link');
    expect(await host.driver.executeScript('return window.peerEnded')).toEqual(['the other player left: changed their mind']);
    expect(await guest.driver.executeScript('return window.peerEnded')).toEqual(['changed their mind']);
  });
});
