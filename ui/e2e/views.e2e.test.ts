// The analysis views in the real window: the evaluation pane and the bot comparison against two
// of the project's test engines started by the core, one quick and one slow, and the charts and
// statistics drawn from fixed grades.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, until, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { type PositionRecord, Side, positionToIds, startPosition, Turn } from '../game';
import { type TurnGrade, Perspective, gradingTurnsOfGames, matchTotals, prProgression } from '../analysis';
import { BEST_PLAY, SECOND_PLAY, positionOnRoll, turnOf } from '../analysis/testing/turns';
import { buildTestPage, programPath, startDisplay, startSession, STEP_DEADLINE_MS, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

const testEngine = join(dirname(programPath), 'tests', 'engines', 'kr-test-engine');
const pageEntry = join(dirname(fileURLToPath(import.meta.url)), 'views', 'page.ts');
const shotsDir = process.env.KR_VIEWS_SHOTS;
const SLOW_MS = 1500;

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let startShared: () => Promise<Session>;
let workDir: string;

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-views-'));
  writeFileSync(
    join(workDir, 'engines.local.json'),
    JSON.stringify({
      engines: [
        { id: 'quick', name: 'Quick Engine', command: testEngine, args: [], instances: 1 },
        { id: 'slow', name: 'Slow Engine', command: testEngine, args: ['--delay-ms', String(SLOW_MS)], instances: 1 },
      ],
    }),
  );
  const page = buildTestPage(pageEntry);
  startShared = async () => {
    const [started, script] = await Promise.all([startSession({ display: display.display, workDir }), page]);
    await started.driver.executeScript(script);
    return started;
  };
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  rmSync(workDir, { recursive: true, force: true });
});

const show = (position: PositionRecord | null, played: string | null = null) =>
  session.driver.executeScript('window.__krViews.show(arguments[0], arguments[1])', position, played);
const button = (text: string) => session.driver.wait(until.elementLocated(By.xpath(`//button[normalize-space()='${text}']`)), STEP_DEADLINE_MS, `the button ${text}`);
const textOf = async (css: string) => (await session.driver.findElement(By.css(css))).getText();
/** The text of each cell of each row of the tables inside the element. */
const cells = (css: string) =>
  session.driver.executeScript(
    'return [...document.querySelector(arguments[0]).querySelectorAll("tbody tr")].map((r) => [...r.cells].map((c) => c.textContent.replace(/\\s+/g, " ").trim()))',
    css,
  ) as Promise<string[][]>;
const waitForText = (css: string, text: string, ms = STEP_DEADLINE_MS) =>
  session.driver.wait(async () => (await textOf(css).catch(() => '')).includes(text), ms, `"${text}" in ${css}`);

async function shoot(name: string, element?: WebElement): Promise<void> {
  // The window's own picture, the element scrolled to the top: WebKit's picture of an element
  // alone comes out black for parts that were outside the view.
  if (element) await session.driver.executeScript('arguments[0].scrollIntoView({ block: "start" })', element);
  const png = await session.driver.takeScreenshot();
  if (!shotsDir) return;
  mkdirSync(shotsDir, { recursive: true });
  writeFileSync(join(shotsDir, `${name}.png`), png, 'base64');
}

async function openComparison(): Promise<WebElement> {
  await (await button('Compare bots…')).click();
  return session.driver.wait(until.elementLocated(By.css('dialog[open]')), STEP_DEADLINE_MS, 'an open dialog');
}

async function closeComparison(): Promise<void> {
  await session.driver.findElement(By.css('[aria-label="Close comparison"]')).click();
  await session.driver.wait(async () => (await session.driver.findElements(By.css('dialog[open]'))).length === 0, STEP_DEADLINE_MS, 'the dialog to close');
}

