/**
 * The peer dialog's test page: mounts the dialog (and, when asked, a dice record panel) over the
 * program's page, and exposes `window.__krPeerPage` for what the test reads and sets.
 */
import { mount } from 'svelte';
import Harness from './Harness.svelte';
import { type PeerPageApi, peerPage } from './state.svelte';

declare global {
  interface Window {
    __krPeerPage?: PeerPageApi;
  }
}

const host = document.createElement('div');
document.body.replaceChildren(host);
mount(Harness, { target: host });
window.__krPeerPage = peerPage;
