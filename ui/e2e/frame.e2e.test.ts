/**
 * The interface frame in the real window: the home screen it opens on, the top bar, the
 * no-engine dialog, About with the build and the update check, and the text size across a
 * restart. One window for the file; the last case restarts it with the same HOME.
 */
import { mkdtempSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { MatchSource, buildMatchDocument } from '../library';
import { smallMatch } from '../library/testing/fixtures';
import { removeHome, startDisplay, startSession, STEP_DEADLINE_MS, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
const startShared = () => startSession({ display: display.display, home, env });
let home: string;
let web: Server;
let env: Record<string, string>;

beforeAll(async () => {
  // The release list on loopback: one secure download and one that resolves to plain http.
  web = createServer((_request, response) => {
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(
      JSON.stringify({
        schemaVersion: 1,
        releases: [
          {
            version: '99.0.0',
            platform: 'linux-x86_64',
            downloads: [
              { format: 'deb', sizeBytes: 1536, url: 'https://korvane.test/download/app.deb' },
              { format: 'appimage', sizeBytes: 10, url: 'app.AppImage' },
            ],
          },
        ],
      }),
    );
  });
  await new Promise<void>((done) => web.listen(0, '127.0.0.1', done));
  env = { KR_APP_RELEASES_URL: `http://127.0.0.1:${(web.address() as AddressInfo).port}/download/releases.json` };
  display = await startDisplay();
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-frame-'));
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  web?.close();
  removeHome(home);
});

const shownScreen = () => session.driver.executeScript<string | undefined>('return document.querySelector("main")?.dataset.screen');
const openDialogs = () => session.driver.executeScript<string[]>('return [...document.querySelectorAll("dialog[open]")].map((d) => d.textContent)');
const text = (css: string) => session.driver.executeScript<string>(`return document.querySelector(${JSON.stringify(css)})?.textContent.replace(/\\s+/g, ' ').trim() ?? ''`);

async function click(css: string, label: string): Promise<void> {
  const buttons = await session.driver.findElements({ css });
  for (const button of buttons) {
    if ((await button.getText()).trim().startsWith(label)) return button.click();
  }
  throw new Error(`no ${css} labelled ${label}`);
}

describe('the frame', () => {
  it('opens on the home screen and, with no engine, shows the dialog once; Open Settings leads to Engines', async () => {
    await session.driver.wait(async () => (await openDialogs()).length === 1, STEP_DEADLINE_MS, 'one open dialog');
    expect(await shownScreen()).toBe('home');
    expect((await openDialogs())[0]).toContain('No engine installed');
    expect(await text('main')).toContain('Play strength');
    await click('dialog[open] button', 'Open Settings');
    await session.driver.wait(async () => (await shownScreen()) === 'settings', STEP_DEADLINE_MS, 'the Settings screen');
    // The screen's part of the page may still be on its way when the frame shows its name.
    const current = 'nav[aria-label="Settings sections"] [aria-current=page]';
    await session.driver.wait(async () => (await text(current)) !== '', STEP_DEADLINE_MS, 'the Settings sections drawn');
    expect(await text(current)).toMatch(/^Engines/);
    expect(await openDialogs()).toEqual([]);
  });

  it('shows each screen from its top-bar button and never changes the address', async () => {
    const address = await session.driver.getCurrentUrl();
    for (const [label, screen] of [
      ['Set up', 'setup'],
      ['Review', 'review'],
      ['Transcribe', 'transcribe'],
      ['Settings', 'settings'],
      ['Play', 'home'],
    ] as const) {
      await click('header [role=group] button', label);
      await session.driver.wait(async () => (await shownScreen()) === screen, STEP_DEADLINE_MS, `the ${screen} screen`);
      expect(await text('header [role=group] button.active')).toBe(label);
    }
    expect(await session.driver.getCurrentUrl()).toBe(address);
    expect(await openDialogs()).toEqual([]);
  });

  it('shows in About the build that build_info reports, and the update check with only the secure link', async () => {
    const build = (await session.call('build_info')).ok as { version: string; commit: string };
    await click('header [role=group] button', 'Settings');
    await click('nav[aria-label="Settings sections"] button', 'About');
    expect(await text('[data-testid=about-build]')).toBe(`Korvane Desktop ${build.version} (${build.commit})`);
    await session.driver.wait(async () => (await text('[data-testid=about-update]')).includes('is available'), STEP_DEADLINE_MS, 'the update notice');
    const update = await text('[data-testid=about-update]');
    expect(update).toContain('Korvane Desktop 99.0.0 is available.');
    expect(update).toContain(`Download AppImage ${env.KR_APP_RELEASES_URL!.replace('releases.json', 'app.AppImage')} 10 B`);
    const links = await session.driver.executeScript<string[]>('return [...document.querySelectorAll("[data-testid=about-update] a")].map((a) => a.textContent + " " + a.href)');
    expect(links).toEqual(['Download Debian package https://korvane.test/download/app.deb']);
  });

  it('sends the user home from a stored match with no games to resume', async () => {
    const none: unknown[] = [];
    const doc = {
      match: { id: '5c0ffee0-0000-4000-8000-000000000001', created_utc: '2026-01-02T03:04:05Z', length: 3, player_bottom: 'Ann', player_top: 'Bob', source: 'played' },
      seats: [
        { engine_id: null, name: 'Ann', sort_order: 0 },
        { engine_id: null, name: 'Bob', sort_order: 1 },
      ],
      games: none, turns: none, turnMoves: none, turnEvals: none, gameEvals: none, matchEvals: none, moveHints: none, cubeDecisions: none,
    };
    expect((await session.call('save_match', { doc })).err).toBeUndefined();
    await click('header [role=group] button', 'Set up');
    await click('header [role=group] button', 'Play');
    const resume = '//section[@aria-labelledby="home-continue"]//li[contains(., "Ann")]//button[normalize-space()="Resume"]';
    await session.driver.wait(async () => (await session.driver.findElements({ xpath: resume })).length > 0, STEP_DEADLINE_MS, 'the Resume button');
    // Every screen shown from here on, in order.
    await session.driver.executeScript(`
      window.__krScreens = [];
      new MutationObserver(() => window.__krScreens.push(document.querySelector('main').dataset.screen))
        .observe(document.querySelector('main'), { attributes: true, attributeFilter: ['data-screen'] });`);
    await session.driver.findElement({ xpath: resume }).click();
    await session.driver.wait(async () => (await session.driver.executeScript<string[]>('return window.__krScreens')).length >= 2, STEP_DEADLINE_MS, 'two screens shown');
    expect(await session.driver.executeScript('return window.__krScreens')).toEqual(['play', 'home']);
    expect(await text('main')).toContain('Play strength');
  });

  it('does not resume a stored match with a game it cannot read, which its saves would remove', async () => {
    const id = '5c0ffee0-0000-4000-8000-000000000259';
    type Row = Record<string, unknown>;
    const review = { ...smallMatch(), player1: 'Cleo', player2: 'Dan' };
    const doc = JSON.parse(JSON.stringify(buildMatchDocument({ id, review, evals: [], source: MatchSource.Played }, new Date()))) as Record<string, Row[]>;
    // Cleo's 13/7 in the second game damaged into 10/4: she has no checker on 10.
    Object.assign(doc.turnMoves!.find((row) => row.game_id === 2 && row.turn_no === 1 && row.move_no === 0)!, { from_point: 10, to_point: 4 });
    expect((await session.call('save_match', { doc })).err).toBeUndefined();
    await click('header [role=group] button', 'Set up');
    await click('header [role=group] button', 'Play');
    const resume = '//section[@aria-labelledby="home-continue"]//li[contains(., "Cleo")]//button[normalize-space()="Resume"]';
    await session.driver.wait(async () => (await session.driver.findElements({ xpath: resume })).length > 0, STEP_DEADLINE_MS, 'the Resume button');
    await session.driver.findElement({ xpath: resume }).click();
    const refusal = 'this match could not be resumed: Game 2 could not be read, and playing on would remove it from your archive.';
    await session.driver.wait(async () => (await text('main [role=alert]')) === refusal, STEP_DEADLINE_MS, 'the refusal');
    const stored = (await session.call('load_match', { id })).ok as Record<string, Row[]>;
    expect([stored.games!.length, stored.turns!.filter((row) => row.game_id === 2).length]).toEqual([2, 2]);
  });

  it('applies the stored text size at start, and keeps it across a restart', async () => {
    const scale = () =>
      session.driver.executeScript<[string, string]>(
        'const root = document.documentElement; return [root.style.getPropertyValue("--kr-ui-scale"), getComputedStyle(root).fontSize]',
      );
    expect(await scale()).toEqual(['1', '16px']);
    expect((await session.call('set_ui_scale', { scale: 1.5 })).err).toBeUndefined();
    await session.stop();
    session = await startShared();
    await session.driver.wait(async () => (await scale())[0] === '1.5', STEP_DEADLINE_MS, 'the larger scale');
    expect(await scale()).toEqual(['1.5', '24px']);
  });
});
