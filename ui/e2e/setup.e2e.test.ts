// The Set up screen in the real window: a position built on the board by clicks, evaluated by
// the project's test engine, saved, found in the library after a restart, deleted after the
// confirmation; an entry whose stored ids cannot be read shows as unreadable.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { By, until, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Side, Turn, idsToPosition, startPosition } from '../game';
import {
  atEachLayoutSize,
  drawnBoard,
  pageOverflow,
  programPath,
  removeHome,
  startDisplay,
  startSession,
  STEP_DEADLINE_MS,
  waitFor,
  type Session,
} from './harness';
import { sessionForNextTest } from './sharedSession';

const testEngine = join(dirname(programPath), 'tests', 'engines', 'kr-test-engine');
const shots = process.env.KR_SCREENSHOTS;

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let workDir: string;
let home: string;

const BROKEN_ID = '1c9b9d7e-2a55-4a3b-9b1e-3f4d5e6a7b8c';
const POSITION_PANE = 'aside[aria-label="Position"]';
const start = () => startSession({ display: display.display, workDir, home });

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-setup-'));
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-setup-home-'));
  writeFileSync(
    join(workDir, 'engines.local.json'),
    JSON.stringify({ engines: [{ id: 'quick', name: 'Quick Engine', command: testEngine, args: [], instances: 1 }] }),
  );
});

beforeEach(async () => {
  session = await sessionForNextTest(session, start);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  rmSync(workDir, { recursive: true, force: true });
  if (home) removeHome(home);
});

const find = (css: string) => session.driver.wait(until.elementLocated(By.css(css)), STEP_DEADLINE_MS, css);
const button = (text: string, scope = '') =>
  session.driver.wait(until.elementLocated(By.xpath(`${scope}//button[normalize-space()='${text}']`)), STEP_DEADLINE_MS, `the button ${text}`);
const zone = (label: string) => find(`rect[aria-label="${label}"]`);
const textOf = async (css: string) => (await session.driver.findElement(By.css(css))).getText();
const waitForText = (css: string, text: string, ms = STEP_DEADLINE_MS) =>
  session.driver.wait(async () => (await textOf(css).catch(() => '')).includes(text), ms, `"${text}" in ${css}`);

async function shot(name: string): Promise<void> {
  const png = await session.driver.takeScreenshot();
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(shots, `${name}.png`), png, 'base64');
}

/** The position the editor holds, read back from its identifier copy button. */
async function shownPosition() {
  const title = (await (await find('#evaluation .ids button')).getAttribute('title')) ?? '';
  const [positionId, matchId] = title.slice(title.lastIndexOf('— ') + 2).split(':');
  return idsToPosition(positionId!, matchId!);
}

async function rightClick(element: WebElement): Promise<void> {
  await session.driver.actions({ async: true }).contextClick(element).perform();
}

async function openSetUp(): Promise<void> {
  await (await button('Set up', "//header[contains(@class,'top-bar')]")).click();
  await find('section[aria-label="Positions"]');
}

/** The text of each card, without its board's own figures. */
async function cards(): Promise<string[]> {
  const found = await session.driver.findElements(By.css('[data-testid=saved-position] .text'));
  return Promise.all(found.map(async (card) => (await card.getText()).replace(/\s+/g, ' ')));
}

