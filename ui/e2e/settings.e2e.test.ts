// The Appearance, Sound and Controls sections of Settings in the real window: each section
// looked at, a key bound by capture that the Play screen then obeys, a double click captured
// on the pad, and the largest text size on every screen. One window for the file.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Side, generatePlays, idsToPosition, type PositionRecord } from '../game';
import { screenshot, startDisplay, startSession, waitFor, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

const here = dirname(fileURLToPath(import.meta.url));
const tsx = join(here, '..', 'node_modules', '.bin', 'tsx');
const playingEngine = join(here, '..', '..', 'tests', 'engines', 'playing', 'playing_engine.ts');
const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-settings-shots');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let startShared: () => Promise<Session>;
let workDir: string;

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-settings-'));
  mkdirSync(shots, { recursive: true });
  writeFileSync(
    join(workDir, 'engines.local.json'),
    JSON.stringify({ engines: [{ id: 'playing', name: 'Playing', command: tsx, args: [playingEngine], instances: 1 }] }),
  );
  // Settings reads the release list (and, with the Engines section, the catalogue) as it
  // opens: both point at a loopback port where nothing listens.
  const nowhere = 'http://127.0.0.1:9';
  startShared = () => startSession({
    display: display.display,
    workDir,
    env: { KR_APP_RELEASES_URL: `${nowhere}/releases.json`, KR_ENGINE_CATALOGUE_URL: `${nowhere}/catalogue.json` },
  });
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  rmSync(workDir, { recursive: true, force: true });
});

const until = (what: string, probe: () => Promise<unknown>, ms?: number) => waitFor(what, async () => ((await probe()) ? true : undefined), ms);
const text = (css: string) =>
  session.driver.executeScript<string>(`return document.querySelector(${JSON.stringify(css)})?.textContent.replace(/\\s+/g, ' ').trim() ?? ''`);
const xpathText = (value: string) => `normalize-space()='${value}'`;
const buttonXpath = (label: string, within = '') => `${within}//button[${xpathText(label)}]`;
const button = (label: string, within = '') => session.driver.findElement(By.xpath(buttonXpath(label, within)));
const TOP_BAR = "//header//*[@role='group']";
const topBar = (label: string) => button(label, TOP_BAR);
const present = async (xpath: string) => (await session.driver.findElements(By.xpath(xpath))).length > 0;
const railXpath = (label: string) => `//nav[@aria-label='Settings sections']//button[span[${xpathText(label)}]]`;
const railButton = (label: string) => session.driver.findElement(By.xpath(railXpath(label)));
const actionRow = (id: string) => `//li[@data-action='${id}']`;
const gestureOf = (id: string) => text(`[data-action="${id}"] [data-testid=gesture]`);

async function shot(name: string): Promise<void> {
  await screenshot(session.driver, join(shots, `${name}.png`));
}

async function openSection(label: string): Promise<void> {
  // The window may still be drawing its frame when a case begins: wait for each button.
  await until('the Settings button', () => present(buttonXpath('Settings', TOP_BAR)));
  await topBar('Settings').click();
  await until(`the ${label} section's button`, () => present(railXpath(label)));
  await railButton(label).click();
  await until(`the ${label} section`, async () => (await text('[data-testid=settings-content] h2')) === label);
}

async function storedBindings(): Promise<{ activeId: string; custom: { name: string; bindings: Record<string, unknown> }[] }> {
  return ((await session.call('app_settings')).ok as { bindings: never }).bindings;
}

/** The live position from the identifier button, and the status line. */
async function playState(): Promise<{ position: PositionRecord | null; status: string }> {
  const { id, status } = await session.driver.executeScript<{ id: string | null; status: string }>(`
    const id = [...document.querySelectorAll('.ids button')].map((b) => b.title).find((t) => t.includes('gnubg ID'));
    return { id: id ? id.slice(id.lastIndexOf('— ') + 2) : null, status: document.querySelector('[data-testid=turn-status]')?.textContent ?? '' };`);
  if (!id) return { position: null, status };
  const [positionId, matchId] = id.split(':');
  return { position: idsToPosition(positionId!, matchId!), status };
}

