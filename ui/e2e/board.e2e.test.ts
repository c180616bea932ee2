import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { CubeOwner, type PositionRecord, Turn, activePreset, copyPreset, defaultControlPresets, resolveBindings, startPosition, withBinding } from '../game';
import { boardOf } from '../game/testing/boards';
import { buildBoardPage } from './board/build';
import type { BoardProps } from './board/state.svelte';
import { atEachLayoutSize, pageAnswer, painted, startDisplay, startSession, waitFor, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let startShared: () => Promise<Session>;

const shotsDir = process.env.KR_BOARD_SHOTS;

function rolled(die1: number, die2: number, change: Partial<PositionRecord> = {}): PositionRecord {
  const start = startPosition();
  return { ...start, turn: Turn.Bottom, dice: { die1, die2, needsToRoll: false, movesCompleted: false }, ...change };
}

const page = {
  show: (props: BoardProps, scale = 1) => session.driver.executeScript('window.__krBoard.show(arguments[0], arguments[1])', props, scale),
  play: (position: PositionRecord, extra: BoardProps = {}) => session.driver.executeScript('window.__krBoard.play(arguments[0], arguments[1])', position, extra),
  position: () => session.driver.executeScript('return window.__krBoard.position()') as Promise<PositionRecord>,
  reports: () => session.driver.executeScript('return window.__krBoard.takeReports()') as Promise<unknown[][]>,
  zone: (label: string) => session.driver.findElement({ css: `[aria-label="${label}"]` }),
};

const counts = (position: PositionRecord, ...slots: number[]) => slots.map((slot) => position.points[slot]!.count);

async function drag(from: WebElement, to: WebElement): Promise<void> {
  await session.driver.actions({ async: true }).move({ origin: from }).press().move({ origin: to, duration: 150 }).release().perform();
}

beforeAll(async () => {
  const script = await buildBoardPage();
  display = await startDisplay();
  startShared = async () => {
    const started = await startSession({ display: display.display });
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
});

describe('the board in the real window', () => {
  it('takes a move by two clicks', async () => {
    await page.play(rolled(6, 1));
    await page.reports();
    await (await page.zone('Point 13')).click();
    await (await page.zone('Point 8')).click();
    expect(counts(await page.position(), 13, 8, 7)).toEqual([4, 2, 2]);
    expect(await page.reports()).toEqual([
      ['pointClick', 13, false],
      ['pointClick', 8, false],
    ]);
  });

  it('takes a drag from a point to a point, and swallows the click after it', async () => {
    await page.play(rolled(4, 3));
    await page.reports();
    await drag(await page.zone('Point 13'), await page.zone('Point 6'));
    expect(await page.reports()).toEqual([['checkerDrag', { kind: 'point', slot: 13 }, { kind: 'point', slot: 6 }]]);
    expect(counts(await page.position(), 13, 6)).toEqual([4, 6]);
  });

  it('bears a checker off when it is dropped in the middle of the tray, at every window and text size', async () => {
    await atEachLayoutSize(session.driver, async (_, name) => {
      // Bottom is all home and throws 6-5: the 6 takes the checker on 6 off.
      await page.play(rolled(6, 5, { points: boardOf({ 6: 2, 5: 3, 3: 4 }, { 19: 5, 20: 5 }) }));
      await page.reports();
      // The tray's zone is the whole column; its middle, where the pointer goes, is the free band.
      const tray = await page.zone('Bear off');
      await drag(await page.zone('Point 6'), tray);
      expect(await page.reports(), name).toEqual([['checkerDrag', { kind: 'point', slot: 6 }, { kind: 'off', side: 'bottom' }]]);
      expect(counts(await page.position(), 6), name).toEqual([1]);
    });
  });

  it('writes each point\'s number over its rail and the rows\' texts apart, at least the normal small text, at every window and text size', async () => {
    await atEachLayoutSize(session.driver, async (_, name) => {
      await page.play(rolled(6, 5, { turn: Turn.Bottom }));
      const drawn = await waitFor('the texts over the board', () =>
        session.driver.executeScript<{ misplaced: string[]; sizes: number[]; rows: number[][] } | undefined>(`
          const labels = document.querySelector('.board-frame svg.labels');
          const numbers = [...labels.querySelectorAll('text')].filter((t) => /^\\d+$/.test(t.textContent) && +t.textContent <= 24 && t.closest('g[font-size][text-anchor]'));
          if (numbers.length < 24) return undefined;
          const misplaced = numbers.filter((t) => {
            const zone = document.querySelector('rect[aria-label="Point ' + t.textContent + '"]').getBoundingClientRect();
            const r = t.getBoundingClientRect();
            const centred = Math.abs((r.left + r.right) / 2 - (zone.left + zone.right) / 2) < 1.5 && r.width < zone.width;
            const onRail = r.bottom <= zone.top + 1 || r.top >= zone.bottom - 1;
            return !(centred && onRail);
          }).map((t) => t.textContent);
          const sizes = [...labels.querySelectorAll('g[font-size]')].map((g) => Number(g.getAttribute('font-size')));
          const rows = [...labels.querySelectorAll('g[fill] > text')].map((t) => { const r = t.getBoundingClientRect(); return [Math.round(r.top), r.left, r.right]; });
          return { misplaced, sizes, rows };`),
      );
      expect(drawn.misplaced, name).toEqual([]);
      expect(Math.min(...drawn.sizes), name).toBeGreaterThanOrEqual(0.85 * 16);
      // A row's texts, left to right, never run into each other.
      for (const top of new Set(drawn.rows.map(([y]) => y))) {
        const line = drawn.rows.filter(([y]) => y === top).sort((a, b) => a[1]! - b[1]!);
        line.slice(1).forEach((text, i) => expect(text[1], name).toBeGreaterThanOrEqual(line[i]![2]!));
      }
    });
  });

  it('names the points as they are drawn: in Top\'s numbering while Top is on roll', async () => {
    await page.play(rolled(6, 1, { turn: Turn.Top }));
    await page.reports();
    // Top's mid-point, slot 12, is drawn as 13: its zone is named so, and a click reports the slot.
    await (await page.zone('Point 13')).click();
    expect(await page.reports()).toEqual([['pointClick', 12, false]]);
  });

  it('reports a drag onto a blocked point, which move entry refuses', async () => {
    await page.play(rolled(6, 1));
    await page.reports();
    await drag(await page.zone('Point 13'), await page.zone('Point 12'));
    expect(await page.reports()).toEqual([['checkerDrag', { kind: 'point', slot: 13 }, { kind: 'point', slot: 12 }]]);
    expect((await page.position()).points).toEqual(rolled(6, 1).points);
  });

  it('acts on Enter on a focused point as on a click', async () => {
    await page.play(rolled(6, 1));
    await page.reports();
    // Focus arriving anew, as from the keyboard: a zone the pointer pressed and that kept the
    // focus leaves Enter to the screen's keys.
    await session.driver.executeScript('arguments[0].blur(); arguments[0].focus()', await page.zone('Point 13'));
    await session.driver.actions({ async: true }).keyDown(Key.ENTER).keyUp(Key.ENTER).perform();
    expect(await page.reports()).toEqual([['pointClick', 13, false]]);
    expect(counts(await page.position(), 13, 7)).toEqual([4, 1]);
  });

  it('suppresses the context menu where the right button is a gesture', async () => {
    await page.play(rolled(6, 1));
    await page.reports();
    await session.driver.executeScript(
      `window.__menus = []; window.addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented));`,
    );
    await session.driver.actions({ async: true }).contextClick(await page.zone('Point 8')).perform();
    expect(await page.reports()).toEqual([['pointRightClick', 8]]);
    expect(await session.driver.executeScript('return window.__menus')).toEqual([true]);
  });

  // WebKitWebDriver releases every button as the primary one and sends no auxclick, so these
  // double clicks come from the X server itself, as a mouse's would.
  it.each([
    ['right', 2, [['pointRightClick', 8], ['pointRightClick', 8]]],
    ['middle', 1, []],
  ] as const)('reports a %s double click where quick play is bound to it', async (_, button, singles) => {
    const mine = withBinding(copyPreset(activePreset(defaultControlPresets()), 'user-1', 'Mine'), 'board.pointQuick', { kind: 'mouse', button, clicks: 2 });
    await page.play(rolled(6, 1), { bindings: resolveBindings({ activeId: 'user-1', custom: [mine] }) });
    await page.reports();
    const [x, y] = await session.driver.executeScript<number[]>(
      `const r = document.querySelector('[aria-label="Point 8"]').getBoundingClientRect();
       return [Math.round(window.screenX + r.x + r.width / 2), Math.round(window.screenY + r.y + r.height / 2)];`,
    );
    const xdotool = (...args: string[]) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display } });
    xdotool('mousemove', String(x), String(y));
    xdotool('click', '--repeat', '2', '--delay', '60', String(button === 2 ? 3 : 2));
    const expected = [...singles, ['pointDoubleClick', 8]];
    const seen: unknown[][] = [];
    await waitFor('the double click', async () => (seen.push(...(await page.reports())), seen.length >= expected.length ? true : undefined));
    xdotool('mousemove', '0', '0');
    expect(seen).toEqual(expected);
  });

  it('loads the sound takes to ready or failed without an error', async () => {
    const state = await pageAnswer(
      session.driver,
      'the sound takes to load',
      `const done = arguments[0]; window.__krBoard.loadSounds().then(done, (e) => done('threw ' + e));`,
    );
    expect(['ready', 'failed']).toContain(state);
  });
});

