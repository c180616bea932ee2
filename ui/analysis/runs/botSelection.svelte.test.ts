// @vitest-environment happy-dom
import { flushSync } from 'svelte';
import { expect, it } from 'vitest';
import { BotSelection } from './controller.svelte';

/** Lets the loads and the effects they wake run for a while. */
async function settle(): Promise<void> {
  for (let round = 0; round < 50; round++) {
    await Promise.resolve();
    flushSync();
  }
}

it('a panel shown again over an empty bot list asks for the bots once more, not over and over', async () => {
  let asked = 0;
  const selection = new BotSelection(async () => {
    asked += 1;
    return [];
  });
  const engines = [{ id: 'a', name: 'A' }];
  // Each panel asks for the bots from an effect when it is shown.
  const showPanel = () =>
    $effect.root(() => {
      $effect(() => {
        void selection.ensureLoaded(engines);
      });
    });
  const first = showPanel();
  await settle();
  first();
  const second = showPanel();
  await settle();
  second();
  expect(asked).toBe(2);
});
