// Whole games in the real window: a 1-point match against the playing test engine started
// from the home screen's form, every move of ours entered on the board (once with the mouse,
// once with keys only), the bot answering, until the result card shows.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { type PositionRecord, Side, generatePlays } from '../game';
import { atEachLayoutSize, landingsOnHover, startDisplay, startSession, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';
import { type Press, button as buttonOf, enterPlay, enteringOurPlay, screenState, sleep, startBotMatch, until, writePlayingEngine } from './playing';

const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-play-shots');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
const startShared = () => startSession({ display: display.display, workDir });
let workDir: string;

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-play-'));
  mkdirSync(shots, { recursive: true });
  writePlayingEngine(workDir);
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  rmSync(workDir, { recursive: true, force: true });
});

async function shot(name: string): Promise<void> {
  writeFileSync(join(shots, `${name}.png`), await session.driver.takeScreenshot(), 'base64');
}

const state = () => screenState(session);

/** Points at the checker our first legal play starts from: the board marks where its dice take it. */
async function landingsFromOurChecker(position: PositionRecord): Promise<void> {
  const from = generatePlays(position.points, Side.Bottom, position.dice.die1, position.dice.die2)[0]!.moves[0]!.from;
  expect(await landingsOnHover(session.driver, from === 25 ? 'Bottom bar' : `Point ${from}`)).toBeGreaterThan(0);
}

/** How far the live controls end above the board pane's foot: the board takes the height it can. */
async function bandUnderControls(): Promise<number> {
  return session.driver.executeScript<number>(`
    const pane = document.querySelector('.board-pane').getBoundingClientRect();
    const controls = document.querySelector('[aria-label="Live controls"]').getBoundingClientRect();
    return Math.round(pane.bottom - controls.bottom);`);
}

/**
 * The tutor's card with the ranking asked for: its one way on stays in the window. Then
 * tutoring stops (the play stands) and the game goes on in free play.
 */
let hintsSeen = 0;
async function tutorCardWithHint(): Promise<void> {
  const { driver } = session;
  hintsSeen += 1;
  await buttonOf(session, 'See hint').click();
  await until('the ranking', async () => (await driver.findElement(By.css('[data-testid=tutor-card]')).getText()).includes('Top moves'));
  const [bottom, height] = await driver.executeScript<[number, number]>(
    `return [document.evaluate("//button[normalize-space()='Play again']", document, null, 9).singleNodeValue.getBoundingClientRect().bottom, innerHeight]`,
  );
  expect(bottom).toBeLessThanOrEqual(height);
  await shot('keys-tutor-hint');
  await driver.findElement(By.xpath("//*[@data-testid='tutor-card']//label/input")).click();
  await until('the card to close', async () => (await driver.findElements(By.css('[data-testid=tutor-card]'))).length === 0);
}

/** Plays the game out; `press` enters a gesture on a board zone, `finish` finalizes. */
async function playOut(press: Press, finish: () => Promise<void>, shotPrefix: string): Promise<number> {
  let ourTurns = 0;
  let shotThinking = false;
  for (let step = 0; step < 2000; step++) {
    const now = await state();
    if (now.result) return ourTurns;
    if ((await session.driver.findElements(By.css('[data-testid=tutor-card]'))).length > 0) {
      await tutorCardWithHint();
      continue;
    }
    if (now.status.endsWith('thinking…') && !shotThinking) {
      shotThinking = true;
      await shot(`${shotPrefix}-bot-thinking`);
    }
    if (!(await enteringOurPlay(session, now)) || now.position === null) {
      await sleep(60);
      continue;
    }
    const { die1, die2 } = now.position.dice;
    const plays = generatePlays(now.position.points, Side.Bottom, die1, die2);
    // A forced or impossible roll plays itself.
    if (plays.length <= 1) {
      await sleep(60);
      continue;
    }
    if (ourTurns === 0) {
      await landingsFromOurChecker(now.position);
      await shot(`${shotPrefix}-moving`);
      expect(await bandUnderControls()).toBeLessThan(40);
    }
    await enterPlay(session, now.position, press);
    await until('the finished entry', async () => !(await buttonOf(session, 'Finalize').getAttribute('disabled')) || (await state()).result);
    if (!(await state()).result) await finish();
    ourTurns += 1;
    // In Tutor mode the card may stand over the board first.
    await until('the turn to pass', async () => {
      if ((await session.driver.findElements(By.css('[data-testid=tutor-card]'))).length > 0) return true;
      const after = await state();
      return after.result || !after.status.startsWith('On roll: You · ') || after.position?.dice.die1 !== die1 || after.position?.dice.die2 !== die2;
    });
  }
  throw new Error('the game did not end');
}

