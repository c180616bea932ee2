// @vitest-environment happy-dom
// The Account section inside the Settings screen, in a host whose account commands the test
// answers, and the top bar's chip text.
import { flushSync, mount, unmount, type Component } from 'svelte';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { HostBridge } from '../host/bridge';
import type { ChipView } from './account';
import type { AccountIdentity } from '../host/commands';

type Pending = { command: string; resolve: (value: unknown) => void; reject: (reason: unknown) => void };
let pending: Pending[] = [];

const bridge: HostBridge = {
  invoke: (command) => {
    if (command === 'build_info' || command === 'app_update') return new Promise(() => {});
    return new Promise((resolve, reject) => pending.push({ command, resolve, reject }));
  },
  shell: async () => {},
  log: async () => {},
  listen: () => () => {},
};

const alice: AccountIdentity = { sub: 'alice', name: 'Alice <b>Example</b>', email: 'alice@example.test' };

let chipView: (account: AccountIdentity | null) => ChipView;
let SettingsScreen: Component<{ initialCategory?: string; onAccountChanged?: (account: AccountIdentity | null) => void }>;
beforeAll(async () => {
  window.__KR_HOST__ = bridge;
  // The transport is chosen when its module loads: only after the host is in place.
  SettingsScreen = (await import('../shell/SettingsScreen.svelte')).default as never;
  chipView = (await import('./account')).chipView;
});

afterEach(() => {
  pending = [];
  vi.restoreAllMocks();
});

const settle = async () => {
  await new Promise((r) => setTimeout(r, 0));
  flushSync();
};

function show() {
  const changes: (AccountIdentity | null)[] = [];
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(SettingsScreen, { target, props: { initialCategory: 'account', onAccountChanged: (a) => changes.push(a) } });
  flushSync();
  const section = () => target.querySelector('[data-testid=account-section]')!;
  const text = () => section().textContent!.replace(/\s+/g, ' ').trim();
  const button = () => section().querySelector<HTMLButtonElement>('button')!;
  const answer = async (command: string, how: 'resolve' | 'reject', value: unknown) => {
    const call = pending.find((p) => p.command === command)!;
    pending = pending.filter((p) => p !== call);
    call[how](value);
    await settle();
  };
  return { section, text, button, answer, changes, calls: (command: string) => pending.filter((p) => p.command === command).length, stop: () => unmount(view) };
}

const LEDE = 'Account Sign in to sync your matches to Korvane and use cloud analysis.';

describe('the Account section', () => {
  it('signs in once however often it is pressed, shows who, and signs out', async () => {
    const view = show();
    expect(view.text()).toBe(`${LEDE} Reading the account on this machine…`);
    await view.answer('account_state', 'resolve', null);
    expect(view.changes).toEqual([null]);
    expect(view.text()).toBe(
      `${LEDE} Signing in opens your system browser to Korvane. Come back to this screen once you have finished — it waits for the browser to answer. Sign in`,
    );
    expect(view.button().className).toContain('accent');
    view.button().click();
    flushSync();
    view.button().click();
    flushSync();
    expect([view.button().textContent!.trim(), view.button().disabled, view.calls('account_sign_in')]).toEqual(['Waiting for the browser…', true, 1]);

    await view.answer('account_sign_in', 'resolve', alice);
    expect(view.changes.at(-1)).toEqual(alice);
    const facts = view.section().querySelector('dl.acct-facts')!;
    expect([...facts.children].map((e) => e.textContent)).toEqual(['Name', 'Alice <b>Example</b>', 'Email', 'alice@example.test']);
    expect(facts.querySelector('b')).toBeNull();

    view.button().click();
    flushSync();
    expect([view.button().textContent!.trim(), view.button().disabled]).toEqual(['Signing out…', true]);
    await view.answer('account_sign_out', 'resolve', null);
    expect(view.changes.at(-1)).toBeNull();
    expect(view.button().textContent!.trim()).toBe('Sign in');
    view.stop();
  });

  it('shows each failure and logs it; a failed sign-out keeps the account shown', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = show();
    await view.answer('account_state', 'reject', 'the account could not be read');
    expect(view.section().querySelector('.error')!.textContent).toBe('the account could not be read');
    expect(errors.mock.calls[0]?.[1]).toBe('reading the account state failed');

    view.button().click();
    flushSync();
    expect(view.section().querySelector('.error')).toBeNull();
    await view.answer('account_sign_in', 'reject', "the sign-in redirect's state did not match the one this app sent — refusing to continue");
    expect(view.section().querySelector('.error')!.textContent).toContain('refusing to continue');
    expect(errors.mock.calls.at(-1)?.[1]).toBe('signing in failed');

    view.button().click();
    await view.answer('account_sign_in', 'resolve', alice);
    view.button().click();
    await view.answer('account_sign_out', 'reject', 'the OS credential store rejected the request (locked)');
    expect(view.section().querySelector('.error')!.textContent).toBe('the OS credential store rejected the request (locked)');
    expect(view.section().querySelector('dl.acct-facts dd')!.textContent).toBe(alice.name);
    expect(view.changes.at(-1)).toEqual(alice);
    expect(errors.mock.calls.at(-1)?.[1]).toBe('signing out failed');
    view.stop();
  });
});

describe('the account chip', () => {
  it('offers sign-in, or names who is signed in', () => {
    expect(chipView(null)).toEqual({ text: 'Sign in', title: 'Sign in to sync matches and use cloud analysis', signedIn: false });
    expect(chipView(alice)).toEqual({ text: alice.name, title: `Signed in as ${alice.name}`, signedIn: true });
  });
});
