// The peer dialog's state over the in-memory link: offering, the host's word on who connected,
// joining, cancelling and the name an account may offer.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type PeerDialogDeps, PeerDialogState, accountPlayerName } from './peerDialog.svelte';
import { type AgreedMatch, PeerSession } from '../peer/session';
import { MemoryCopy, MemoryNetwork } from '../peer/testing/memory_link';

const MATCH_ID = '6f1c2a9e-0b7d-4e43-9a51-2d8f3c4b5a60';

function dialogOn(copy: MemoryCopy, accountName: string | null = null) {
  const started: AgreedMatch[] = [];
  const deps: PeerDialogDeps = {
    newSession: (name, callbacks) => new PeerSession(name, callbacks, { link: copy, isMatchStored: async () => false }),
    readAccountName: async () => accountName,
    newMatchId: () => MATCH_ID,
    onStarted: (_session, match) => started.push(match),
  };
  return { dialog: new PeerDialogState(deps), started };
}

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('the peer dialog', () => {
  it('offers, shows who connected, and starts the match once the host lets them play', async () => {
    const network = new MemoryNetwork();
    const host = dialogOn(network.copy(), 'Ann');
    const guest = dialogOn(network.copy());
    await host.dialog.open();
    expect(host.dialog.name).toBe('Ann');
    host.dialog.format = 'match';
    host.dialog.matchLength = 7;

    const offering = host.dialog.offerMatch();
    expect(host.dialog).toMatchObject({ role: 'host', busy: true, offer: null });
    await vi.waitFor(() => expect(host.dialog.offer?.addresses).toHaveLength(1));

    guest.dialog.address = `  ${host.dialog.offer!.addresses[0]}  `;
    const joining = guest.dialog.joinMatch();
    await vi.waitFor(() => expect(host.dialog.knocking).toBe('127.0.0.1:50000'));
    expect(host.started).toEqual([]);
    host.dialog.admit(true);
    await Promise.all([offering, joining]);

    expect(host.started).toMatchObject([{ matchId: MATCH_ID, matchLength: 7, role: 'host', localName: 'Ann' }]);
    expect(guest.started).toMatchObject([{ matchId: MATCH_ID, matchLength: 7, role: 'guest', remoteName: 'Ann' }]);
    expect(host.dialog).toMatchObject({ role: 'none', busy: false, offer: null, error: null, knocking: null });
  });

  it('turns a connection away: both sides say why and nothing starts', async () => {
    const network = new MemoryNetwork();
    const host = dialogOn(network.copy());
    const guest = dialogOn(network.copy());
    const offering = host.dialog.offerMatch();
    await vi.waitFor(() => expect(host.dialog.offer).not.toBeNull());
    guest.dialog.address = host.dialog.offer!.addresses[0]!;
    const joining = guest.dialog.joinMatch();
    await vi.waitFor(() => expect(host.dialog.knocking).not.toBeNull());
    host.dialog.admit(false);
    await Promise.all([offering, joining]);
    expect(host.dialog.error).toBe('You turned away the connection from 127.0.0.1:50000.');
    expect(guest.dialog.error).toBe('the other player left: the host turned this connection away');
    expect([host.started, guest.started]).toEqual([[], []]);
    expect(host.dialog.role).toBe('none');
  });

  it('withdraws an offer nobody joined, back to its first state without an error', async () => {
    const copy = new MemoryNetwork().copy();
    const host = dialogOn(copy);
    host.dialog.format = 'money';
    const offering = host.dialog.offerMatch();
    await vi.waitFor(() => expect(host.dialog.offer).not.toBeNull());
    await host.dialog.cancel();
    await offering;
    expect(host.dialog).toMatchObject({ role: 'none', busy: false, offer: null, error: null });
    expect(copy.sent).toEqual([]);
    expect(copy.commands.at(-1)).toBe('peer_disconnect');
  });

  it('cancels while a connection waits for the host, and the guest hears that the host changed their mind', async () => {
    const network = new MemoryNetwork();
    const host = dialogOn(network.copy());
    const guest = dialogOn(network.copy());
    const offering = host.dialog.offerMatch();
    await vi.waitFor(() => expect(host.dialog.offer).not.toBeNull());
    guest.dialog.address = host.dialog.offer!.addresses[0]!;
    const joining = guest.dialog.joinMatch();
    await vi.waitFor(() => expect(host.dialog.knocking).not.toBeNull());
    await host.dialog.cancel();
    await Promise.all([offering, joining]);
    expect(host.dialog.error).toBeNull();
    expect(guest.dialog.error).toBe('the other player left: changed their mind');
  });

  it('shows a failed join as its message alone, and joins only with an address', async () => {
    const guest = dialogOn(new MemoryNetwork().copy());
    expect(guest.dialog.canJoin).toBe(false);
    guest.dialog.address = '   ';
    expect(guest.dialog.canJoin).toBe(false);
    guest.dialog.address = '10.0.0.9:47800';
    await guest.dialog.joinMatch();
    expect(guest.dialog.error).toBe('Nothing is offering a match at 10.0.0.9:47800.');
    expect(guest.dialog).toMatchObject({ role: 'none', busy: false });
  });

  it('keeps a name the user typed before the account answered', async () => {
    const { dialog } = dialogOn(new MemoryNetwork().copy(), 'Ann');
    dialog.name = 'Bea';
    await dialog.open();
    expect(dialog.name).toBe('Bea');
  });
});

describe('the name an account offers', () => {
  it.each([
    [{ sub: 's', name: ' Ann Lee ', email: 'ann@example.test' }, 'Ann Lee'],
    [{ sub: 's', name: 'ann@example.test', email: 'ann@example.test' }, null],
    [{ sub: 's', name: 'Korvane account', email: '' }, null],
    [{ sub: 's', name: '   ', email: '' }, null],
    [null, null],
    ['Ann', null],
    [{ sub: 's', name: 'x'.repeat(80), email: '' }, 'x'.repeat(64)],
  ])('%j gives %j', (identity, expected) => {
    expect(accountPlayerName(identity)).toBe(expected);
  });
});
