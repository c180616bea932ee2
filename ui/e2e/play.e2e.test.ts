// Whole games in the real window: a 1-point match against the playing test engine started
// from the home screen's form, every move of ours entered on the board (once with the mouse,
// once with keys only), the bot answering, until the result card shows.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Side, generatePlays, idsToPosition, type PositionRecord } from '../game';
import { startDisplay, startSession, waitFor, type Session } from './harness';

const here = dirname(fileURLToPath(import.meta.url));
const tsx = join(here, '..', 'node_modules', '.bin', 'tsx');
const playingEngine = join(here, '..', '..', 'tests', 'engines', 'playing', 'playing_engine.ts');
const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-play-shots');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let workDir: string;

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-play-'));
  mkdirSync(shots, { recursive: true });
  writeFileSync(
    join(workDir, 'engines.local.json'),
    JSON.stringify({ engines: [{ id: 'playing', name: 'Playing', command: tsx, args: [playingEngine], instances: 1 }] }),
  );
  session = await startSession({ display: display.display, workDir });
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  rmSync(workDir, { recursive: true, force: true });
});

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Waits until `probe` holds; `waitFor` takes undefined as not yet. */
const until = (what: string, probe: () => Promise<unknown>, ms?: number) =>
  waitFor(what, async () => ((await probe()) ? true : undefined), ms);

async function shot(name: string): Promise<void> {
  writeFileSync(join(shots, `${name}.png`), await session.driver.takeScreenshot(), 'base64');
}

const button = (text: string) => session.driver.findElement(By.xpath(`//button[normalize-space()='${text}']`));

/** Starts a 1-point match against the bot from the home screen, the bot at its fastest. */
async function startMatch(): Promise<void> {
  const { driver } = session;
  await driver.executeScript('document.querySelector(".top-bar button").click()');
  await until('the bot list', async () => (await driver.findElements(By.css('[data-testid=bot-select] option'))).length > 0);
  await driver.findElement(By.css('[data-testid=match-length] option[value="1"]')).click();
  await button('Start game').click();
  await until('the Play screen', async () => (await driver.findElements(By.css('[data-testid=play-screen]'))).length > 0);
  await driver.findElement(By.css('button.gear')).click();
  await button('Fast').click();
  await driver.findElement(By.css('dialog button.close')).click();
}

/** What the screen shows now: the live position (from its identifier button) and the status. */
async function state(): Promise<{ position: PositionRecord | null; status: string; result: boolean }> {
  return session.driver.executeScript<{ id: string | null; status: string; result: boolean }>(`
    const id = [...document.querySelectorAll('.ids button')].map((b) => b.title).find((t) => t.includes('gnubg ID'));
    return {
      id: id ? id.slice(id.lastIndexOf('— ') + 2) : null,
      status: document.querySelector('[data-testid=turn-status]')?.textContent ?? '',
      result: !!document.querySelector('[role=dialog][aria-label="Game result"]'),
    };`).then(({ id, status, result }) => {
    const [positionId, matchId] = (id ?? ':').split(':');
    return { position: id ? idsToPosition(positionId!, matchId!) : null, status, result };
  });
}

type Press = (element: WebElement) => Promise<void>;

/** Enters one legal play of ours: for each step the die comes first (a dice click swaps), then the point. */
async function enterPlay(position: PositionRecord, press: Press): Promise<void> {
  const { die1, die2 } = position.dice;
  const play = generatePlays(position.points, Side.Bottom, die1, die2)[0]!;
  // The dice in the order the board offers them, higher first until a dice click swaps them.
  const order = [Math.max(die1, die2), Math.min(die1, die2)];
  for (const move of play.moves) {
    if (die1 !== die2 && order[0] !== move.die) {
      await press(await session.driver.findElement(By.css('rect[data-zone=dice]')));
      order.reverse();
    }
    const label = move.from === 25 ? 'Bottom bar' : `Point ${move.from}`;
    await press(await session.driver.findElement(By.css(`rect[aria-label="${label}"]`)));
    if (die1 !== die2) order.shift();
  }
}

/** Plays the game out; `press` enters a gesture on a board zone, `finish` finalizes. */
async function playOut(press: Press, finish: () => Promise<void>, shotPrefix: string): Promise<number> {
  let ourTurns = 0;
  let shotThinking = false;
  for (let step = 0; step < 2000; step++) {
    const now = await state();
    if (now.result) return ourTurns;
    if (now.status.endsWith('thinking…') && !shotThinking) {
      shotThinking = true;
      await shot(`${shotPrefix}-bot-thinking`);
    }
    const ours = now.status.startsWith('On roll: You · ') && now.position !== null;
    const entering = ours && (await session.driver.findElements(By.css('rect[data-zone=point]'))).length > 0;
    if (!entering || now.position === null) {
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
    if (ourTurns === 0) await shot(`${shotPrefix}-moving`);
    await enterPlay(now.position, press);
    await until('the finished entry', async () => !(await button('Finalize').getAttribute('disabled')) || (await state()).result);
    if (!(await state()).result) await finish();
    ourTurns += 1;
    await until('the turn to pass', async () => {
      const after = await state();
      return after.result || !after.status.startsWith('On roll: You · ') || after.position?.dice.die1 !== die1 || after.position?.dice.die2 !== die2;
    });
  }
  throw new Error('the game did not end');
}

describe('a 1-point match against the bot', () => {
  it('is played to the result card with the mouse', async () => {
    await startMatch();
    await shot('mouse-rolling');
    const turns = await playOut(
      (element) => element.click(),
      () => button('Finalize').click(),
      'mouse',
    );
    expect(turns).toBeGreaterThan(0);
    const card = await session.driver.findElement(By.css('[role=dialog][aria-label="Game result"]'));
    expect(await card.getText()).toMatch(/win .* win the match/);
    await shot('mouse-result');
  }, 600_000);

  it('is played to the result card with keys only', async () => {
    const { driver } = session;
    await button('New match').click();
    await startMatch();
    const turns = await playOut(
      (element) => element.sendKeys(Key.ENTER),
      async () => {
        await driver.executeScript('document.activeElement?.blur()');
        await driver.actions().sendKeys(Key.ENTER).perform();
      },
      'keys',
    );
    expect(turns).toBeGreaterThan(0);
    await shot('keys-result');
  }, 600_000);
});
