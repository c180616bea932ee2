// Closing the window as a window manager does, or ending the program with a signal (a session's
// logout, a closed terminal, Ctrl+C or Ctrl+\ in the terminal it was started from), right after
// a change whose save still waits for its timer: the program writes it before it ends.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { programPath, readLog, removeHome, startDisplay, startSession, waitFor, type Session } from './harness';

const closeTool = resolve(process.env.KR_CLOSE_WINDOW ?? join(programPath, '..', 'tests', 'shell', 'kr-close-window'));

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let home: string;
/** The program started as a terminal's shell starts it: in a process group of its own. */
let inOwnGroup: string;

beforeAll(async () => {
  display = await startDisplay();
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-close-'));
  inOwnGroup = join(home, 'in-own-group');
  writeFileSync(inOwnGroup, `#!/bin/sh\nexec setsid ${programPath} "$@"\n`);
  chmodSync(inOwnGroup, 0o755);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  removeHome(home);
});

const until = (what: string, probe: () => Promise<unknown>) => waitFor(what, async () => ((await probe()) ? true : undefined));
const present = async (css: string) => (await session.driver.findElements(By.css(css))).length > 0;
const button = (text: string) => session.driver.findElement(By.xpath(`//button[normalize-space()='${text}']`));

/** A new transcription with the opening 4-2 entered as 8/4 6/4 and finalized. */
async function enterOneTurn(): Promise<void> {
  const { driver } = session;
  const notNow = By.xpath('//dialog[@open]//button[normalize-space()="Not now"]');
  await until('the no-engine notice', async () => (await driver.findElements(notNow)).length > 0);
  await driver.findElement(notNow).click();
  await driver.findElement(By.xpath("//header//button[normalize-space()='Transcribe']")).click();
  await until('the landing', () => present('[data-testid=transcription-list]'));
  await button('New transcription').click();
  await button('Start').click();
  await until('the status strip', async () => (await driver.findElement(By.css('[data-testid=status-strip]')).getText()).includes('Press 1–6'));

  // Typed on the window, not on a control: a click on the move list's heading takes the focus.
  await driver.findElement(By.css('section.moves h2')).click();
  await driver.actions().sendKeys('4', '2').perform();
  await until('the roll on the board', () => present('rect[aria-label="Point 8"]'));
  for (const slot of [8, 6]) await driver.findElement(By.css(`rect[aria-label="Point ${slot}"]`)).sendKeys(Key.ENTER);
  await until('the finished entry', async () => (await button('Finalize').getAttribute('disabled')) === null);
  await button('Finalize').click();
  await until('the turn in the log', () => present('ol.log li'));
}

const closeWindow = () => execFileSync(closeTool, ['Korvane Desktop'], { env: { ...process.env, DISPLAY: display.display } });

let stored = 0;

it.each([
  { ending: 'the window is closed', end: closeWindow, logged: null },
  { ending: 'the program gets SIGTERM', end: () => session.signal('SIGTERM'), logged: 'SIGTERM received: closing as the window\'s close does' },
  { ending: 'the program gets SIGHUP', end: () => session.signal('SIGHUP'), logged: 'SIGHUP received: closing as the window\'s close does' },
  // The terminal's SIGINT goes to its whole foreground group: the store's server and the web
  // view's processes must not take it, or the save that waits is lost with them.
  {
    ending: 'Ctrl+C reaches the process group it was started in',
    end: () => session.signalGroup('SIGINT'),
    logged: 'SIGINT received: closing as the window\'s close does',
  },
  {
    ending: 'Ctrl+\\ reaches the process group it was started in',
    end: () => session.signalGroup('SIGQUIT'),
    logged: 'SIGQUIT received: closing as the window\'s close does',
  },
])('writes the turn just entered when $ending at once', async ({ end, logged }) => {
  // Started in the first case, not before all: a start that fails fails a case instead of
  // leaving them all skipped. Each case starts the next one's program.
  if (stored === 0) session = await startSession({ display: display.display, home, binary: inOwnGroup });
  await enterOneTurn();
  end();
  await session.ended();
  await session.stop();
  stored += 1;
  // The program took the signal for a close; a signal's default action would have ended it at once.
  if (logged !== null) expect(readLog(session.appDir)).toContain(logged);

  session = await startSession({ display: display.display, home, binary: inOwnGroup });
  const listed = (await session.call('list_matches')).ok as { source: string; finished: boolean; games: number }[];
  expect(listed).toHaveLength(stored);
  for (const match of listed) expect(match).toMatchObject({ source: 'transcribed', finished: false, games: 1 });
});
