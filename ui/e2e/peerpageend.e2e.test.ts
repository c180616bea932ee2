// A match with a friend whose page goes without leaving it: its web view's process ends (as a
// fault in the graphics driver ends it), or the page is reloaded. The link belonged to that page,
// so the core ends it and tells the friend why, as leaving would; the friend does not wait for a
// move that never comes. Ann plays in the Play screen; Bob's copy is played by the test through
// the interface's own peer modules.
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { expectPageEnd, holdDefaultPeerPort, inPage, readLog, startDisplay, startSession, waitFor, webProcessesOf, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';
import { joinFromPage, loadPeerModules, loopbackOffered, peerBundle } from './peerPage';
import { button, screenState, until } from './playing';

const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-peerpageend-shots');

let display: Awaited<ReturnType<typeof startDisplay>>;
let ann: Session;
let bob: Session;
let releasePort: (() => void) | undefined;
let peerModules: Promise<string>;

const bodyText = (session: Session) => session.driver.findElement(By.css('body')).getText();
const waitForText = (session: Session, text: string) => until(`"${text}" in the window`, async () => (await bodyText(session)).includes(text));

/** The page's start: the no-engine notice put aside, the home screen. */
async function atHome(session: Session): Promise<void> {
  const notNow = By.xpath('//dialog[@open]//button[normalize-space()="Not now"]');
  await until('the no-engine dialog', async () => (await session.driver.findElements(notNow)).length > 0);
  await session.driver.findElement(notNow).click();
}

async function startAnn(): Promise<Session> {
  const started = await startSession({ display: display.display });
  await atHome(started);
  return started;
}

async function startBob(): Promise<Session> {
  const started = await startSession({ display: display.display });
  await loadPeerModules(started, await peerModules);
  return started;
}

beforeAll(async () => {
  display = await startDisplay();
  releasePort = await holdDefaultPeerPort();
  mkdirSync(shots, { recursive: true });
  peerModules = peerBundle();
});

beforeEach(async () => {
  ann = await sessionForNextTest(ann, startAnn);
  bob = await sessionForNextTest(bob, startBob);
});

afterAll(async () => {
  await Promise.all([ann?.stop(), bob?.stop()]);
  releasePort?.();
  display?.stop();
});

/** From her home screen, Ann offers a match in her friend dialog, Bob joins it and she lets him play. */
async function agreeMatch(): Promise<void> {
  await button(ann, 'Play a friend…').click();
  const name = await waitFor('the friend dialog', async () => (await ann.driver.findElements(By.xpath("//input[@placeholder='A player']")))[0]);
  await name.clear();
  await name.sendKeys('Ann');
  await button(ann, 'Offer a match').click();
  await joinFromPage(bob, 'Bob', await loopbackOffered(ann));
  await waitForText(ann, 'has connected and wants to play.');
  await button(ann, 'Let them play').click();
  await inPage(bob, "the match agreed on Bob's side", 'await window.joining;');
  await until('the match on the Play screen', async () => (await screenState(ann)).position !== null);
}

describe('a friend match whose page goes without leaving', () => {
  it('tells the friend when the page is reloaded, whose page starts afresh at home', async () => {
    await agreeMatch();
    await ann.driver.navigate().refresh();

    await until('the goodbye on the other side', async () => ((await bob.driver.executeScript('return window.peerEnded.length')) as number) > 0);
    expect(await bob.driver.executeScript('return window.peerEnded')).toEqual(['the other player left: their window was reloaded']);
    await atHome(ann);
    expect(await ann.call('peer_send', { line: '{}' })).toEqual({ err: 'there is no player connected' });
  });

  it('tells the friend, in their Play screen, when the page’s process ends', async () => {
    await agreeMatch();
    const killed = webProcessesOf(bob);
    expect(killed.length).toBeGreaterThan(0);
    expectPageEnd(bob);
    for (const pid of killed) process.kill(pid, 'SIGKILL');

    await waitForText(ann, 'Bob is no longer connected: the other player left: their window stopped working');
    writeFileSync(join(shots, 'friend-page-ended.png'), await ann.driver.takeScreenshot(), 'base64');
    expect(readLog(bob.appDir)).toMatch(/the web view's process ended, loading the page again/);
    // The driver's session went with the web process it drove.
    await bob.crash();
  });
});
