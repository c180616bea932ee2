// The Engines section of Settings in the real window: the playing test engine installed from a
// loopback catalogue with its progress bar moving, the engines folder moved through the folder
// dialog (answered with keys, as a user types a path), a move played against the installed
// engine from the home screen, and the engine removed after confirming.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Side, generatePlays } from '../game';
import { startDisplay, startSession, waitFor, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';
import { button, enterPlay, screenState, startBotMatch, until } from './playing';

const here = dirname(fileURLToPath(import.meta.url));
const tsx = join(here, '..', 'node_modules', '.bin', 'tsx');
const playingEngine = join(here, '..', '..', 'tests', 'engines', 'playing', 'playing_engine.ts');
const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-install-shots');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let startShared: () => Promise<Session>;
let web: Server;
let workDir: string;
let archive: Buffer;

// The release: a start script for the playing engine and 4 MB of stored padding, so that the
// download crosses several progress steps.
function buildArchive(): Buffer {
  const tree = join(workDir, 'tree');
  mkdirSync(join(tree, 'bin'), { recursive: true });
  writeFileSync(join(tree, 'bin', 'engine'), `#!/bin/sh\nexec "${tsx}" "${playingEngine}" "$@"\n`);
  chmodSync(join(tree, 'bin', 'engine'), 0o755);
  writeFileSync(join(tree, 'padding.bin'), Buffer.alloc(4 << 20, 7));
  execFileSync('zip', ['-q', '-0', '-r', join(workDir, 'playing.zip'), 'bin', 'padding.bin'], { cwd: tree });
  return readFileSync(join(workDir, 'playing.zip'));
}

function catalogue(port: number): string {
  return JSON.stringify({
    schemaVersion: 1,
    engines: [
      {
        id: 'playing',
        name: 'Playing Engine',
        description: 'The tests’ engine that plays.',
        licence: 'MIT',
        sourceUrl: 'https://src.test/playing',
        releases: [
          {
            version: '1.0.0',
            platform: 'linux-x86_64',
            url: `http://127.0.0.1:${port}/playing.zip`,
            sha256: createHash('sha256').update(archive).digest('hex'),
            sizeBytes: archive.length,
            command: 'bin/engine',
          },
        ],
      },
    ],
  });
}

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-install-'));
  mkdirSync(shots, { recursive: true });
  archive = buildArchive();
  web = createServer((request, response) => {
    const port = (web.address() as { port: number }).port;
    if (request.url === '/catalogue.json') {
      response.writeHead(200, { 'content-type': 'application/json' }).end(catalogue(port));
      return;
    }
    if (request.url !== '/playing.zip') {
      response.writeHead(404).end();
      return;
    }
    // Half a mebibyte every 150 ms: slow enough for the bar to be seen moving.
    response.writeHead(200, { 'content-type': 'application/zip', 'content-length': archive.length });
    let at = 0;
    const next = () => {
      if (at >= archive.length) return void response.end();
      response.write(archive.subarray(at, at + (1 << 19)));
      at += 1 << 19;
      setTimeout(next, 150);
    };
    next();
  });
  await new Promise<void>((done) => web.listen(0, '127.0.0.1', done));
  const port = (web.address() as { port: number }).port;
  startShared = () => startSession({
    display: display.display,
    workDir,
    env: { KR_ENGINE_CATALOGUE_URL: `http://127.0.0.1:${port}/catalogue.json` },
  });
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  web?.close();
  display?.stop();
  rmSync(workDir, { recursive: true, force: true });
});

async function shot(name: string): Promise<void> {
  writeFileSync(join(shots, `${name}.png`), await session.driver.takeScreenshot(), 'base64');
}

const byText = (tag: string, text: string) => By.xpath(`.//${tag}[normalize-space()='${text}']`);
const row = () => session.driver.findElement(By.css('[data-engine=playing]'));
const badge = async () => (await row().then((item) => item.findElement(By.css('.badge')))).getText();

// The engines folder as the section shows it (the full path is also its tooltip).
const shownFolder = () => session.driver.findElement(By.css('[data-testid=engines-folder]')).getAttribute('title').then((path) => path ?? '');

const waitForElement = (locator: By) =>
  until('an element', async () => (await session.driver.findElements(locator)).length > 0).then(() =>
    session.driver.findElement(locator),
  );

async function openEngines(): Promise<void> {
  await session.driver.findElement(byText('button', 'Settings')).click();
  await until('the engine row', async () => (await session.driver.findElements(By.css('[data-engine=playing]'))).length > 0);
}

function installedFolder(root: string): string {
  return join(root, 'playing', '1.0.0');
}

