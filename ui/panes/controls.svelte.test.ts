// @vitest-environment happy-dom
import { flushSync, mount, unmount, type Component } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { startPosition } from '../game';
import DirectionControl from './DirectionControl.svelte';
import IdButtons from '../analysis/views/IdButtons.svelte';
import { settingsStore } from '../prefs/settingsStore.svelte';

function show<P extends Record<string, unknown>>(component: Component<P>, props: P) {
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(component, { target, props });
  flushSync();
  return { target, buttons: () => [...target.querySelectorAll('button')], stop: () => unmount(view) };
}

const icon = (button: Element) => button.querySelector('[data-icon]')?.getAttribute('data-icon');

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('IdButtons', () => {
  it('copies the identifiers of the starting position and marks the copied button for a while', async () => {
    vi.useFakeTimers();
    const written: string[] = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (text: string) => void written.push(text) }, configurable: true });
    const view = show(IdButtons, { position: startPosition() });
    const [gnubg, xgid] = view.buttons();
    expect(gnubg!.title).toBe('Copy gnubg ID to the clipboard — 4HPwATDgc/ABMA:cAkAAAAAAAAA');
    gnubg!.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(written).toEqual(['4HPwATDgc/ABMA:cAkAAAAAAAAA']);
    expect(icon(gnubg!)).toBe('check');
    xgid!.click();
    await vi.advanceTimersByTimeAsync(1000);
    expect(written[1]).toMatch(/^XGID=/);
    expect([icon(gnubg!), icon(xgid!)]).toEqual(['copy', 'check']);
    await vi.advanceTimersByTimeAsync(300);
    expect(icon(xgid!)).toBe('copy');
    view.stop();
  });
});

describe('DirectionControl', () => {
  it('sends nothing for the direction already chosen and saves the other', async () => {
    const save = vi.spyOn(settingsStore, 'setHomeDirection').mockResolvedValue();
    const view = show(DirectionControl, { label: 'Direction' });
    const [ccw, cw] = view.buttons();
    expect(ccw!.classList.contains('active')).toBe(true);
    ccw!.click();
    cw!.click();
    expect(save.mock.calls).toEqual([['left']]);
    view.stop();
  });
});
