// A short match transcribed in the real window: the dice typed on the keyboard, the checkers
// moved with keys on the board's points, a double and a drop; the program restarted and the
// transcription resumed from the landing with its game still ended, finished, and found in the
// store (and on the landing's finished list) after another restart.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { removeHome, startDisplay, startSession, waitFor, type Session } from './harness';

const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-transcribe-shots');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let home: string;

beforeAll(async () => {
  display = await startDisplay();
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-transcribe-'));
  mkdirSync(shots, { recursive: true });
  session = await startSession({ display: display.display, home });
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  removeHome(home);
});

const until = (what: string, probe: () => Promise<unknown>, ms?: number) => waitFor(what, async () => ((await probe()) ? true : undefined), ms);

async function shot(name: string): Promise<void> {
  writeFileSync(join(shots, `${name}.png`), await session.driver.takeScreenshot(), 'base64');
}

const button = (text: string) => session.driver.findElement(By.xpath(`//button[normalize-space()='${text}']`));
const text = async (css: string) => (await session.driver.findElements(By.css(css))).length > 0 ? session.driver.findElement(By.css(css)).getText() : '';
const logRows = async () => (await session.driver.findElements(By.css('ol.log li'))).length;

/**
 * Keys typed to the window, not to a control, as key events the page hears. The driver's own key
 * actions wait forever here once the focused button (Next game, say) has left the page.
 */
async function type(...keys: string[]): Promise<void> {
  for (const key of keys) {
    await session.driver.executeScript(
      `document.activeElement?.blur();
       window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], bubbles: true, cancelable: true }));`,
      key === Key.ENTER ? 'Enter' : key,
    );
  }
}

/** Enter pressed on a point of the board: the point's primary gesture, as a left click. */
async function point(slot: number): Promise<void> {
  await session.driver.findElement(By.css(`rect[aria-label="Point ${slot}"]`)).sendKeys(Key.ENTER);
}

async function openTranscribe(): Promise<void> {
  // No engine is installed here: the frame says so once per run, and the notice is put aside.
  const notNow = By.xpath('//dialog[@open]//button[normalize-space()="Not now"]');
  await until('the no-engine notice', async () => (await session.driver.findElements(notNow)).length > 0);
  await session.driver.findElement(notNow).click();
  await session.driver.findElement(By.xpath("//header//button[normalize-space()='Transcribe']")).click();
  await until('the landing', async () => (await session.driver.findElements(By.css('[data-testid=transcription-list]'))).length > 0);
}

async function restart(): Promise<void> {
  await session.stop();
  session = await startSession({ display: display.display, home });
  await openTranscribe();
}

const saved = () => until('the save', async () => (await text('[data-testid=save-line]')) === '✓ Saved to archive');

describe('transcribing a match', () => {
  it('enters a game by keys, resumes it after a restart, finishes, and is stored', async () => {
    const { driver } = session;
    await openTranscribe();
    expect(await driver.findElement(By.css('[data-testid=transcription-list]')).getText()).toContain('Nothing part-transcribed.');
    await shot('transcribe-landing-empty');
    await button('New transcription').click();
    await button('Edit…').click();
    await driver.findElement(By.css('input[data-field=player1]')).sendKeys('Ann');
    await driver.findElement(By.css('input[data-field=player2]')).sendKeys('Bob');
    await button('Done').click();
    await driver.findElement(By.css('[data-testid=new-length] option[value="3"]')).click();
    await button('Start').click();
    await until('the status strip', async () => (await text('[data-testid=status-strip]')).includes('Press 1–6'));

    // An opening double is refused; the first die stays.
    await type('4', '4');
    await until('the opening-double banner', async () => (await text('p.banner')).includes("can't be a double"));
    await type('2');
    await until('the roll on the board', async () => (await driver.findElements(By.css('rect[aria-label="Point 8"]'))).length > 0);
    // Until a step is made the dice can be typed again.
    expect(await driver.findElement(By.css('[data-testid=status-strip]')).getText()).toContain('Retype to correct');
    await point(8);
    await point(6);
    await until('the finished entry', async () => (await button('Finalize').getAttribute('disabled')) === null);
    await shot('transcribe-entry');
    await type(Key.ENTER);
    await until('the first turn in the log', async () => (await logRows()) === 1);

    // Bob 6-5: 24/13 from his side (slot 1 on through slot 7 to 12).
    await type('6', '5');
    await point(1);
    await point(7);
    await type(Key.ENTER);
    await until('the second turn', async () => (await logRows()) === 2);
    expect(await driver.findElement(By.css('ol.log')).getText()).toContain('24/');

    // Ann doubles, Bob drops: Ann wins the game at 1.
    await type('d');
    await until('the double', async () => (await text('[data-testid=status-strip]')).includes('doubles to 2'));
    await button('Drop').sendKeys(Key.ENTER);
    await until('the game over', async () => (await text('[data-testid=status-strip]')).includes('Game over.'));
    await saved();
    await shot('transcribe-game-over');

    await restart();
    const landing = await session.driver.findElement(By.css('[data-testid=transcription-list]')).getText();
    expect(landing).toContain('Ann vs Bob');
    expect(landing).toContain('1 game');
    await shot('transcribe-landing-continue');
    await button('Resume').click();
    // The ended game comes back ended, Ann one point up: nothing more is entered in it.
    await until('the resumed game', async () => (await logRows()) === 4);
    expect(await text('[data-testid=status-strip]')).toContain('Game over.');
    const score = await session.driver.findElements(By.css('[aria-label=Score] input'));
    expect(await Promise.all(score.map((input) => input.getAttribute('value')))).toEqual(['1', '0']);
    await type('3', '1');
    expect(await logRows()).toBe(4);

    await button('Finish transcription').click();
    await until('the finished transcription', async () => (await text('aside')).includes('✓ Finished'));
    await saved();
    const listed = (await session.call('list_matches')).ok as { player1: string; player2: string; source: string; finished: boolean; games: number }[];
    expect(listed).toEqual([expect.objectContaining({ player1: 'Ann', player2: 'Bob', source: 'transcribed', finished: true, games: 1 })]);

    // The screen at the window's size and at the largest text size.
    await shot('transcribe-1100x800');
    await session.driver.executeScript("document.documentElement.style.setProperty('--kr-ui-scale', '1.5')");
    await shot('transcribe-largest-text');

    await restart();
    const finished = await session.driver.findElement(By.css('[data-testid=transcription-list]')).getText();
    expect(finished).toContain('Nothing part-transcribed.');
    expect(finished.slice(finished.indexOf('Transcribed matches'))).toContain('Ann vs Bob');
    await shot('transcribe-landing-finished');
  }, 300_000);
});
