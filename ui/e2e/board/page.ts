/**
 * The board's test page: mounts a board over the program's page and exposes
 * `window.__krBoard` so that tests set what it shows and read what it reported. In `play`
 * the page wires the board to move entry the way a game screen does.
 */
import { mount } from 'svelte';
import Harness from './Harness.svelte';
import { type HarnessApi, harness } from './state.svelte';

declare global {
  interface Window {
    __krBoard?: HarnessApi;
  }
}

const host = document.createElement('div');
host.id = 'kr-board-page';
document.body.replaceChildren(host);
mount(Harness, { target: host });
window.__krBoard = harness;