/** The scorecards and the evaluation beside the finished game, a browsed turn's ranked moves, and the split dragged to its limits. */
async function panesAfterTheGame(): Promise<void> {
  const { driver } = session;
  const side = await driver.findElement(By.css('aside[aria-label=Match]'));
  expect(await side.getText()).toMatch(/Performance Rating[\s\S]*PR progression[\s\S]*Evaluation/);
  // The ratings name the grading bot with its engine, and at every size their names and counts
  // stay whole inside their own columns: none cut, none running into the next.
  expect(await side.findElement(By.css('.scorecard .engine')).getText()).toBe('Playing Greedy');
  // At the largest text, with the pane at its top, the heading and each side's name and rating
  // stand in its view.
  await atEachLayoutSize(driver, async (size, name) => {
    const spilt = await driver.executeScript<string[]>(`
      return [...document.querySelectorAll('aside[aria-label=Match] .scorecard .side > *')]
        .filter((part) => part.scrollWidth > part.clientWidth + 1).map((part) => part.textContent);`);
    expect(spilt, name).toEqual([]);
    const hidden = await driver.executeScript<string[]>(`
      const pane = document.querySelector('aside[aria-label=Match]');
      pane.scrollTop = 0;
      const box = pane.getBoundingClientRect();
      return [...pane.querySelectorAll('.scorecard .head, .scorecard .name, .scorecard .pr')]
        .filter((part) => { const r = part.getBoundingClientRect(); return r.top < box.top || r.bottom > box.bottom; })
        .map((part) => part.textContent);`);
    if (size.scale > 1) expect(hidden, name).toEqual([]);
    await shot(`scorecard-${name}`);
  });
  await driver.findElement(By.css('[aria-label="Move log"] button[data-index="0"]')).click();
  await until('the first turn ranked', async () => (await driver.findElement(By.css('section[aria-label=Moves]')).getText()).includes('Top moves'));
  // In Coaching the ranking tells only what each play cost: no equities, no chances.
  const ranking = () => driver.findElement(By.css('section[aria-label=Moves] .move-table')).getText();
  expect(await ranking()).toMatch(/Equity[\s\S]*P: \d/);
  await driver.findElement(By.css('[data-testid=play-mode] option[value=coaching]')).click();
  await until('the ranking against the best', async () => (await ranking()).includes('vs best'));
  expect(await ranking()).not.toMatch(/P: |O: /);
  await shot('coaching-ranking');
  await driver.findElement(By.css('[data-testid=play-mode] option[value=free]')).click();
  const divider = await driver.findElement(By.css('[role=separator][aria-label="Resize move list and evaluation"]'));
  const share = async () => Number(await divider.getAttribute('aria-valuenow'));
  expect(await share()).toBe(67);
  const split = await driver.executeScript<{ x: number; top: number }>(
    'const r = arguments[0].parentElement.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), top: Math.round(r.top) }',
    divider,
  );
  const dragTo = (y: number) => driver.actions({ async: true }).move({ origin: divider }).press().move({ x: split.x, y, duration: 100 }).release().perform();
  // Dragged past its top the top pane keeps its limit, and the drag selects none of the page's
  // text; the arrow keys move it within its limits.
  await dragTo(split.top + 2);
  expect(await share()).toBe(20);
  expect(await driver.executeScript('return String(getSelection())')).toBe('');
  await divider.sendKeys(Key.ARROW_DOWN);
  expect(await share()).toBe(23);
  await divider.sendKeys(Key.ARROW_UP, Key.ARROW_UP);
  expect(await share()).toBe(20);
  await shot('mouse-browsing-panes');
  await buttonOf(session, '● Return to live').click();
}

/** The set-up form's score fields follow a shorter match: each keeps to the new length − 1. */
async function scoresFollowTheLength(): Promise<void> {
  const { driver } = session;
  await driver.executeScript('document.querySelector(".top-bar button").click()');
  await until('the bot list', async () => (await driver.findElements(By.css('[data-testid=bot-select] option'))).length > 0);
  const fields = await driver.findElements(By.css('form[aria-label="Bot game set-up"] input[type=number]'));
  const values = () => Promise.all(fields.map((field) => field.getAttribute('value')));
  for (const [field, score] of [[fields[0]!, '4'], [fields[1]!, '2']] as const) {
    await field.clear();
    await field.sendKeys(score, Key.TAB);
  }
  expect(await values()).toEqual(['4', '2']);
  await driver.findElement(By.css('[data-testid=match-length] option[value="3"]')).click();
  expect(await values()).toEqual(['2', '2']);
  await driver.findElement(By.css('[data-testid=match-length] option[value="1"]')).click();
  expect(await values()).toEqual(['0', '0']);
}

describe('a 1-point match against the bot', () => {
  it('is played to the result card with the mouse', async () => {
    await scoresFollowTheLength();
    await startBotMatch(session, 1);
    await shot('mouse-rolling');
    const turns = await playOut(
      (element) => element.click(),
      () => buttonOf(session, 'Finalize').click(),
      'mouse',
    );
    expect(turns).toBeGreaterThan(0);
    const card = await session.driver.findElement(By.css('[role=dialog][aria-label="Game result"]'));
    expect(await card.getText()).toMatch(/wins? .* wins? the match/);
    await shot('mouse-result');
    await panesAfterTheGame();
  });

  it('is played to the result card with keys only, the tutor warning at any difference until asked for the ranking', async () => {
    const { driver } = session;
    await buttonOf(session, 'New match').click();
    await startBotMatch(session, 1);
    await until('the mode select', async () => (await driver.findElements(By.css('[data-testid=play-mode]'))).length > 0);
    await driver.findElement(By.css('[data-testid=play-mode] option[value=tutor]')).click();
    await driver.findElement(By.css('[data-testid=warn-level] option[value=anyDifference]')).click();
    const turns = await playOut(
      (element) => element.sendKeys(Key.ENTER),
      async () => {
        await driver.executeScript('document.activeElement?.blur()');
        await driver.actions().sendKeys(Key.ENTER).perform();
      },
      'keys',
    );
    expect(turns).toBeGreaterThan(0);
    // Our plays are the first legal ones, not the best: the tutor speaks up once at least.
    expect(hintsSeen).toBe(1);
    await shot('keys-result');
  });
});