describe('building, evaluating and saving a position', () => {
  it('builds a position by clicks, evaluates it with the engine and saves it', async () => {
    await openSetUp();
    await waitForText('section[aria-label="Positions"]', 'Nothing saved yet.');
    await (await button('New position')).click();
    await find('[data-testid=setup-editor]');
    // A position without dice has no plays to rank.
    expect(await textOf('#evaluation')).not.toContain('rank the moves');

    await (await button('Standard start')).click();
    // Bottom has all 15 on the board: one more is refused with the notice.
    await (await zone('Set 1 on point 3')).click();
    await waitForText('.board-pane', 'Bottom already has all 15 checkers on the board — take one off a point first.');
    // A right click places Top's checkers: Top's two back checkers move from point 1 to point 3.
    await rightClick(await zone('Clear point 1'));
    await rightClick(await zone('Set 2 on point 3'));
    expect(await session.driver.findElements(By.css('.board-pane .notice'))).toHaveLength(0);

    // Dice 3-1 from the board's dice, and the cube to Bottom at 2.
    await (await zone('Cycle die 1')).click();
    await (await zone('Cycle die 1')).click();
    await (await zone('Cycle the cube toward a player')).click();
    const built = await shownPosition();
    const expected = startPosition().points.slice();
    expected[1] = { owner: null, count: 0 };
    expected[3] = { owner: Side.Top, count: 2 };
    expect(built).toMatchObject({ points: expected, turn: Turn.Bottom, dice: { die1: 3, die2: 1 }, cubeOwner: Side.Bottom, cubeValue: 2, matchLength: 5 });
    await shot('setup-editor');

    // The match score: 9 is clamped to 4, and Crawford can then be set.
    const bottomScore = await find('input[type=number]');
    await bottomScore.clear();
    await bottomScore.sendKeys('9', '\uE004');
    await session.driver.wait(async () => (await bottomScore.getAttribute('value')) === '4', STEP_DEADLINE_MS, 'the score 4');
    await (await session.driver.findElement(By.xpath("//label[contains(., 'Crawford game')]/input"))).click();
    expect(await shownPosition()).toMatchObject({ bottomScore: 4, topScore: 0, crawford: true });

    await (await button('Compare bots…')).click();
    const dialog = await find('dialog[open]');
    expect(await dialog.getText()).toContain('Move decision · 31 · Bottom on roll');
    await (await button('Run · 1 bot')).click();
    await waitForText('dialog[open]', '✓ The bot plays');
    await (await find('[aria-label="Close comparison"]')).click();
    await waitForText('#evaluation', 'Top moves (31) · Quick Engine 2-ply');
    // Hovering a ranked play previews it on the board with its arrows, until the pointer leaves.
    const firstRow = await find('#evaluation .move-table tbody tr .notation');
    await session.driver.actions({ async: true }).move({ origin: firstRow }).perform();
    await session.driver.wait(async () => (await session.driver.findElements(By.css('.board-pane path[marker-end]'))).length === 2, STEP_DEADLINE_MS, 'two arrows');
    expect(await session.driver.findElements(By.css('.board-pane rect[data-zone]'))).toHaveLength(0);
    await shot('setup-preview');
    await session.driver.actions({ async: true }).move({ origin: await find('input[placeholder="Name this position"]') }).perform();
    await zone('Cycle die 1');
    expect(await session.driver.findElements(By.css('.board-pane path[marker-end]'))).toHaveLength(0);

    // A cube decision: no dice on the board, the engine evaluates the position and the cube.
    await (await button('Cube', "//div[@aria-label='Decision']")).click();
    expect(await session.driver.findElements(By.css('.board-pane g[data-die]'))).toHaveLength(0);
    expect(await textOf('#evaluation')).not.toContain('Top moves');
    await (await button('Compare bots…')).click();
    await (await button('Run · 1 bot')).click();
    await waitForText('dialog[open]', 'Quick Engine');
    await (await find('[aria-label="Close comparison"]')).click();
    await waitForText('#evaluation', 'Equity +0.125');
    // Before the roll the engine also evaluates the cube: its answer and the verdict stand where
    // a roll's ranked plays would.
    await waitForText('#evaluation', 'Cube · Quick Engine 2-ply');
    expect(await textOf('#evaluation .cube-panel .right-action')).toBe('Right action: Double, take');
    const cubeRows = await session.driver.findElements(By.css('#evaluation .cube-panel tr'));
    const cells = await Promise.all(cubeRows.map(async (row) => (await Promise.all((await row.findElements(By.css('td'))).map((cell) => cell.getText()))).filter(Boolean).join(' ')));
    expect(cells).toEqual(['No double +0.400 -0.100', 'Double, take +0.500 ◀', 'Double, drop +1.000 +0.500']);
    expect(await textOf('#evaluation')).not.toContain('rank the moves');
    await shot('setup-cube-decision');
    await (await button('Move', "//div[@aria-label='Decision']")).click();
    expect(await shownPosition()).toMatchObject({ dice: { die1: 1, die2: 1, needsToRoll: false } });
    await (await zone('Cycle die 1')).click();
    await (await zone('Cycle die 1')).click();

    await (await button('Save to library')).click();
    await waitForText(POSITION_PANE, 'Give the position a name first.');
    await (await find('input[placeholder="Name this position"]')).sendKeys('match point 3-1');
    await (await button('Save to library')).click();
    await button('Save');
    expect(await session.driver.findElements(By.css(`${POSITION_PANE} [role=alert]`))).toHaveLength(0);

    await (await button('← Library')).click();
    await waitFor('the saved card', async () => ((await cards()).length === 1 ? true : undefined));
    const [card] = await cards();
    expect(card).toContain('match point 3-1');
    expect(card).toContain('4–0 to 5 · cube 2 · Bottom on roll · 3-1');
    await shot('setup-library');
  });

  it('finds the saved position after a restart, opens it, and deletes it only once confirmed', async () => {
    await session.stop();
    session = await start();
    // An entry whose stored ids cannot be read: all one bits give a side more than 15 checkers.
    const bad = await session.call('save_position', {
      id: BROKEN_ID,
      name: 'Broken ids',
      positionId: '//////////////',
      matchId: 'cAkAAAAAAAAA',
      now: '2026-01-01T00:00:00.000Z',
    });
    expect(bad.err).toBeUndefined();
    await openSetUp();
    await waitFor('both cards', async () => ((await cards()).length === 2 ? true : undefined));
    const [saved, broken] = await cards();
    expect(saved).toContain('match point 3-1');
    expect(await textOf('[data-testid=saved-position]:nth-child(2) .thumb')).toBe('Unreadable');
    expect(broken).toContain("This entry's stored ids could not be read.");
    await shot('setup-library-restart');

    // Opening the unreadable one says why and stays on the library.
    await (await button('Open', "(//*[@data-testid='saved-position'])[2]")).click();
    await waitForText('section[aria-label="Positions"]', 'That position could not be opened: position id ');
    expect(await textOf('section[aria-label="Positions"] [role=alert]')).toBe('That position could not be opened: position id /////////////w gives a side more than 15 checkers');

    // The saved one opens with its whole record, under its name, saved as the same entry.
    await (await find('[data-testid=saved-position] button.thumb')).click();
    await find('[data-testid=setup-editor]');
    expect(await (await find('input[placeholder="Name this position"]')).getAttribute('value')).toBe('match point 3-1');
    expect(await shownPosition()).toMatchObject({ dice: { die1: 3, die2: 1 }, cubeOwner: Side.Bottom, cubeValue: 2, bottomScore: 4, crawford: true });
    // Changed and saved again, it is the same entry: its id and creation time stay.
    type Listed = { id: string; positionId: string; matchId: string; createdUtc: string; updatedUtc: string }[];
    const listed = async () => (await session.call('list_positions')).ok as Listed;
    const [before] = (await listed()).filter((entry) => entry.id !== BROKEN_ID);
    await (await zone('Cycle die 2')).click();
    await (await button('Save')).click();
    await waitFor('the edited entry', async () => {
      const [after] = (await listed()).filter((entry) => entry.id !== BROKEN_ID);
      return after && after.updatedUtc !== before!.updatedUtc ? after : undefined;
    }).then((after) => {
      expect([after.id, after.createdUtc]).toEqual([before!.id, before!.createdUtc]);
      expect(idsToPosition(after.positionId, after.matchId).dice).toMatchObject({ die1: 3, die2: 2 });
    });
    await (await button('← Library')).click();
    await waitFor('the cards', async () => ((await cards()).length === 2 ? true : undefined));
    expect((await cards())[0]).toContain('4–0 to 5 · cube 2 · Bottom on roll · 3-2');

    // Delete: cancelling keeps it; confirming removes it.
    await (await button('Delete', "(//*[@data-testid='saved-position'])[1]")).click();
    const confirm = await find('dialog[open]');
    expect(await confirm.getText()).toContain('Delete this position?');
    expect(await confirm.getText()).toContain('match point 3-1 will be removed from your library. The position itself is not stored anywhere else.');
    await shot('setup-delete-confirm');
    await (await button('Cancel', '//dialog[@open]')).click();
    await session.driver.wait(async () => (await session.driver.findElements(By.css('dialog[open]'))).length === 0, STEP_DEADLINE_MS, 'the dialog to close');
    expect(await cards()).toHaveLength(2);
    await (await button('Delete', "(//*[@data-testid='saved-position'])[1]")).click();
    await (await button('Delete', '//dialog[@open]')).click();
    await waitFor('one card', async () => ((await cards()).length === 1 ? true : undefined));
    // The unreadable entry can be deleted all the same.
    await (await button('Delete', "(//*[@data-testid='saved-position'])[1]")).click();
    await (await button('Delete', '//dialog[@open]')).click();
    await waitForText('section[aria-label="Positions"]', 'Nothing saved yet.');
    expect((await session.call('list_positions')).ok).toEqual([]);
  });

  it('keeps the editor usable at the largest text size, and in the window at both window sizes with the board taking the room', async () => {
    await session.call('set_ui_scale', { scale: 1.5 });
    await session.driver.executeScript('document.documentElement.style.setProperty("--kr-ui-scale", "1.5")');
    await (await button('New position')).click();
    await (await button('Standard start')).click();
    await (await button('?')).click();
    await find('.hint');
    await shot('setup-editor-largest');
    // Nothing of the page is wider than the window.
    const overflow = await session.driver.executeScript('return document.documentElement.scrollWidth - document.documentElement.clientWidth');
    expect(overflow).toBe(0);

    // At each size the page does not scroll, the controls' pane (or the column that holds it
    // with the evaluation) ends in the window, scrolling what it cannot show, and the board
    // keeps at least half the width. At the
    // largest text the position's card follows the board with no band between them; in the
    // wider window every control of the position, the cube's last, shows unscrolled, and in
    // the narrower one a single region scrolls, never one inside another.
    await atEachLayoutSize(session.driver, async (size, name) => {
      await waitFor(`the editor in the window at ${name}`, async () => {
        const page = await pageOverflow(session.driver);
        const controls = await session.driver.executeScript<number>(`
          const controls = document.querySelector('aside.controls');
          const column = controls.parentElement;
          return (getComputedStyle(column).display === 'contents' ? controls : column).getBoundingClientRect().bottom;`);
        return page.below <= 0 && page.right <= 0 && controls <= page.height ? true : undefined;
      });
      expect((await drawnBoard(session.driver)).width).toBeGreaterThanOrEqual(size.width / 2);
      if (size.scale > 1) {
        const layout = await session.driver.executeScript<{ band: number; cubeBottom: number; controlsScrolled: number; scrolling: string[] }>(`
          const editor = document.querySelector('[data-testid=setup-editor]');
          const scrolls = (element) => ['auto', 'scroll'].includes(getComputedStyle(element).overflowY) && element.scrollHeight > element.clientHeight + 1;
          const scrolled = (element) => { for (let at = element; at && at !== editor.parentElement; at = at.parentElement) if (at.scrollTop > 0) return at.scrollTop; return 0; };
          const cube = document.querySelector('[aria-label="Cube value"]');
          const svg = document.querySelector('.board-pane svg');
          const box = svg.getBoundingClientRect();
          const view = svg.viewBox.baseVal;
          const pictureBottom = box.top + (box.height + view.height * Math.min(box.width / view.width, box.height / view.height)) / 2;
          return {
            band: document.querySelector('aside[aria-label=Position]').getBoundingClientRect().top - pictureBottom,
            cubeBottom: cube.getBoundingClientRect().bottom,
            controlsScrolled: scrolled(cube),
            scrolling: [editor, ...editor.querySelectorAll('*')].filter(scrolls).map((element) => element.className.split(' ')[0] || element.tagName),
          };`);
        expect(layout.band).toBeLessThanOrEqual(40);
        if (size.width === 1400) expect([layout.cubeBottom <= size.height, layout.controlsScrolled]).toEqual([true, 0]);
        else expect(layout.scrolling.length).toBeLessThanOrEqual(1);
      }
      await shot(`setup-editor-${name}`);
    });
  });
});
