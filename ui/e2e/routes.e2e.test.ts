/**
 * Screen routing in a real browser: Debian's chromium, driven by playwright-core, opens the
 * built bundle served under /app on loopback, with a fake host bridge answering the few
 * commands that start-up sends.
 */
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const dist = fileURLToPath(new URL('../dist', import.meta.url));
const types: Record<string, string> = { '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.html': 'text/html' };

let server: Server;
let base = '';
let browser: Browser;

beforeAll(async () => {
  // Every path serves the page, except a name the bundle holds, which serves that file: the
  // page's relative references then resolve from any depth.
  server = createServer((request, response) => {
    const name = basename(new URL(request.url ?? '/', 'http://x').pathname);
    const file = name && existsSync(join(dist, name)) ? name : 'index.html';
    response.writeHead(200, { 'content-type': types[file.slice(file.lastIndexOf('.'))] ?? 'application/octet-stream' });
    response.end(readFileSync(join(dist, file)));
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
});

afterAll(async () => {
  await browser?.close();
  server?.close();
});

/** A page whose host answers start-up with one engine (so no dialog) and the default settings. */
async function open(path: string): Promise<Page> {
  const page = await browser.newPage();
  await page.addInitScript(() => {
    (window as unknown as { entriesAtLoad: number }).entriesAtLoad = history.length;
    const answers: Record<string, unknown> = {
      host_platform: 'linux',
      list_engines: [{ id: 'ember', name: 'Ember', command: 'ember', args: [], workingDir: null, instances: null }],
      app_settings: { sound_enabled: true, muted_sounds: [], ui_scale: 1, dice_style: 'Numbers', show_move_arrows: true, home_direction: 'right', bindings: null },
      build_info: { version: '0.1.31', commit: 'abcdef0' },
    };
    (window as unknown as { __KR_HOST__: unknown }).__KR_HOST__ = {
      invoke: (command: string) => (command in answers ? Promise.resolve(answers[command]) : new Promise(() => {})),
      shell: () => Promise.reject('no shell here'),
      log: () => Promise.resolve(),
      listen: () => () => {},
    };
  });
  await page.goto(base + path);
  await page.locator('main[data-screen]').waitFor();
  return page;
}

const where = (page: Page) =>
  page.evaluate(() => ({
    screen: document.querySelector('main')?.dataset.screen,
    path: location.pathname + location.search,
    // History entries this page added beyond the one it was opened in.
    added: history.length - (window as unknown as { entriesAtLoad: number }).entriesAtLoad,
  }));

describe('routing under /app', () => {
  it.each([
    ['/app/review', { screen: 'review', path: '/app/review', added: 0 }],
    ['/app/', { screen: 'home', path: '/app/', added: 0 }],
    ['/app', { screen: 'home', path: '/app/', added: 0 }],
    ['/app/settings/', { screen: 'settings', path: '/app/settings', added: 0 }],
    ['/app/unknown', { screen: 'home', path: '/app/', added: 0 }],
    ['/apple', { screen: 'home', path: '/app/', added: 0 }],
  ])('opening %s', async (path, expected) => {
    const page = await open(path);
    expect(await where(page)).toEqual(expected);
    await page.close();
  });

  it('adds an entry per screen change, keeps the query, and follows back and forward', async () => {
    const page = await open('/app/?seat=1');
    await page.getByRole('button', { name: 'Settings' }).click();
    expect(await where(page)).toEqual({ screen: 'settings', path: '/app/settings?seat=1', added: 1 });
    await expect.poll(() => page.locator('nav[aria-label="Settings sections"] [aria-current=page]').textContent()).toContain('Engines');
    await page.getByRole('button', { name: 'Review' }).click();
    expect(await where(page)).toEqual({ screen: 'review', path: '/app/review?seat=1', added: 2 });
    await page.goBack();
    await expect.poll(() => where(page)).toEqual({ screen: 'settings', path: '/app/settings?seat=1', added: 2 });
    await page.goBack();
    await expect.poll(() => where(page)).toEqual({ screen: 'home', path: '/app/?seat=1', added: 2 });
    await page.goForward();
    await expect.poll(() => where(page)).toEqual({ screen: 'settings', path: '/app/settings?seat=1', added: 2 });
    await page.close();
  });

  it('leaves the screen alone when back leads to a path that names none', async () => {
    const page = await open('/app/transcribe');
    await page.evaluate(() => {
      history.pushState(null, '', '/app/nowhere');
      history.pushState(null, '', '/app/transcribe');
    });
    await page.getByRole('button', { name: 'Set up' }).click();
    expect((await where(page)).screen).toBe('setup');
    await page.goBack();
    await page.goBack();
    await expect.poll(async () => (await where(page)).path).toBe('/app/nowhere');
    expect((await where(page)).screen).toBe('transcribe');
    await page.close();
  });
});

describe('outside /app', () => {
  it('never reads or writes the address', async () => {
    const page = await open('/index.html');
    await page.getByRole('button', { name: 'Review' }).click();
    expect(await where(page)).toEqual({ screen: 'review', path: '/index.html', added: 0 });
    await page.close();
  });
});