/** Whether the page fits the window across, and every visible button lies inside it. */
async function layoutProblems(): Promise<string[]> {
  return session.driver.executeScript<string[]>(`
    const problems = [];
    const width = document.documentElement.clientWidth;
    if (document.documentElement.scrollWidth > width + 1) problems.push('the page scrolls sideways: ' + document.documentElement.scrollWidth + ' > ' + width);
    for (const b of document.querySelectorAll('button')) {
      const r = b.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.left < -1 || r.right > width + 1) problems.push('button "' + b.textContent.trim() + '" is cut off');
      if (b.scrollWidth > b.clientWidth + 2) problems.push('the label of "' + b.textContent.trim() + '" overflows');
    }
    return problems;`);
}

describe('the Settings sections', () => {
  it('shows Appearance, Controls and Sound with their texts', async () => {
    await until('the no-engine dialog to stay away', async () => (await text('main')).length > 0);
    for (const [label, name, expected] of [
      ['Appearance', 'appearance', 'Scales the whole interface — text, buttons and panels together.'],
      ['Controls', 'controls', 'Ours, so it cannot be edited'],
      ['Sound', 'sound', 'Individual sounds'],
    ] as const) {
      await openSection(label);
      expect(await text('[data-testid=settings-content]')).toContain(expected);
      await shot(`${name}-normal`);
      expect(await layoutProblems()).toEqual([]);
    }
  });

  it('binds a key by capture, and the Play screen then obeys it', async () => {
    const { driver } = session;
    await openSection('Controls');
    await button('Change', actionRow('turn.undo')).click();
    expect(await text('[data-action="turn.undo"]')).toContain('Press a key… Escape cancels');
    await session.driver.executeScript('document.querySelector("[data-action=\'turn.undo\']").scrollIntoView({ block: "center" })');
    await shot('controls-capturing-key');
    await driver.actions().keyDown(Key.SHIFT).keyUp(Key.SHIFT).perform();
    expect(await text('[data-action="turn.undo"]')).toContain('Press a key…');
    await driver.actions().sendKeys('u').perform();
    await until('the new gesture', async () => (await gestureOf('turn.undo')) === 'U');
    expect(await text('[role=group][aria-label=Preset] button.active')).toBe('Tamsel (yours)');
    const stored = await storedBindings();
    expect(stored.custom.map((preset) => [preset.name, preset.bindings['turn.undo']])).toEqual([
      ['Tamsel (yours)', { kind: 'key', key: 'u', ctrl: false, shift: false, alt: false }],
    ]);

    // A game against the bot: one step of ours, then the new key takes it back and the old one does nothing.
    await topBar('Play').click();
    await until('the bot list', async () => (await driver.findElements(By.css('[data-testid=bot-select] option'))).length > 0);
    await button('Start game').click();
    await until('the Play screen', async () => (await driver.findElements(By.css('[data-testid=play-screen]'))).length > 0);
    let rolled: PositionRecord | null = null;
    await waitFor(
      'a turn of ours with a choice',
      async () => {
        const now = await playState();
        if (!now.status.startsWith('On roll: You') || now.position === null) return undefined;
        if (now.position.dice.needsToRoll) {
          const roll = await driver.findElements(By.xpath(`//button[${xpathText('Roll')}][not(@disabled)]`));
          if (roll.length > 0) await roll[0]!.click();
          return undefined;
        }
        const { die1, die2 } = now.position.dice;
        if (generatePlays(now.position.points, Side.Bottom, die1, die2).length <= 1) return undefined;
        if ((await driver.findElements(By.css('rect[data-zone=point]'))).length === 0) return undefined;
        rolled = now.position;
        return true;
      },
      120_000,
    );
    const start = rolled!;
    const { die1, die2 } = start.dice;
    const move = generatePlays(start.points, Side.Bottom, die1, die2)[0]!.moves[0]!;
    // The board plays the higher die first until a dice click swaps them.
    if (die1 !== die2 && move.die !== Math.max(die1, die2)) await driver.findElement(By.css('rect[data-zone=dice]')).click();
    await driver.findElement(By.css(`rect[aria-label="${move.from === 25 ? 'Bottom bar' : `Point ${move.from}`}"]`)).click();
    await until('the step on the board', async () => JSON.stringify((await playState()).position?.points) !== JSON.stringify(start.points));
    const moved = (await playState()).position!;
    await driver.executeScript('document.activeElement?.blur()');
    await driver.actions().sendKeys('z').perform();
    expect((await playState()).position!.points).toEqual(moved.points);
    await driver.actions().sendKeys('u').perform();
    await until('the step taken back', async () => JSON.stringify((await playState()).position?.points) === JSON.stringify(start.points));
    await shot('play-after-undo-key');
  });

  it('binds a double click made on the pad as a double-click gesture', async () => {
    const { driver } = session;
    await openSection('Controls');
    expect(await gestureOf('board.pointAlternate')).toBe('Ctrl+Left click');
    await button('Change', actionRow('board.pointAlternate')).click();
    const pad = await driver.findElement(By.css('[data-action="board.pointAlternate"] [data-testid=gesture-pad]'));
    expect(await pad.getText()).toBe('Make the gesture here…');
    await shot('controls-capturing-mouse');
    await driver.actions().doubleClick(pad).perform();
    await until('the double click bound', async () => (await gestureOf('board.pointAlternate')) === 'Double left click');
    expect(await driver.findElements(By.css('[data-testid=gesture-pad]'))).toEqual([]);
    expect(await text('[data-action="board.pointAlternate"]')).toContain('Also quick play');
    expect(await text('[data-testid=settings-content]')).toContain('Two actions share a gesture.');
    const stored = await storedBindings();
    expect(stored.custom[0]!.bindings['board.pointAlternate']).toEqual({ kind: 'mouse', button: 0, clicks: 2, ctrl: false, shift: false, alt: false });
    await shot('controls-clash');
  });

  it('keeps every screen usable at the largest text size', async () => {
    const { driver } = session;
    await openSection('Appearance');
    await button('Largest').click();
    expect(await driver.executeScript('return document.documentElement.style.getPropertyValue("--kr-ui-scale")')).toBe('1.5');
    await until('the saved size', async () => ((await session.call('app_settings')).ok as { ui_scale: number }).ui_scale === 1.5);
    for (const [label, name] of [
      ['Appearance', 'appearance'],
      ['Controls', 'controls'],
      ['Sound', 'sound'],
      ['About', 'about'],
    ] as const) {
      await openSection(label);
      await shot(`${name}-largest`);
      expect(await layoutProblems(), label).toEqual([]);
    }
    await openSection('Controls');
    await driver.executeScript('document.querySelector("[data-action=\'board.pointAlternate\']").scrollIntoView()');
    await shot('controls-largest-rows');
    // The home screen with its new-game form, then the Play screen with a game under way.
    await topBar('Play').click();
    await until('the bot list', async () => (await driver.findElements(By.css('[data-testid=bot-select] option'))).length > 0);
    await shot('home-largest');
    expect(await layoutProblems(), 'Home').toEqual([]);
    await button('Start game').click();
    await until('the board', async () => (await driver.findElements(By.css('[aria-label="Backgammon board"]'))).length > 0);
    await shot('play-largest');
    expect(await layoutProblems(), 'Play').toEqual([]);
    const [board, window] = await driver.executeScript<[number, number]>(
      'return [document.querySelector("[aria-label=\'Backgammon board\']").getBoundingClientRect().width, document.documentElement.clientWidth]',
    );
    expect(board / window).toBeGreaterThan(0.45);
    // The board's point numbers and player rows show no smaller than the interface's smallest
    // texts (three quarters of its text size), though the board is drawn scaled down.
    // They are drawn in screen pixels, in the layer over the picture.
    const [sizes, least] = await driver.executeScript<[number[], number]>(`
      const labels = document.querySelector("[aria-label='Backgammon board']").parentElement.querySelector('svg.labels');
      const sizes = [...labels.querySelectorAll('g[font-size]')].map((g) => Number(g.getAttribute('font-size')));
      return [sizes, 0.75 * parseFloat(getComputedStyle(document.documentElement).fontSize)];`);
    expect(sizes).toHaveLength(3);
    expect(Math.min(...sizes)).toBeGreaterThanOrEqual(least);
    for (const [label, name] of [
      ['Set up', 'setup'],
      ['Review', 'review'],
      ['Transcribe', 'transcribe'],
    ] as const) {
      await topBar(label).click();
      await until(`the ${label} screen`, async () => (await driver.executeScript('return document.querySelector("main")?.dataset.screen')) !== 'settings');
      await shot(`${name}-largest`);
      expect(await layoutProblems(), label).toEqual([]);
    }
    await openSection('Appearance');
    await button('Normal').click();
    expect(await driver.executeScript('return getComputedStyle(document.documentElement).fontSize')).toBe('16px');
  });
});
