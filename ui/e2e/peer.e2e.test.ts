import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { holdDefaultPeerPort, STEP_DEADLINE_MS, startDisplay, startSession, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

// Two copies of the program, each in its own window with its own data, linked over loopback.
/** The default port, held as another program on the machine may hold it. */
let releasePort: (() => void) | undefined;
let display: Awaited<ReturnType<typeof startDisplay>>;
let host: Session;
let guest: Session;

async function startPeer(): Promise<Session> {
  const started = await startSession({ display: display.display });
  await recordPeerEvents(started);
  return started;
}

interface PeerEvent {
  event: string;
  payload: Record<string, unknown>;
}

const peerEvents = ['peer:connected', 'peer:message', 'peer:disconnected'];

/** Records the peer events the page receives, in order. */
async function recordPeerEvents(session: Session): Promise<void> {
  await session.driver.executeScript(
    `window.__peerEvents = [];
     for (const event of arguments[0]) {
       window.__KR_HOST__.listen(event, (payload) => window.__peerEvents.push({ event, payload }));
     }`,
    peerEvents,
  );
}

/** The next recorded peer event, waiting for it to arrive. */
async function nextPeerEvent(session: Session): Promise<PeerEvent> {
  const event = await session.driver.wait(
    async () => (await session.driver.executeScript('return window.__peerEvents.shift() ?? false')) as PeerEvent | false,
    STEP_DEADLINE_MS,
    'the next peer event',
  );
  if (!event) throw new Error('no peer event arrived');
  return event;
}

beforeAll(async () => {
  display = await startDisplay();
  releasePort = await holdDefaultPeerPort();
});

beforeEach(async () => {
  [host, guest] = await Promise.all([sessionForNextTest(host, startPeer), sessionForNextTest(guest, startPeer)]);
});

afterAll(async () => {
  releasePort?.();
  await Promise.all([host?.stop(), guest?.stop()]);
  display?.stop();
});

describe('the peer link between two running copies', () => {
  it('connects, carries a line each way and reports the end on both sides', async () => {
    const offered = await host.call('peer_host', { port: 0 });
    expect(offered.err).toBeUndefined();
    const offer = offered.ok as { port: number; addresses: string[] };
    expect(offer.addresses.at(-1)).toBe(`127.0.0.1:${offer.port}`);
    expect((await host.call('peer_send', { line: 'too early' })).err).toBe('the other player has not connected yet');

    expect(await guest.call('peer_join', { address: `127.0.0.1:${offer.port}` })).toEqual({ ok: null });
    expect(await nextPeerEvent(guest)).toEqual({
      event: 'peer:connected',
      payload: { address: `127.0.0.1:${offer.port}`, hosting: false },
    });
    const connected = await nextPeerEvent(host);
    expect(connected.event).toBe('peer:connected');
    expect(connected.payload.hosting).toBe(true);

    expect(await host.call('peer_send', { line: '{"kind":"hello","text":"é <b>"}' })).toEqual({ ok: null });
    expect(await nextPeerEvent(guest)).toEqual({ event: 'peer:message', payload: { line: '{"kind":"hello","text":"é <b>"}' } });
    expect(await guest.call('peer_send', { line: 'and back' })).toEqual({ ok: null });
    expect(await nextPeerEvent(host)).toEqual({ event: 'peer:message', payload: { line: 'and back' } });

    expect(await guest.call('peer_disconnect')).toEqual({ ok: null });
    expect(await nextPeerEvent(guest)).toEqual({ event: 'peer:disconnected', payload: { reason: 'you left the game' } });
    expect(await nextPeerEvent(host)).toEqual({
      event: 'peer:disconnected',
      payload: { reason: 'the other player closed the connection' },
    });
  });
});