describe('the bot comparison in the real window', () => {
  it('runs the two selected levels and shows the quick answer before the slow one', async () => {
    await show(positionOnRoll(Side.Bottom, 3, 1), SECOND_PLAY);
    await waitForText('#evaluation', '“Compare bots…” ranks the moves of this roll.');
    await button('Compare bots…');
    await shoot('panel-before', await session.driver.findElement(By.css('#evaluation')));
    const dialog = await openComparison();
    // Each test engine offers 1-ply and 2-ply; 1-ply is too shallow to compare, 2-ply is the default.
    const chips = await dialog.findElements(By.css('button[aria-pressed]'));
    expect(await Promise.all(chips.map(async (chip) => [await chip.getText(), await chip.getAttribute('aria-pressed')]))).toEqual([
      ['2-ply', 'true'],
      ['2-ply', 'true'],
    ]);
    expect(await dialog.getText()).toContain('Move decision · 31 · Bottom on roll');
    // The left column copies the position's identifiers.
    const { positionId, matchId } = positionToIds(positionOnRoll(Side.Bottom, 3, 1));
    const ids = await dialog.findElements(By.css('aside .ids button'));
    expect(await Promise.all(ids.map((id) => id.getText()))).toEqual(['gnubg ID', 'XGID']);
    expect(await ids[0]!.getAttribute('title')).toContain(`${positionId}:${matchId}`);

    await (await button('Run · 2 bots')).click();
    await waitForText('dialog[open]', '✓ The bot plays');
    const early = await dialog.getText();
    expect(early).toContain('Waiting on Slow Engine 2ply — results appear as each lands.');
    expect(early).toContain('Quick Engine');
    expect(early).not.toContain('Slow Engine\n2-ply');
    await waitForText('dialog[open]', 'All 2 bots play');
    const full = await dialog.getText();
    expect(full).toMatch(/✓ All 2 bots play 8\/5 6\/5/);
    expect(await cells('dialog[open]')).toEqual([
      ['8/5 6/5', '1 +0.200', '1 +0.200'],
      ['✓ 13/11 13/10', '2 +0.150 -0.050', '2 +0.150 -0.050'],
    ]);
    await shoot('comparison-moves', dialog);
    await closeComparison();
    // The panel ranks the moves by the reference answer, the played one marked.
    await waitForText('#evaluation', 'Top moves (31) · Quick Engine 2-ply');
    expect((await cells('#evaluation .move-table')).map((row) => row[0])).toEqual(['1', '2✓']);
    await shoot('panel-ranked', await session.driver.findElement(By.css('#evaluation')));
  });

  it('never shows the slow answer on the position the user moved to while it ran', async () => {
    await show(positionOnRoll(Side.Bottom, 3, 1));
    await openComparison();
    await (await button('Run · 2 bots')).click();
    await waitForText('dialog[open]', '✓ The bot plays');
    await show(positionOnRoll(Side.Top, 6, 5));
    await waitForText('dialog[open]', 'Move decision · 65 · Top on roll');
    await waitForText('dialog[open]', 'Pick bots and press Run to compare them on this position.');
    // Past the slow engine's answer: it was dropped, and the run has ended.
    await button('Run · 2 bots');
    const after = await textOf('dialog[open]');
    expect(after).not.toMatch(/bots? plays?/);
    expect(after).not.toContain('Waiting on');
    await closeComparison();
    expect(await textOf('#evaluation')).toContain('“Compare bots…” ranks the moves of this roll.');
  });

  it('evaluates a position without dice and shows each bot with the spread', async () => {
    await show({ ...startPosition(), turn: Turn.Top });
    const dialog = await openComparison();
    expect(await dialog.getText()).toContain('Position evaluation · Top on roll');
    await (await button('Run · 2 bots')).click();
    await waitForText('dialog[open]', '✓ Bots agree — equity spread +0.000');
    await session.driver.wait(async () => !(await dialog.getText()).includes('Waiting on'), STEP_DEADLINE_MS, 'the slow bot\'s answer');
    expect(await cells('dialog[open]')).toEqual([
      ['Quick Engine', '2-ply', '+0.125', '+0.100', '55.0%', '15.0%', '1.0%'],
      ['Slow Engine', '2-ply', '+0.125', '+0.100', '55.0%', '15.0%', '1.0%'],
    ]);
    await shoot('comparison-position', dialog);
    await closeComparison();
    const panel = await textOf('#evaluation');
    expect(panel).toContain('Quick Engine 2-ply');
    expect(panel).toContain('Equity +0.125');
    expect(panel).toContain('55.0% G 15.0% · B 1.0%');
    expect(panel).toContain('45.0% G 12.0% · B 0.5%');
    await shoot('panel-position', await session.driver.findElement(By.css('#evaluation')));
  });
});

