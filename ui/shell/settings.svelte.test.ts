// @vitest-environment happy-dom
// The Settings frame and its About section, inside a host whose commands the test answers.
import { flushSync, mount, unmount, type Component } from 'svelte';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { AppUpdate } from '../host/commands';
import type { HostBridge } from '../host/bridge';

type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };
let checks: Pending[] = [];
const opened: string[] = [];

const bridge: HostBridge = {
  invoke: (command) => {
    if (command === 'build_info') return Promise.resolve({ version: '0.1.31', commit: 'abcdef0' });
    if (command === 'app_update') return new Promise((resolve, reject) => checks.push({ resolve, reject }));
    return Promise.reject(`unknown command ${command}`);
  },
  shell: async (op, args) => void (op === 'open_url' && opened.push(String(args.url))),
  log: async () => {},
  listen: () => () => {},
};

let SettingsScreen: Component<{ initialCategory?: string; mobileHost?: boolean }>;
// The first import compiles the screen with all its sections, which takes a while on a busy machine.
beforeAll(async () => {
  window.__KR_HOST__ = bridge;
  SettingsScreen = (await import('./SettingsScreen.svelte')).default as never;
}, 60_000);

afterEach(() => {
  checks = [];
  opened.length = 0;
  vi.restoreAllMocks();
});

const settle = async () => {
  await new Promise((r) => setTimeout(r, 0));
  flushSync();
};

function show(props: { initialCategory?: string; mobileHost?: boolean }) {
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(SettingsScreen, { target, props });
  flushSync();
  const rail = () => [...target.querySelectorAll<HTMLButtonElement>('nav button')];
  const pick = (label: string) => {
    rail().find((b) => b.querySelector('.label')?.textContent === label)!.click();
    flushSync();
  };
  const update = () => target.querySelector('[data-testid=about-update]')?.textContent?.replace(/\s+/g, ' ').trim() ?? '';
  return { target, rail, pick, update, stop: () => unmount(view) };
}

const answer = (extra: Partial<AppUpdate>): AppUpdate => ({
  status: 'current',
  installedVersion: '0.1.31',
  platform: 'linux-x86_64',
  url: 'https://korvane.test/download/releases.json',
  latestVersion: '0.1.31',
  downloads: [],
  note: null,
  ...extra,
});

describe('the Settings frame', () => {
  it('opens on the asked category, marks it current, and leaves Engines off a phone', () => {
    const desktop = show({ initialCategory: 'engines' });
    expect(desktop.rail().map((b) => b.querySelector('.label')!.textContent)).toEqual(['Engines', 'Appearance', 'Controls', 'Sound', 'Account', 'About']);
    expect(desktop.rail()[0]!.getAttribute('aria-current')).toBe('page');
    expect(desktop.rail()[0]!.textContent).toContain('Download and manage the programs that play and analyse');
    desktop.stop();
    const phone = show({ mobileHost: true });
    expect(phone.rail().map((b) => b.querySelector('.label')!.textContent)[0]).toBe('Appearance');
    expect(phone.target.querySelector('[data-category]')!.getAttribute('data-category')).toBe('board');
    phone.stop();
  });

  it('checks once at creation and keeps the answer across categories', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = show({ initialCategory: 'engines' });
    await settle();
    expect(checks).toHaveLength(1);
    checks[0]!.resolve(answer({}));
    view.pick('About');
    await settle();
    expect(view.target.querySelector('[data-testid=about-build]')!.textContent).toBe('Korvane Desktop 0.1.31 (abcdef0)');
    expect(view.update()).toBe('This is the latest published build. Check again');
    view.pick('Engines');
    view.pick('About');
    expect(view.update()).toBe('This is the latest published build. Check again');
    expect(checks).toHaveLength(1);
    view.stop();
  });
});

describe('the update block', () => {
  it('clears a failure at once on Try again, and Check again keeps the earlier answer while it runs', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = show({ initialCategory: 'about' });
    expect(view.update()).toBe('Checking for a newer build…');
    checks[0]!.reject('cannot reach the release list at https://korvane.test/x: refused');
    await settle();
    expect(view.update()).toBe('Could not check for a newer build: cannot reach the release list at https://korvane.test/x: refused Try again');
    view.target.querySelector<HTMLButtonElement>('[data-testid=about-update] button')!.click();
    flushSync();
    expect(view.update()).toBe('Checking for a newer build…');
    checks[1]!.resolve(answer({}));
    await settle();
    view.target.querySelector<HTMLButtonElement>('[data-testid=about-update] button')!.click();
    flushSync();
    const button = view.target.querySelector<HTMLButtonElement>('[data-testid=about-update] button')!;
    expect([view.update(), button.disabled]).toEqual(['This is the latest published build. Checking…', true]);
    checks[2]!.resolve(answer({ status: 'unavailable', latestVersion: null }));
    await settle();
    expect(view.update()).toBe('No build is published for linux-x86_64 yet, so there is nothing to compare this one against.');
    view.stop();
  });

  it('offers secure downloads as links, shows other addresses and every outside text as plain text', async () => {
    const view = show({ initialCategory: 'about' });
    checks[0]!.resolve(
      answer({
        status: 'outdated',
        latestVersion: '<img src=x onerror=alert(1)>',
        note: 'the published version "0.2" could not be read (<b>bad</b>), so the two could not be compared',
        downloads: [
          { format: 'deb', sizeBytes: 1536, url: 'https://korvane.test/download/app.deb' },
          { format: 'zip', sizeBytes: 10, url: 'http://korvane.test/app.zip' },
          { format: 'appimage', sizeBytes: 2048, url: 'javascript:alert(1)' },
        ],
      }),
    );
    await settle();
    const block = view.target.querySelector('[data-testid=about-update]')!;
    expect(block.querySelector('img, b')).toBeNull();
    expect(block.querySelector('strong')!.textContent).toBe('<img src=x onerror=alert(1)>');
    const links = [...block.querySelectorAll('a')];
    expect(links.map((a) => [a.textContent, a.getAttribute('href'), a.getAttribute('rel')])).toEqual([
      ['Download Debian package', 'https://korvane.test/download/app.deb', 'noreferrer'],
    ]);
    expect(view.update()).toContain('Download zip http://korvane.test/app.zip 10 B');
    expect(view.update()).toContain('Download AppImage javascript:alert(1) 2.0 KB');
    expect(view.update()).toContain('(<b>bad</b>)');
    links[0]!.click();
    await settle();
    expect(opened).toEqual(['https://korvane.test/download/app.deb']);
    view.stop();
  });
});