describe('the Engines section', () => {
  let enginesRoot = '';

  it('installs an engine from the catalogue with the progress bar moving', async () => {
    // Without an engine the program offers the way to one at start.
    const offer = await waitForElement(byText('button', 'Open Settings'));
    await offer.click();
    await until('the engine row', async () => (await session.driver.findElements(By.css('[data-engine=playing]'))).length > 0);
    enginesRoot = await shownFolder();
    await shot('engines-available');
    const download = await session.driver.findElement(byText('button', 'Download 1.0.0 · 4.0 MB'));
    await download.click();
    const widths = new Set<string>();
    const texts = new Set<string>();
    await until(
      'the engine in use',
      async () => {
        const seen = await session.driver.executeScript<{ width: string | null; text: string | null }>(`
          const progress = document.querySelector('[data-testid=install-progress]');
          return { width: progress?.querySelector('.fill')?.style.width ?? null, text: progress?.querySelector('span')?.textContent ?? null };`);
        if (seen.width) widths.add(seen.width);
        if (seen.text) texts.add(seen.text);
        if (widths.size === 2) await shot('engines-downloading');
        return (await badge().catch(() => '')) === 'in use';
      },
      60_000,
    );
    expect(widths.size).toBeGreaterThanOrEqual(2);
    expect([...texts].filter((text) => /^Downloading… .* of 4\.0 MB$/.test(text))).not.toEqual([]);
    expect(existsSync(join(installedFolder(enginesRoot), 'bin', 'engine'))).toBe(true);
    await shot('engines-installed');
  });

  it('moves the engines folder to the one typed into the folder dialog', async () => {
    const target = join(workDir, 'moved-engines');
    mkdirSync(target);
    await session.driver.findElement(byText('button', 'Change…')).click();
    // The toolkit's own dialog: focus it, type the folder into its location field, accept it.
    const xdotool = (...args: string[]) =>
      execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display } }).toString().trim();
    const dialogWindow = await waitFor('the folder dialog', async () => {
      try {
        return xdotool('search', '--name', 'Where should Korvane install engines\\?').split('\n')[0] || undefined;
      } catch {
        return undefined;
      }
    });
    xdotool('windowfocus', '--sync', dialogWindow);
    xdotool('key', 'ctrl+l');
    xdotool('type', '--delay', '20', target);
    xdotool('key', 'Return');
    await until('the new folder shown', async () => (await shownFolder()) === target);
    expect(existsSync(join(installedFolder(target), 'bin', 'engine'))).toBe(true);
    expect(existsSync(enginesRoot)).toBe(false);
    enginesRoot = target;
    await session.driver.findElement(byText('button', 'Use default'));
    await shot('engines-moved');
  });

  it('keeps the section inside the window at the largest text size', async () => {
    const scale = (factor: number) =>
      session.driver.executeScript(`document.documentElement.style.setProperty('--kr-ui-scale', '${factor}')`);
    await scale(2);
    const overflow = await session.driver.executeScript<number>(`
      const section = document.querySelector('.engines');
      return section.scrollWidth - section.clientWidth;`);
    await shot('engines-largest-text');
    await scale(1);
    expect(overflow).toBeLessThanOrEqual(0);
  });

  it('plays against the installed engine from the home screen', async () => {
    await startBotMatch(session, 1);
    // The bot has moved once the turn comes back to us, or it is thinking now.
    let botSeen = false;
    await until(
      'a move of the bot',
      async () => {
        const now = await screenState(session);
        if (now.status.endsWith('thinking…')) botSeen = true;
        const ours = now.status.startsWith('On roll: You · ') && now.position !== null;
        if (ours && botSeen) return true;
        if (ours && (await session.driver.findElements(By.css('rect[data-zone=point]'))).length > 0) {
          const { die1, die2 } = now.position!.dice;
          if (generatePlays(now.position!.points, Side.Bottom, die1, die2).length > 1) {
            await enterPlay(session, now.position!, (element) => element.click());
            await until('the finished entry', async () => !(await button(session, 'Finalize').getAttribute('disabled')));
            await button(session, 'Finalize').click();
          }
        }
        return now.result;
      },
      120_000,
    );
    await shot('engines-playing');
  });

  it('removes the engine after the confirmation', async () => {
    await openEngines();
    await (await row()).findElement(byText('button', 'Remove')).click();
    const dialog = await session.driver.findElement(By.css('dialog[open]'));
    expect(await dialog.getText()).toContain('Remove Playing Engine?');
    expect(await dialog.getText()).toContain('Version 1.0.0 is deleted from this machine.');
    await shot('engines-confirm-removal');
    await dialog.findElement(byText('button', 'Remove')).click();
    await until('the engine offered again', async () => (await badge().catch(() => '')) === 'available');
    expect(existsSync(installedFolder(enginesRoot))).toBe(false);
    await shot('engines-removed');
  });
});
