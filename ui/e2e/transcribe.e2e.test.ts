// Matches transcribed in the real window by key presses: the dice typed on the keyboard, the
// checkers moved with Enter on the board's points, doubles, takes and drops answered with Enter
// on their buttons. A one-game transcription is resumed after a restart with its game still
// ended, finished by hand and found on the landing's finished list after another restart; a
// 3-point match is entered to its end and found in Review with its score and both games.
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { atEachLayoutSize, drawnBoard, landingsOnHover, pageOverflow, removeHome, screenshot, startDisplay, startSession, waitFor, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-transcribe-shots');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
const startShared = () => startSession({ display: display.display, home });
let home: string;

beforeAll(async () => {
  display = await startDisplay();
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-transcribe-'));
  mkdirSync(shots, { recursive: true });
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  removeHome(home);
});

const until = (what: string, probe: () => Promise<unknown>, ms?: number) => waitFor(what, async () => ((await probe()) ? true : undefined), ms);
const shot = (name: string) => screenshot(session.driver, join(shots, `${name}.png`));

const button = (text: string) => session.driver.findElement(By.xpath(`//button[normalize-space()='${text}']`));
const topBar = (text: string) => By.xpath(`//header//button[normalize-space()='${text}']`);
const text = async (css: string) => (await session.driver.findElements(By.css(css))).length > 0 ? session.driver.findElement(By.css(css)).getText() : '';
const strip = () => text('[data-testid=status-strip]');
const logRows = async () => (await session.driver.findElements(By.css('ol.log li'))).length;
const scores = async () =>
  Promise.all((await session.driver.findElements(By.css('[aria-label=Score] input'))).map((input) => input.getAttribute('value')));

/**
 * Keys pressed on the window, not on a control: a click on the move list's heading first takes
 * the focus off any button or point (Enter there would press it instead).
 */
async function press(...keys: string[]): Promise<void> {
  await session.driver.findElement(By.css('section.moves h2')).click();
  await session.driver.actions().sendKeys(...keys).perform();
}

/** Enter pressed on a zone of the board: on a point, its primary gesture, as a left click. */
async function zone(label: string): Promise<void> {
  await session.driver.findElement(By.css(`rect[aria-label="${label}"]`)).sendKeys(Key.ENTER);
}
const point = (slot: number) => zone(`Point ${slot}`);
/** A point named as the board draws it while Top is on roll: in Top's own numbering. */
const topPoint = (slot: number) => point(25 - slot);

/** Enter on the window finalizes the entered turn, which then stands in the log. */
async function finalize(turns: number): Promise<void> {
  await until('the finished entry', async () => (await button('Finalize').getAttribute('disabled')) === null);
  await press(Key.ENTER);
  await until(`turn ${turns} in the log`, async () => (await logRows()) === turns);
}

/** The side on roll doubles with D; the other answers with Enter on Take or Drop. */
async function double(doubler: string, value: number, answer: 'Take' | 'Drop'): Promise<void> {
  await press('d');
  await until(`${doubler}'s double`, async () => (await strip()).includes(`${doubler} doubles to ${value}`));
  await button(answer).sendKeys(Key.ENTER);
}

/** The top bar's Transcribe, as a user goes there; done once it is the active screen, painted. */
async function openTranscribe(): Promise<void> {
  // No engine is installed here: the frame says so once per run, and the notice is put aside.
  const notNow = By.xpath('//dialog[@open]//button[normalize-space()="Not now"]');
  await until('the no-engine notice', async () => (await session.driver.findElements(notNow)).length > 0);
  await session.driver.findElement(notNow).click();
  await until('the notice to close', async () => (await session.driver.findElements(notNow)).length === 0);
  await session.driver.findElement(topBar('Transcribe')).click();
  await until('Transcribe to be the active screen', async () => (await session.driver.findElement(topBar('Transcribe')).getAttribute('aria-pressed')) === 'true');
  await until('the landing', async () => (await session.driver.findElements(By.css('[data-testid=transcription-list]'))).length > 0);
}

async function restart(): Promise<void> {
  await session.stop();
  session = await startShared();
  await openTranscribe();
}

/** A new transcription between Ann (bottom) and Bob (top), started from the landing. */
async function startMatch(length: number): Promise<void> {
  const { driver } = session;
  await button('New transcription').click();
  await button('Edit…').click();
  // The dialog's ✕ (focused first, with its ring) stands clear of the first field.
  const clearance = await driver.executeScript<number>(`
    const close = document.querySelector('dialog[open] button[aria-label=Close]').getBoundingClientRect();
    return document.querySelector('dialog[open] input[data-field=player1]').getBoundingClientRect().top - close.bottom;`);
  expect(clearance).toBeGreaterThanOrEqual(4);
  await driver.findElement(By.css('input[data-field=player1]')).sendKeys('Ann');
  await driver.findElement(By.css('input[data-field=player2]')).sendKeys('Bob');
  await button('Done').click();
  await driver.findElement(By.css(`[data-testid=new-length] option[value="${length}"]`)).click();
  await button('Start').click();
  await until('the status strip', async () => (await strip()).includes('Press 1–6'));
}

const saved = () => until('the save', async () => (await text('[data-testid=save-line]')) === '✓ Saved to archive');

describe('transcribing a match', () => {
  it('enters a game by keys, resumes it after a restart, finishes, and is stored', async () => {
    const { driver } = session;
    await openTranscribe();
    expect(await driver.findElement(By.css('[data-testid=transcription-list]')).getText()).toContain('Nothing part-transcribed.');
    await shot('transcribe-landing-empty');
    await startMatch(3);
    // An empty move log says so once, not again for the plays it cannot rank yet.
    expect(await text('section.moves')).toContain('No turns yet.');
    expect(await text('section.moves')).not.toContain('No moves yet.');

    // An opening double is refused; the first die stays.
    await press('4', '4');
    await until('the opening-double banner', async () => (await text('p.banner')).includes("can't be a double"));
    await press('2');
    await until('the roll on the board', async () => (await strip()).includes('Retype to correct'));
    // Ann's 4-2 from her mid-point: 13/9 first, then 13/11, both free.
    expect(await landingsOnHover(driver, 'Point 13')).toBe(2);
    await shot('transcribe-landings');
    await point(8);
    await point(6);
    await until('the finished entry', async () => (await button('Finalize').getAttribute('disabled')) === null);
    await shot('transcribe-entry');
    await finalize(1);

    // Bob 6-5: 24/13 from his side (slot 1 on through slot 7 to 12).
    await press('6', '5');
    await topPoint(1);
    await topPoint(7);
    await finalize(2);
    expect(await driver.findElement(By.css('ol.log')).getText()).toContain('24/');

    // Ann doubles, Bob drops: Ann wins the game at 1.
    await double('Ann', 2, 'Drop');
    await until('the game over', async () => (await strip()).includes('Game over.'));
    await saved();
    // The save line still reads saved from the turn before while the game's end waits for its
    // save, and the restart below ends the program without a window close that would write it.
    await until('the ended game in the store', async () => {
      const [row] = (await session.call('list_matches')).ok as { id: string }[];
      if (row === undefined) return undefined;
      const stored = (await session.call('load_match', { id: row.id })).ok as { games: { points_won: number | null }[] };
      return stored.games[0]?.points_won === 1 ? true : undefined;
    });
    await shot('transcribe-game-over');

    await restart();
    const landing = await session.driver.findElement(By.css('[data-testid=transcription-list]')).getText();
    expect(landing).toContain('Ann vs Bob');
    expect(landing).toContain('1 game');
    await shot('transcribe-landing-continue');
    await button('Resume').click();
    // The ended game comes back ended, Ann one point up: nothing more is entered in it.
    await until('the resumed game', async () => (await logRows()) === 4);
    expect(await strip()).toContain('Game over.');
    expect(await scores()).toEqual(['1', '0']);
    await press('3', '1');
    expect(await logRows()).toBe(4);

    await button('Finish transcription').click();
    await until('the finished transcription', async () => (await text('aside')).includes('✓ Finished'));
    await saved();
    const listed = (await session.call('list_matches')).ok as { player1: string; player2: string; source: string; finished: boolean; games: number }[];
    expect(listed).toEqual([expect.objectContaining({ player1: 'Ann', player2: 'Bob', source: 'transcribed', finished: true, games: 1 })]);

    // The screen at both window sizes and text sizes: the status strip ("Game over." and its
    // buttons) stays under the board in the window, the page does not scroll, and the board
    // keeps at least half the width.
    await atEachLayoutSize(session.driver, async (size, name) => {
      await until(`the strip in the window at ${name}`, async () => {
        const strip = await session.driver.executeScript<number>("return document.querySelector('[data-testid=status-strip]').getBoundingClientRect().bottom");
        const page = await pageOverflow(session.driver);
        return strip <= page.height && page.below <= 0 && page.right <= 0;
      });
      expect((await drawnBoard(session.driver)).width).toBeGreaterThanOrEqual(size.width / 2);
      await shot(`transcribe-${name}`);
    });

    await restart();
    const finished = await session.driver.findElement(By.css('[data-testid=transcription-list]')).getText();
    expect(finished).toContain('Nothing part-transcribed.');
    expect(finished.slice(finished.indexOf('Transcribed matches'))).toContain('Ann vs Bob');
    await shot('transcribe-landing-finished');
  });

  it('enters a 3-point match by keys to its end and finds it in Review with its score and games', async () => {
    const { driver } = session;
    await startMatch(3);

    // Game 1: Ann opens 3-1 (8/5 6/5), Bob answers 6-5 (24/13); Ann doubles and Bob drops.
    await press('3', '1');
    await point(8);
    await point(6);
    await finalize(1);
    await press('6', '5');
    await topPoint(1);
    await topPoint(7);
    await finalize(2);
    await double('Ann', 2, 'Drop');
    await until('the end of game 1', async () => (await strip()).includes('Game over.'));
    expect(await scores()).toEqual(['1', '0']);

    await button('Next game').sendKeys(Key.ENTER);
    await until('game 2', async () => (await strip()).includes('Press 1–6') && (await logRows()) === 0);

    // Game 2: Bob opens 1-3, 8/5 6/5 (the higher die first). A double needs a turn of the game
    // before it.
    await press('1', '3');
    await topPoint(17);
    await topPoint(19);
    await finalize(1);
    // Ann doubles to 2 and Bob takes; Ann plays 6-5 (24/13).
    await double('Ann', 2, 'Take');
    await until('Ann on roll', async () => (await strip()).includes('Press 1–6') && (await logRows()) === 3);
    await press('6', '5');
    await point(24);
    await point(18);
    await finalize(4);
    // Bob, at 0 with the cube, redoubles to 4; Ann takes; Bob plays 4-2.
    await double('Bob', 4, 'Take');
    await until('Bob on roll', async () => (await strip()).includes('Press 1–6') && (await logRows()) === 6);
    await press('4', '2');
    await topPoint(17);
    await topPoint(19);
    await finalize(7);

    // Ann holds the cube at 4 one point up: any game she wins now wins the match, so she may
    // not redouble, and D does nothing.
    expect(await driver.findElements(By.xpath("//button[normalize-space()='Double']"))).toHaveLength(0);
    await press('d');
    expect(await strip()).not.toContain('doubles to');
    // The rest is taken down in free edit: with Ann's roll entered, her last checkers are
    // cleared from their points (borne off), and finalizing that ends the game and the match.
    await press('5', '2', 'i');
    await until('free edit', async () => (await button('ILG').getAttribute('aria-pressed')) === 'true');
    for (const slot of [24, 13, 8]) await zone(`Clear point ${slot}`);
    // The last point is cleared with the pointer: Enter right after that click finalizes, as the
    // keys say, and does not click the zone that kept the focus once more.
    await driver.findElement(By.css('rect[aria-label="Clear point 6"]')).click();
    await driver.actions().sendKeys(Key.ENTER).perform();
    await until('turn 8 in the log', async () => (await logRows()) === 8);
    await until('the match won', async () => (await strip()).includes('Ann wins the match 3–0.'));
    expect(await driver.findElement(By.css('ol.log')).getText()).toContain('(edit)');
    // Winning the match finishes the transcription: no Finish needed.
    await until('the finished transcription', async () => (await text('aside')).includes('✓ Finished'));
    await saved();
    await shot('transcribe-match-won');

    await driver.findElement(topBar('Review')).click();
    const row = By.xpath("//li[@data-match-id][.//*[contains(., 'Ann vs Bob')]][.//*[contains(., '2 games')]]");
    await until('the match in the Review library', async () => (await driver.findElements(row)).length === 1);
    expect(await driver.findElement(row).getText()).toContain('3–0 · to 3 · 2 games');
    await shot('review-library-transcribed');
    await driver.findElement(row).findElement(By.css('button.open')).click();
    const gameChoice = By.css('[role=listbox][title="Which game of the match to review"]');
    await until('the match open in Review', async () => (await driver.findElements(gameChoice)).length > 0);
    const options = await driver.findElement(gameChoice).findElements(By.css('[role=option]'));
    // The driver's element text is empty for the list's rows (their text is read as the page has it).
    expect(await Promise.all(options.map((option) => option.getAttribute('textContent')))).toEqual(['Game 1', 'Game 2']);
    // Game 1: two plays, the double and the drop; game 2: three plays, two doubles taken, the edit.
    await until('game 1 in the log', async () => (await logRows()) === 4);
    await options[1]!.click();
    await until('game 2 in the log', async () => (await logRows()) === 8);
    expect(await driver.findElement(By.css('ol.log')).getText()).toContain('(edit)');
    await shot('review-transcribed-match');
  });
});
