// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import EngineBusy from './EngineBusy.svelte';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function show(props: { busy: boolean; label: string; delayMs?: number }) {
  const target = document.createElement('div');
  const state = $state(props);
  const component = mount(EngineBusy, { target, props: state });
  flushSync();
  const status = () => target.querySelector('[role="status"]');
  return { target, state, status, component };
}

function advance(ms: number) {
  vi.advanceTimersByTime(ms);
  flushSync();
}

describe('EngineBusy', () => {
  it('shows nothing for a request that ends before the delay', () => {
    const view = show({ busy: true, label: 'Thinking' });
    advance(150);
    view.state.busy = false;
    flushSync();
    advance(500);
    expect(view.status()).toBeNull();
    unmount(view.component);
  });

  it('shows the label as text after the delay, politely announced, and hides it at once', () => {
    const view = show({ busy: true, label: '<b>Bot</b> thinks', delayMs: 200 });
    advance(199);
    expect(view.status()).toBeNull();
    advance(1);
    expect(view.status()?.getAttribute('aria-live')).toBe('polite');
    expect(view.status()?.textContent?.trim()).toBe('<b>Bot</b> thinks');
    expect(view.target.querySelector('b')).toBeNull();
    view.state.busy = false;
    flushSync();
    expect(view.status()).toBeNull();
    unmount(view.component);
  });

  it('a delay of 0 shows it on the next tick', () => {
    const view = show({ busy: true, label: 'Busy', delayMs: 0 });
    expect(view.status()).toBeNull();
    advance(0);
    expect(view.status()).not.toBeNull();
    unmount(view.component);
  });
});
