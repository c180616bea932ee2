// The peer dialog in two running copies of the program, linked over loopback: offer, join by
// address, the host's word on who connected (let them play, or turn them away); and the dice
// record panel drawn in the window.
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key, until } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { buildTestPage, holdDefaultPeerPort, startDisplay, startSession, STEP_DEADLINE_MS, waitFor, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

const pageEntry = join(dirname(fileURLToPath(import.meta.url)), 'peerdialog', 'page.ts');
const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-peer-shots');

/** The default port, held as another program on the machine may hold it. */
let releasePort: (() => void) | undefined;
let display: Awaited<ReturnType<typeof startDisplay>>;
let host: Session;
let guest: Session;
let startPeer: () => Promise<Session>;

beforeAll(async () => {
  display = await startDisplay();
  releasePort = await holdDefaultPeerPort();
  const page = buildTestPage(pageEntry);
  startPeer = async () => {
    const [started, script] = await Promise.all([startSession({ display: display.display }), page]);
    await started.driver.executeScript(script);
    return started;
  };
  mkdirSync(shots, { recursive: true });
});

beforeEach(async () => {
  [host, guest] = await Promise.all([sessionForNextTest(host, startPeer), sessionForNextTest(guest, startPeer)]);
});

afterAll(async () => {
  releasePort?.();
  await Promise.all([host?.stop(), guest?.stop()]);
  display?.stop();
});

const button = (session: Session, text: string) =>
  session.driver.wait(until.elementLocated(By.xpath(`//button[normalize-space()='${text}']`)), STEP_DEADLINE_MS, `the button ${text}`);
const field = (session: Session, label: string) => session.driver.findElement(By.xpath(`//input[@placeholder='${label}' or @aria-label='${label}']`));
const textOf = (session: Session) => session.driver.findElement(By.css('body')).getText();
const waitForText = (session: Session, text: string) =>
  waitFor(`"${text}" on the page`, async () => ((await textOf(session)).includes(text) ? true : undefined));

async function shot(session: Session, name: string): Promise<void> {
  writeFileSync(join(shots, `${name}.png`), await session.driver.takeScreenshot(), 'base64');
}

/** The host offers; the guest types the loopback address it reads out and presses Enter. */
async function offerAndJoin(): Promise<string> {
  await (await button(host, 'Offer a match')).click();
  const loopback = await waitFor('the addresses to read out', async () => {
    const items = await host.driver.findElements(By.css('li.address'));
    const texts = await Promise.all(items.map((item) => item.getText()));
    return texts.find((text) => text.startsWith('127.0.0.1:'));
  });
  const address = await field(guest, 'Address');
  await address.clear();
  await address.sendKeys(loopback, Key.ENTER);
  await waitForText(host, 'has connected and wants to play.');
  return loopback;
}

describe('the peer dialog between two copies', () => {
  it('starts the match only once the host has seen who connected and lets them play', async () => {
    await (await field(host, 'A player')).sendKeys('Ann');
    await (await field(guest, 'A player')).sendKeys('Bob');
    await host.driver.findElement(By.css('select[aria-label="Match length"] option[value="3"]')).click();
    await offerAndJoin();
    await shot(host, 'host-knock');
    expect(await host.driver.executeScript('return window.__krPeerPage.started()')).toEqual([]);
    await (await button(host, 'Let them play')).click();
    const started = (session: Session) =>
      waitFor('the match to start', async () => {
        const matches = (await session.driver.executeScript('return window.__krPeerPage.started()')) as Record<string, unknown>[];
        return matches.length ? matches : undefined;
      });
    const [hostMatches, guestMatches] = await Promise.all([started(host), started(guest)]);
    expect(hostMatches).toMatchObject([{ role: 'host', localName: 'Ann', remoteName: 'Bob', matchLength: 3 }]);
    expect(guestMatches).toMatchObject([{ role: 'guest', localName: 'Bob', remoteName: 'Ann', matchLength: 3, matchId: hostMatches[0]!.matchId }]);
  });

  it('turns a connection away, and both sides say so', async () => {
    await offerAndJoin();
    await (await button(host, 'Turn them away')).click();
    await waitFor('the host to say so', async () => (/You turned away the connection from 127\.0\.0\.1:\d+\./.test(await textOf(host)) ? true : undefined));
    await waitForText(guest, 'the other player left: the host turned this connection away');
    await Promise.all([shot(host, 'host-turned-away'), shot(guest, 'guest-turned-away')]);
    expect(await host.driver.executeScript('return window.__krPeerPage.started().length')).toBe(1);
    // Back at its first state, the dialog offers again.
    expect(await (await button(host, 'Offer a match')).isEnabled()).toBe(true);
  });

  it('draws the dice record of a match whose record does not check out', async () => {
    await host.driver.executeScript(
      `window.__krPeerPage.showRecord(
         { matchLength: 1, player1: 'Ann', player2: 'Bob', games: [] },
         { scheme: 'some.other.scheme', commitmentHash: 'sha256', rollHmac: 'hmac-sha256', matchId: 'x', dicePerRoll: 2, rolls: [] },
         'Ann-Bob')`,
    );
    await waitForText(host, 'These dice do not check out.');
    const text = await textOf(host);
    expect(text).toContain('The record names a scheme this version does not know');
    await shot(host, 'dice-record');
  });
});
