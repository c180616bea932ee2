// Driving the Play screen as a player does: starting a match against the bot from the home
// screen, reading the live position and the status, entering one legal play.
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { Side, generatePlays, idsToPosition, type PositionRecord } from '../game';
import { waitFor } from './harness';

/** Waits until `probe` holds; `waitFor` takes undefined as not yet. */
export const until = (what: string, probe: () => Promise<unknown>, ms?: number) =>
  waitFor(what, async () => ((await probe()) ? true : undefined), ms);

export type Press = (element: WebElement) => Promise<void>;

export function playScreen(driver: WebDriver) {
  const button = (text: string) => driver.findElement(By.xpath(`//button[normalize-space()='${text}']`));

  /** Starts a 1-point match against the bot from the home screen, the bot at its fastest. */
  async function startMatch(): Promise<void> {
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
    return driver.executeScript<{ id: string | null; status: string; result: boolean }>(`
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


  /** Enters one legal play of ours: for each step the die comes first (a dice click swaps), then the point. */
  async function enterPlay(position: PositionRecord, press: Press): Promise<void> {
    const { die1, die2 } = position.dice;
    const play = generatePlays(position.points, Side.Bottom, die1, die2)[0]!;
    // The dice in the order the board offers them, higher first until a dice click swaps them.
    const order = [Math.max(die1, die2), Math.min(die1, die2)];
    for (const move of play.moves) {
      if (die1 !== die2 && order[0] !== move.die) {
        await press(await driver.findElement(By.css('rect[data-zone=dice]')));
        order.reverse();
      }
      const label = move.from === 25 ? 'Bottom bar' : `Point ${move.from}`;
      await press(await driver.findElement(By.css(`rect[aria-label="${label}"]`)));
      if (die1 !== die2) order.shift();
    }
  }

  return { button, startMatch, state, enterPlay };
}