function grade(moveError: number | null, winProb: number | null): TurnGrade {
  const row = { rank: 1, notation: BEST_PLAY, equity: 0.2, errorVsBest: 0, winProb, winGammon: 0.1, winBackgammon: 0, loseGammon: 0.1, loseBackgammon: 0, isPlayed: true, isSelected: false };
  const second = { ...row, rank: 2, notation: SECOND_PLAY, equity: 0.2 - (moveError ?? 0.05), errorVsBest: moveError ?? 0.05, isPlayed: false };
  return { moveRows: winProb === null ? [] : [row, second], moveError, moveEngine: 'Quick Engine 2-ply', moveEngineId: null, cube: null, cubeError: null, cubeEngine: '', cubeEngineId: null, cubeAction: 'normal', failure: null };
}

describe('the charts and statistics in the real window', () => {
  it('draws the three charts with the errors marked, and a click picks a turn', async () => {
    const errors = [0, 0.02, 0, 0.05, 0, 0.1, 0.01, 0, 0.045, 0, 0.09, 0, 0.016, 0, 0, 0.03, 0, 0.12, 0, 0];
    const turns = errors.map((_, index) => turnOf({ player: index % 2 === 0 ? Side.Bottom : Side.Top }));
    const chance = (index: number) => 0.5 + 0.35 * Math.sin(index / 3);
    const evals = errors.map((error, index) => (index === 7 ? grade(null, null) : grade(error, index % 2 === 0 ? chance(index) : 1 - chance(index))));
    const graded = gradingTurnsOfGames([{ turns, evals }]);
    const trend = [6.1, 8.4, 5.2, 12.7, 4.9, 7.3, 3.8, 9.9, 5.5, null, 4.2].map((pr, index) => ({ pr, savedAt: `2026-11-${String(index + 10)}T12:00:00Z` }));
    await session.driver.executeScript('window.__krViews.charts(arguments[0])', { progression: prProgression(graded, 5), trend, turns, evals });
    await session.driver.executeScript('window.__krViews.stats(arguments[0])', {
      stats: matchTotals(graded, 5),
      unaided: matchTotals(gradingTurnsOfGames([{ turns, evals }], Perspective.Unaided), 5),
    });
    const attributes = (await session.driver.executeScript(
      'return [...document.querySelectorAll("#kr-views-page svg *")].flatMap((e) => [...e.attributes].map((a) => a.value))',
    )) as string[];
    expect(attributes.filter((value) => /NaN|Infinity/.test(value))).toEqual([]);
    const win = await session.driver.findElement(By.css('#chart-win'));
    // Seven errors of 15 millipoints or more get coloured dots; the turn without rows none.
    expect(await win.findElements(By.css('.dot-mark'))).toHaveLength(19);
    const plot = await win.findElement(By.css('[role="slider"]'));
    const { width } = await plot.getRect();
    await session.driver.actions({ async: true }).move({ origin: plot, x: Math.floor(width / 2) - 1, y: 0 }).click().perform();
    expect(await session.driver.executeScript('return window.__krViews.selectedTurn()')).toBe(19);
    await session.driver.actions({ async: true }).sendKeys('\uE012').perform();
    expect(await session.driver.executeScript('return window.__krViews.selectedTurn()')).toBe(18);
    await session.driver.actions({ async: true }).move({ origin: plot, x: -Math.floor(width / 4), y: 0 }).perform();
    expect(await win.getText()).toMatch(/· turn 6 · −100/);
    for (const id of ['chart-progression', 'chart-win', 'chart-trend', 'scorecard', 'statistics']) {
      await shoot(id, await session.driver.findElement(By.css(`#${id}`)));
    }
    expect(await textOf('#statistics')).toContain('Ann reconsidered 1 decision after the tutor — 0 blunders and 1 error avoided, 0.045 equity saved.');
  });
});