describe('fixed positions', () => {
  const spread = boardOf({ 6: 7, 5: 3, 4: 2, 25: 2 }, { 19: 4, 20: 3, 0: 1 });
  const shots: [string, BoardProps, number?][] = [
    ['start-home-right', { position: rolled(5, 2), display: { topPlayerName: 'Ann', bottomPlayerName: 'Bob' } }],
    ['start-home-left', { position: rolled(5, 2), display: { home: 'left' } }],
    ['swapped-top-on-roll', { position: rolled(6, 3, { turn: Turn.Top }), display: { swapTopBottom: true } }],
    [
      'stack-of-seven-bar-and-tray',
      { position: rolled(3, 1, { points: spread, cubeValue: 4, cubeOwner: CubeOwner.Top, matchLength: 7, topScore: 2, bottomScore: 3 }) },
    ],
    [
      'doubles-two-used-arrows',
      {
        position: rolled(4, 4, { points: boardOf({ 24: 2, 13: 3, 9: 2, 8: 3, 6: 5 }, { 1: 2, 12: 5, 17: 3, 19: 5 }) }),
        mode: { kind: 'display', dice: { swapped: false, playable: [4] } },
        display: { moveArrows: [{ from: 13, to: 9, fromBar: false, toOff: false, count: 2 }], arrowSide: 'bottom' },
      },
    ],
    [
      'pips-offered-cube',
      {
        position: rolled(0, 0, { turn: Turn.Top, dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false, isDoubleOffered: true }, cubeValue: 2, cubeOwner: CubeOwner.Top }),
        display: { theme: { diceStyle: 'Pips' } },
      },
    ],
    ['pips-dice', { position: rolled(6, 5), display: { theme: { diceStyle: 'Pips' } } }],
    ['double-match-point', { position: rolled(2, 1, { matchLength: 5, topScore: 4, bottomScore: 4, crawford: true }) }],
    ['crawford', { position: rolled(2, 1, { matchLength: 5, topScore: 4, crawford: true }) }],
    ['impossible-cube', { position: rolled(2, 1, { cubeValue: 1, cubeOwner: CubeOwner.Bottom }) }],
    ['largest-text', { position: rolled(5, 2, { points: spread }), display: { topPlayerName: 'A rather long player name here' } }, 1.5],
  ];

  it.each(shots)('draws %s', async (name, props, scale = 1) => {
    await page.show(props, scale);
    const board = await session.driver.findElement({ css: 'svg.board' });
    expect(await board.isDisplayed()).toBe(true);
    // The screenshot shows the last painted frame: wait until the new board has been painted.
    await painted(session.driver);
    const png = await session.driver.takeScreenshot();
    if (shotsDir) {
      mkdirSync(shotsDir, { recursive: true });
      writeFileSync(join(shotsDir, `${name}.png`), png, 'base64');
    }
  });

  it('draws five circles with the count on a stack of seven, and the warning box', async () => {
    await page.show({ position: rolled(3, 1, { points: spread, cubeValue: 1, cubeOwner: CubeOwner.Top }) });
    // The picture's texts stand in the layer over it, drawn a frame after the picture.
    const texts = await waitFor('the texts over the board', async () => {
      const shown = await session.driver.executeScript<string[]>(`return [...document.querySelectorAll('.board-frame svg.labels text')].map((t) => t.textContent)`);
      return shown.includes('7') ? shown : undefined;
    });
    expect(texts).toContain('7');
    expect(texts).toContain('IMPOSSIBLE POSITION');
    const circles = await session.driver.executeScript(`return document.querySelectorAll('svg.board circle').length`);
    // 5 + 3 + 2 on Bottom's points, 2 + 1 on the bars, 4 + 3 on Top's points.
    expect(circles).toBe(20);
  });
});
