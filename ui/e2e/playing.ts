// What the end-to-end tests of the Play screen share: reading the screen's state (the live
// position from its identifier button, the turn status, the result card), entering a legal play
// of ours on the board, and starting a match against the bot from the home screen's form.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, type WebElement } from 'selenium-webdriver';
import { Side, generatePlays, idsToPosition, type PositionRecord } from '../game';
import { waitFor, type Session } from './harness';

const here = dirname(fileURLToPath(import.meta.url));

/**
 * Lists the playing test engine (one process) in `engines.local.json` of the program's working
 * folder; with a delay it waits that long before each answer, as an engine that thinks does.
 */
export function writePlayingEngine(workDir: string, delayMs = 0): void {
  const tsx = join(here, '..', 'node_modules', '.bin', 'tsx');
  const engine = join(here, '..', '..', 'tests', 'engines', 'playing', 'playing_engine.ts');
  const args = delayMs > 0 ? [engine, '--delay-ms', String(delayMs)] : [engine];
  writeFileSync(join(workDir, 'engines.local.json'), JSON.stringify({ engines: [{ id: 'playing', name: 'Playing', command: tsx, args, instances: 1 }] }));
}

export const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** Waits until `probe` holds; `waitFor` takes undefined as not yet. */
export const until = (what: string, probe: () => Promise<unknown>, ms?: number) =>
  waitFor(what, async () => ((await probe()) ? true : undefined), ms);

/**
 * The turns stored of the newest game of the match in progress. The save line can still tell of
 * the turn before while the last one waits out the save's debounce; the store tells for certain.
 */
export async function storedTurnsOfLastGame(session: Session): Promise<number> {
  const rows = (await session.call('list_matches')).ok as { id: string; finished: boolean }[] | undefined;
  const open = rows?.find((row) => !row.finished);
  if (open === undefined) return 0;
  const stored = (await session.call('load_match', { id: open.id })).ok as { turns: { game_id: number }[] } | undefined;
  const turns = stored?.turns ?? [];
  const last = Math.max(0, ...turns.map((turn) => turn.game_id));
  return turns.filter((turn) => turn.game_id === last).length;
}

export const button = (session: Session, text: string) => session.driver.findElement(By.xpath(`//button[normalize-space()='${text}']`));

/** The live controls' buttons with this text (none when the row does not show it). */
export const buttons = (session: Session, text: string) =>
  session.driver.findElements(By.xpath(`//*[@aria-label='Live controls' or @aria-label='Game result']//button[normalize-space()='${text}']`));

/** The confirm button of the open dialog. */
export const dialogButton = (session: Session, text: string) => session.driver.findElement(By.xpath(`//dialog[@open]//button[normalize-space()='${text}']`));

export interface ScreenState {
  position: PositionRecord | null;
  positionId: string | null;
  status: string;
  result: boolean;
}

/** What the screen shows now: the live position (from its identifier button) and the status. */
export async function screenState(session: Session): Promise<ScreenState> {
  const { id, status, result } = await session.driver.executeScript<{ id: string | null; status: string; result: boolean }>(`
    const id = [...document.querySelectorAll('.ids button')].map((b) => b.title).find((t) => t.includes('gnubg ID'));
    return {
      id: id ? id.slice(id.lastIndexOf('— ') + 2) : null,
      status: document.querySelector('[data-testid=turn-status]')?.textContent ?? '',
      result: !!document.querySelector('[role=dialog][aria-label="Game result"]'),
    };`);
  const [positionId, matchId] = (id ?? ':').split(':');
  return { position: id ? idsToPosition(positionId!, matchId!) : null, positionId: id ? positionId! : null, status, result };
}

/** Our turn, with the dice rolled and the board taking our checkers. */
export async function enteringOurPlay(session: Session, now: ScreenState): Promise<boolean> {
  if (!now.status.startsWith('On roll: You · ') || now.position === null) return false;
  return (await session.driver.findElements(By.css('rect[data-zone=point]'))).length > 0;
}

export type Press = (element: WebElement) => Promise<void>;

/** Enters one legal play of ours: for each step the die comes first (a dice click swaps), then the point. */
export async function enterPlay(session: Session, position: PositionRecord, press: Press, side: Side = Side.Bottom): Promise<void> {
  const { die1, die2 } = position.dice;
  const play = generatePlays(position.points, side, die1, die2)[0];
  if (!play) return;
  // The dice in the order the board offers them, higher first until a dice click swaps them.
  const order = [Math.max(die1, die2), Math.min(die1, die2)];
  for (const move of play.moves) {
    if (die1 !== die2 && order[0] !== move.die) {
      await press(await session.driver.findElement(By.css('rect[data-zone=dice]')));
      order.reverse();
    }
    // The points are named as they are drawn: in the numbering of the side on roll.
    const label = move.from === 25 ? `${side === Side.Bottom ? 'Bottom' : 'Top'} bar` : `Point ${side === Side.Bottom ? move.from : 25 - move.from}`;
    await press(await session.driver.findElement(By.css(`rect[aria-label="${label}"]`)));
    if (die1 !== die2) order.shift();
  }
}

/** Starts a match of `length` points against the bot from the home screen, the bot at its fastest. */
export async function startBotMatch(session: Session, length: number): Promise<void> {
  const { driver } = session;
  await driver.executeScript('document.querySelector(".top-bar button").click()');
  await until('the bot list', async () => (await driver.findElements(By.css('[data-testid=bot-select] option'))).length > 0);
  await driver.findElement(By.css(`[data-testid=match-length] option[value="${length}"]`)).click();
  await button(session, 'Start game').click();
  await until('the Play screen', async () => (await driver.findElements(By.css('[data-testid=play-screen]'))).length > 0);
  await setFastBot(session);
}

export async function setFastBot(session: Session): Promise<void> {
  await session.driver.findElement(By.css('button.gear')).click();
  await button(session, 'Fast').click();
  await session.driver.findElement(By.css('dialog[open] button.close')).click();
}
