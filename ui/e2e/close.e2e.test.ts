// Closing the window as a window manager does, right after a change whose save still waits for
// its timer: the program writes it before it ends.
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { programPath, removeHome, startDisplay, startSession, waitFor, type Session } from './harness';

const closeTool = resolve(process.env.KR_CLOSE_WINDOW ?? join(programPath, '..', 'tests', 'shell', 'kr-close-window'));

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let home: string;

beforeAll(async () => {
  display = await startDisplay();
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-close-'));
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  removeHome(home);
});

const until = (what: string, probe: () => Promise<unknown>) => waitFor(what, async () => ((await probe()) ? true : undefined));
const present = async (css: string) => (await session.driver.findElements(By.css(css))).length > 0;
const button = (text: string) => session.driver.findElement(By.xpath(`//button[normalize-space()='${text}']`));

it('writes the turn just entered when the window is closed at once', async () => {
  // Started here, not before all: a start that fails fails this test instead of skipping it.
  session = await startSession({ display: display.display, home });
  const { driver } = session;
  const notNow = By.xpath('//dialog[@open]//button[normalize-space()="Not now"]');
  await until('the no-engine notice', async () => (await driver.findElements(notNow)).length > 0);
  await driver.findElement(notNow).click();
  await driver.findElement(By.xpath("//header//button[normalize-space()='Transcribe']")).click();
  await until('the landing', () => present('[data-testid=transcription-list]'));
  await button('New transcription').click();
  await button('Start').click();
  await until('the status strip', async () => (await driver.findElement(By.css('[data-testid=status-strip]')).getText()).includes('Press 1–6'));

  // The opening 4-2, played 8/4 6/4 with keys on the points, and finalized.
  // Typed on the window, not on a control: a click on the move list's heading takes the focus.
  await driver.findElement(By.css('section.moves h2')).click();
  await driver.actions().sendKeys('4', '2').perform();
  await until('the roll on the board', () => present('rect[aria-label="Point 8"]'));
  for (const slot of [8, 6]) await driver.findElement(By.css(`rect[aria-label="Point ${slot}"]`)).sendKeys(Key.ENTER);
  await until('the finished entry', async () => (await button('Finalize').getAttribute('disabled')) === null);
  await button('Finalize').click();
  await until('the turn in the log', () => present('ol.log li'));

  execFileSync(closeTool, ['Korvane Desktop'], { env: { ...process.env, DISPLAY: display.display } });
  await session.ended();
  await session.stop();

  session = await startSession({ display: display.display, home });
  const listed = (await session.call('list_matches')).ok;
  expect(listed).toEqual([expect.objectContaining({ source: 'transcribed', finished: false, games: 1 })]);
});
