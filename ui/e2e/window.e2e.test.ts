import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Key, until } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { buildTestPage, pageAnswer, readLog, removeHome, startDisplay, startExpectingFailure, startSession, STEP_DEADLINE_MS, waitFor, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let startShared: () => Promise<Session>;

// The release list and the engine catalogue, published on loopback (plain http: is fetched
// only from there).
const published: Record<string, unknown> = {
  '/download/releases.json': {
    schemaVersion: 1,
    releases: [{ version: '99.0.0', platform: 'linux-x86_64', downloads: [{ format: 'deb', sizeBytes: 10, url: 'app.deb' }] }],
  },
  '/engines/catalogue.json': {
    schemaVersion: 1,
    engines: [{ id: 'ember', name: 'Ember', description: 'A test engine.', licence: 'MIT', sourceUrl: 'https://src.test/ember', releases: [] }],
  },
};
let web: Server;
let webBase = '';
// What the page itself asked of the loopback server (it must never get there).
const fromPage: string[] = [];

beforeAll(async () => {
  web = createServer((request, response) => {
    if (request.url?.startsWith('/from-page')) fromPage.push(request.url);
    const document = published[request.url ?? ''];
    response.writeHead(document ? 200 : 404, { 'content-type': 'application/json' });
    response.end(document ? JSON.stringify(document) : '');
  });
  web.on('upgrade', (request, socket) => {
    fromPage.push(request.url ?? '');
    socket.destroy();
  });
  await new Promise<void>((done) => web.listen(0, '127.0.0.1', done));
  webBase = `http://127.0.0.1:${(web.address() as AddressInfo).port}`;
  display = await startDisplay();
  startShared = () => startSession({
    display: display.display,
    env: {
      KR_APP_RELEASES_URL: `${webBase}/download/releases.json`,
      KR_ENGINE_CATALOGUE_URL: `${webBase}/engines/catalogue.json`,
    },
  });
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  web?.close();
});

describe('the program window', () => {
  it('loads the page and opens on the home screen', async () => {
    const screen = await session.driver.wait(async () => {
      const found = await session.driver.findElements({ css: 'main[data-screen]' });
      return found.length ? found[0]!.getAttribute('data-screen') : false;
    }, STEP_DEADLINE_MS, 'the home screen');
    expect(screen).toBe('home');
    expect(await session.driver.getTitle()).toBe('Korvane Desktop');
  });

  it('answers build_info and host_platform, and rejects unknown or malformed calls', async () => {
    // Key order as the page sees it (the driver's own transport may reorder keys).
    const keys = await pageAnswer(
      session.driver,
      'the answer to build_info',
      `const done = arguments[0]; window.__KR_HOST__.invoke('build_info', {}).then((r) => done(Object.keys(r).join(',')));`,
    );
    expect(keys).toBe('version,commit');
    expect(await session.call('host_platform')).toEqual({ ok: 'linux' });
    expect((await session.call('build_inf')).err).toMatch(/build_inf/);
    expect((await session.call('net_probe', { address: 'x' })).err).toMatch(/url/);
    expect(((await session.call('net_probe', { url: 'not a url' })).ok as string).startsWith('err: ')).toBe(true);
  });

  it('refuses a command message nested deeper than any reader takes', async () => {
    // Built in the page: the value goes to the core exactly as the page would send it.
    const setNested = (depth: number) =>
      pageAnswer<{ ok?: unknown; err?: string }>(
        session.driver,
        `the answer to set_bindings nested ${depth} deep`,
        `const [depth, done] = arguments;
         const deep = JSON.parse('['.repeat(depth) + ']'.repeat(depth));
         window.__KR_HOST__.invoke('set_bindings', { bindings: { deep } }).then((ok) => done({ ok }), (err) => done({ err: String(err) }));`,
        [depth],
      );
    expect((await setNested(600)).err).toMatch(/^the message is not JSON: nested deeper than 512 levels at line 1 column \d+$/);
    expect((await setNested(400)).ok).toBeTruthy();
    expect((await session.call('reset_bindings')).ok).toBeTruthy();
  });

  it('writes the start-up line first in the log', () => {
    const first = readLog(session.appDir).split('\n')[0];
    expect(first).toMatch(/^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[INFO\]\[korvane_desktop_lib\] Korvane Desktop \d+\.\d+\.\d+ \([0-9a-f]{7}\)$/);
  });

  it('forwards interface warnings into the core log', async () => {
    await pageAnswer(
      session.driver,
      'the warning logged',
      `const done = arguments[0]; window.__KR_HOST__.log('warn', 'e2e warning line').then(done, done);`,
    );
    expect(readLog(session.appDir)).toMatch(/\[WARN\]\[webview\] e2e warning line/);
  });

  it('lets the page reach its own resources and the bridge only, and keep to its own page', async () => {
    // A fetch, an image and a WebSocket to a loopback server all fail before they get there;
    // the program's own resources still load.
    const outcome = await pageAnswer(
      session.driver,
      "the page's requests to settle",
      `const [base, done] = arguments;
       const settled = (promise) => promise.then(() => 'reached', () => 'failed');
       const image = (src) => new Promise((reached, failed) => Object.assign(new Image(), { onload: reached, onerror: failed, src }));
       const socket = () => new Promise((reached, failed) => {
         const ws = new WebSocket(base.replace('http:', 'ws:') + '/from-page/socket');
         ws.onopen = reached;
         ws.onerror = failed;
       });
       Promise.all([
         settled(fetch(base + '/from-page/fetch')),
         settled(image(base + '/from-page/image.png')),
         settled(socket()),
         settled(fetch('kr://app/sample.mat').then((r) => (r.ok ? r.text() : Promise.reject()))),
         settled(image('kr://app/favicon.svg')),
       ]).then(done);`,
      [webBase],
    );
    expect(outcome).toEqual(['failed', 'failed', 'failed', 'reached', 'reached']);
    expect(fromPage).toEqual([]);
    expect(await session.call('host_platform')).toEqual({ ok: 'linux' });

    // Sent to a blank page, the window stays on its own.
    await session.driver.executeScript(`window.location.href = 'about:blank';`);
    await session.driver.wait(async () => /refused to navigate to about:blank/.test(readLog(session.appDir)), STEP_DEADLINE_MS, 'the refusal in the log');
    expect(await session.driver.getCurrentUrl()).toMatch(/^kr:\/\/app\//);
    expect(await session.call('host_platform')).toEqual({ ok: 'linux' });
  });

  it('checks for a newer build and reads the engine catalogue through the bridge', async () => {
    expect(await session.call('app_update')).toEqual({
      ok: {
        status: 'outdated',
        installedVersion: expect.stringMatching(/^\d+\.\d+\.\d+$/),
        platform: 'linux-x86_64',
        url: `${webBase}/download/releases.json`,
        latestVersion: '99.0.0',
        downloads: [{ format: 'deb', sizeBytes: 10, url: `${webBase}/download/app.deb` }],
        note: null,
      },
    });
    expect(await session.call('fetch_engine_catalogue')).toEqual({
      ok: {
        url: `${webBase}/engines/catalogue.json`,
        platform: 'linux-x86_64',
        engines: [
          {
            id: 'ember',
            name: 'Ember',
            description: 'A test engine.',
            licence: 'MIT',
            sourceUrl: 'https://src.test/ember',
            latest: null,
            installedVersion: null,
            status: 'unavailable',
            problem: 'no release published for linux-x86_64',
          },
        ],
      },
    });
    expect(await session.call('net_probe', { url: `${webBase}/nothing` })).toEqual({ ok: 'ok: 404 Not Found' });
  });

  it('stays on its own page when asked to navigate elsewhere', async () => {
    // Another page of the program's own scheme, which its handler would serve: the web view
    // leaves the choice to the program (a plain http address it stops by itself, from a page of
    // a secure scheme). A mark on this page shows that no page was loaded in its place.
    await session.driver.executeScript(`window.__krStayed = true; window.location.href = 'kr://elsewhere/index.html';`);
    await waitFor('the refusal in the log', async () => (readLog(session.appDir).includes('refused to navigate to kr://elsewhere/index.html') ? true : undefined));
    expect(await session.driver.getCurrentUrl()).toMatch(/^kr:\/\/app\//);
    expect(await session.driver.executeScript('return window.__krStayed === true')).toBe(true);
    expect(await session.driver.executeScript('return window.open("kr://app/index.html")')).toBeNull();
  });
});

describe('a confirmation dialog in the window', () => {
  it('answers a real Escape after a Confirm that cleared open, and opens again', async () => {
    const { driver } = session;
    const fixture = join(dirname(fileURLToPath(import.meta.url)), 'fixtures', 'confirm-owner.ts');
    await driver.executeScript(await buildTestPage(fixture));
    const calls = () => driver.executeScript('return window.__krConfirmOwner.calls.join(",")');
    const dialogOpen = () => driver.executeScript('return document.querySelector("#kr-confirm-owner dialog").open');
    const openIt = async () => {
      await driver.findElement({ css: '[data-testid=open-confirm]' }).click();
      await driver.wait(dialogOpen, STEP_DEADLINE_MS, 'the dialog to open');
    };
    const button = (label: string) => driver.findElement({ xpath: `//div[@id="kr-confirm-owner"]//dialog//button[text()="${label}"]` });
    // WebKit fires the close event (and with it the callback) after the dialog has closed.
    const answered = async (expected: string) => {
      await waitFor(`the dialog closed with the answers ${expected}`, async () => (!(await dialogOpen()) && (await calls()) === expected ? true : undefined));
    };
    // This program has no engine, so the frame first says so; the user puts that aside.
    const notNow = await driver.wait(until.elementLocated({ xpath: '//dialog[@open]//button[text()="Not now"]' }), STEP_DEADLINE_MS, 'the no-engine dialog');
    await notNow.click();
    try {
      await openIt();
      await button('Delete').click();
      await answered('confirm');

      await openIt();
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await answered('confirm,cancel');

      await openIt();
      await button('Cancel').click();
      await answered('confirm,cancel,cancel');
    } finally {
      await driver.executeScript('window.__krConfirmOwner.remove()');
    }
  });
});

describe('start-up failures', () => {
  it('ends before serving when the data directory cannot be made, after showing why', async () => {
    const home = mkdtempSync(join(tmpdir(), 'kr-e2e-bad-'));
    writeFileSync(join(home, 'blocker'), 'a file where a folder should be');
    const reason = `cannot create ${join(home, 'blocker', 'app')}: `;
    try {
      const failed = await startExpectingFailure({ display: display.display, home, env: { KR_APP_DIR: join(home, 'blocker', 'app') } });
      expect(failed.status).toBe(1);
      expect(failed.stderr).toContain(`no directory for the log file: ${reason}`);
      expect(failed.stderr).toContain(`Korvane Desktop cannot start: ${reason}`);
      expect(failed.dialog).toContain(`Korvane Desktop cannot start: ${reason}`);
    } finally {
      removeHome(home);
    }
  });
});

describe('data left by an older version', () => {
  it('is moved at the first start, logged after the start-up line, and not again', async () => {
    const home = mkdtempSync(join(tmpdir(), 'kr-e2e-legacy-'));
    const old = join(home, '.local', 'share', 'com.korvane.desktop');
    const prepare = () => {
      mkdirSync(join(old, 'engines'), { recursive: true });
      writeFileSync(join(old, 'settings.json'), '{"sound_enabled": false}');
    };
    const first = await startSession({ display: display.display, home, prepare });
    await first.stop();
    const log = readLog(join(home, 'app')).trim().split('\n');
    expect(log[0]).toMatch(/\] Korvane Desktop \d/);
    expect(log[1]).toMatch(new RegExp(`\\[INFO\\]\\[korvane_desktop_lib\\] moved settings.json into ${join(home, 'app')}$`));
    expect(log[2]).toMatch(/moved the installed engines into .*\/Korvane\/engines$/);
    expect(readFileSync(join(home, 'app', 'settings.json'), 'utf8')).toBe('{"sound_enabled": false}');

    const second = await startSession({ display: display.display, home });
    await second.stop();
    const again = readLog(join(home, 'app')).trim().split('\n');
    expect(again.slice(0, log.length)).toEqual(log);
    expect(again.slice(log.length).filter((l) => l.includes('moved'))).toEqual([]);
    expect(again.slice(log.length).some((l) => l.includes('] Korvane Desktop '))).toBe(true);
    removeHome(home);
  });
});
