/**
 * The analysis views' test page: mounts the evaluation pane, the charts and the statistics over
 * the program's page, with the engine list the core gives, and exposes `window.__krViews` so
 * that tests set what they show.
 */
import { mount } from 'svelte';
import { listEngines } from '../../analysis';
import Harness from './Harness.svelte';
import { type ViewsApi, state, views } from './state.svelte';

declare global {
  interface Window {
    __krViews?: ViewsApi;
  }
}

const host = document.createElement('div');
host.id = 'kr-views-page';
document.body.replaceChildren(host);
mount(Harness, { target: host });
listEngines().then(
  (engines) => (state.engines = engines),
  (error: unknown) => (state.enginesError = error instanceof Error ? error.message : String(error)),
);
window.__krViews = views;
