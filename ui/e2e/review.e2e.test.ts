// The Review screen in the real window: a match that GNU Backgammon played against itself is
// imported from its .mat file, graded with the tests' engine, saved, found again with its
// grades after a restart, graded again by the engine that ranks every legal play and reopened
// with the played play marked on every turn, another ranked play shown on the board after the
// turn, graded once more with every turn marked as waiting while the bot holds its answer, exported through the shell's save dialog (answered here with
// xdotool, as a user would type the path) and read back by gnubg with the same games; a
// match is deleted only after the confirmation; a long file whose last game cannot be replayed
// is stored once, without that game; a stored match none of whose games can be read says why.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { type ParsedGame, type PositionRecord, TurnAction, decodeMatchId, idsToPosition, parsePlayNotation, playResultKey, positionToIds, replayMatchText, sideOnRoll } from '../game';
import { MatchSource, buildMatchDocument, exportMatchText, formatMatchText, parseMatchText } from '../library';
import { smallMatch } from '../library/testing/fixtures';
import { type GnubgMatch, runGnubgMatches } from '../library/testing/gnubg';
import { moneySession } from '../library/testing/moneySession';
import {
  atEachLayoutSize,
  LONG_STEP_DEADLINE_MS,
  pageOverflow,
  programPath,
  removeHome,
  screenshot,
  startDisplay,
  startSession,
  waitFor,
  type Session,
} from './harness';
import { sessionForNextTest } from './sharedSession';
import { writePlayingEngine } from './playing';

const run = promisify(execFile);
const testEngine = join(dirname(programPath), 'tests', 'engines', 'kr-test-engine');
const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-review-shots');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
const startShared = () => startSession({ display: display.display, workDir, home });
let workDir: string;
let home: string;
let match: GnubgMatch;
let matFile: string;
/** The gated engine's answers wait until this folder holds a file besides the one each request leaves. */
let gate: string;
/** The file the quitting engine adds the time of each of its starts to. */
let quitterStarts: string;

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-review-'));
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-review-home-'));
  mkdirSync(shots, { recursive: true });
  // The test engine grades first (it comes first); the playing engine, which ranks every legal
  // play, grades the second time. The gated one holds its first answer until the test lets it go.
  writePlayingEngine(workDir);
  const listed = JSON.parse(readFileSync(join(workDir, 'engines.local.json'), 'utf8')) as { engines: unknown[] };
  gate = join(workDir, 'gate');
  mkdirSync(gate);
  const gated = { id: 'gated', name: 'Gated', command: testEngine, args: ['--family', 'gnubg', '--barrier', `${gate}:2`], instances: 1 };
  // Slow enough that a grading can be stopped part way; of a family of its own, so that no
  // other test's ranked plays of the same positions fill the turns it leaves out.
  const slow = { id: 'slow', name: 'Slow', command: testEngine, args: ['--family', 'xg', '--delay-ms', '150'], instances: 1 };
  // A run it grades lasts minutes.
  const crawl = { id: 'crawl', name: 'Crawl', command: testEngine, args: ['--family', 'gnubg', '--delay-ms', '1500'], instances: 1 };
  // Describes itself, then hangs on every evaluation: a lone process that stops answering.
  const hung = { id: 'hung', name: 'Hung', command: testEngine, args: ['--family', 'gnubg', '--only-answer', 'describe'], instances: 1 };
  // Describes itself, then answers every evaluation with an id it was never sent.
  const stray = { id: 'stray', name: 'Stray', command: testEngine, args: ['--family', 'gnubg', '--wrong-ids'], instances: 1 };
  // Describes itself, then ends on its first evaluation; each start leaves its time in a file.
  quitterStarts = join(workDir, 'quitter-starts');
  const quitter = {
    id: 'quitter',
    name: 'Quitter',
    command: '/bin/sh',
    args: ['-c', `date +%s.%N >> '${quitterStarts}'; exec '${testEngine}' --family gnubg --exit-on-work`],
    instances: 1,
  };
  // Works 40 s on its first evaluation in a worker process it starts and waits for; answers
  // the others at once, so that what it still owes after the test is soon paid.
  const worker = {
    id: 'worker',
    name: 'Worker',
    command: testEngine,
    args: ['--family', 'gnubg', '--wait-in-child', '--busy', '--delay-ms', '40000', '--delay-once'],
    instances: 2,
  };
  writeFileSync(
    join(workDir, 'engines.local.json'),
    JSON.stringify({
      engines: [{ id: 'one', name: 'One', command: testEngine, args: ['--family', 'gnubg'], instances: 2 }, ...listed.engines, gated, slow, hung, stray, quitter, worker, crawl],
    }),
  );
  match = (await runGnubgMatches([{ seed: 11, length: 3, names: ['Alice', 'Bob'] }]))[0]!;
  matFile = join(workDir, 'alice-bob.mat');
  writeFileSync(matFile, match.text);
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  removeHome(home);
  rmSync(workDir, { recursive: true, force: true });
});

const until = (what: string, probe: () => Promise<unknown>, ms?: number) =>
  waitFor(what, async () => ((await probe()) ? true : undefined), ms);

const shot = (name: string) => screenshot(session.driver, join(shots, `${name}.png`));

const byText = (text: string, scope = '') => By.xpath(`${scope}//button[normalize-space()='${text}']`);
const text = (css: string) => session.driver.executeScript<string>(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? ''`);
const count = async (css: string) => (await session.driver.findElements(By.css(css))).length;

interface Rooms {
  logRows: number;
  rankedRows: number;
  board: number;
  bands: number;
  /** The board's player-row text on screen, in pixels. */
  labelPx: number;
  /** The ratings wholly in view in the match pane as it stands, unscrolled. */
  ratingsInView: boolean;
  /** The Before/After switch and the game's result on one line over the board, the result whole. */
  headOneLine: boolean;
  below: number;
}

/**
 * What of the log, the ranked plays, the board and the ratings shows: whole rows in view, the
 * drawn board and its labels, the scorecard inside the match pane without scrolling it.
 */
async function shownRooms(): Promise<Rooms> {
  const rooms = await session.driver.executeScript<Omit<Rooms, 'below'>>(`
    const whole = (r, box) => r.height > 0 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
    const inside = (rows, box) => [...rows].filter((row) => whole(row.getBoundingClientRect(), box)).length;
    const log = document.querySelector('.review-game .log').getBoundingClientRect();
    const evaluation = document.querySelector('.review-game .evaluation').getBoundingClientRect();
    const svg = document.querySelector('.review-game .board-pane svg');
    const box = svg.getBoundingClientRect(), view = svg.viewBox.baseVal;
    const scale = Math.min(box.width / view.width, box.height / view.height);
    const pane = document.querySelector('.review-game .match');
    const scorecard = document.querySelector('.review-game .match .scorecard');
    return {
      logRows: inside(document.querySelectorAll('.review-game .log li'), log),
      rankedRows: inside(document.querySelectorAll('.review-game .evaluation .move-table tbody tr'), evaluation),
      board: Math.round(view.width * scale),
      bands: Math.round(box.width - view.width * scale),
      labelPx: Math.min(...[...svg.parentElement.querySelectorAll('svg.labels g[font-size]')].map((g) => parseFloat(g.getAttribute('font-size')))),
      ratingsInView: pane.scrollTop === 0 && scorecard !== null && whole(scorecard.getBoundingClientRect(), pane.getBoundingClientRect()),
      headOneLine: (() => {
        const head = document.querySelector('.review-game .board-pane .head');
        const banner = head.querySelector('[data-testid=game-winner]');
        // The text's own width, to the fraction of a pixel that an ellipsis already takes.
        const words = document.createRange();
        words.selectNodeContents(banner);
        return head.getBoundingClientRect().height <= head.querySelector('.switch').getBoundingClientRect().height + 1 &&
          words.getBoundingClientRect().width <= banner.getBoundingClientRect().width;
      })(),
    };`);
  return { ...rooms, below: (await pageOverflow(session.driver)).below };
}

/** The least of each room at each layout size: log rows, ranked plays, the board's width in pixels. */
const LEAST_ROOMS: Record<string, { logRows: number; rankedRows: number; board: number; ratingsInView: boolean }> = {
  '1100x800-normal': { logRows: 8, rankedRows: 2, board: 440, ratingsInView: true },
  '1100x800-largest': { logRows: 4, rankedRows: 2, board: 0, ratingsInView: false },
  '1400x900-normal': { logRows: 10, rankedRows: 3, board: 600, ratingsInView: false },
  '1400x900-largest': { logRows: 6, rankedRows: 3, board: 0, ratingsInView: false },
};

/** Saves the open match with its button, and waits until the store has the save. */
async function saveOpenMatch(): Promise<void> {
  const savedAt = async () => JSON.stringify(((await session.call('list_matches')).ok as { savedAt: string }[] | undefined)?.map((row) => row.savedAt));
  const before = await savedAt();
  await session.driver.findElement(byText('Save match', "//*[contains(@class,'match-section')]")).click();
  await until('the save in the store', async () => (await savedAt()) !== before);
}

async function openReviewScreen(): Promise<void> {
  await session.driver.findElement(byText('Review', "//header[contains(@class,'top-bar')]")).click();
  await until('the Review screen', async () => (await count('[data-testid=review-screen]')) > 0);
}

/** Answers the shell's save dialog as a user would: the whole path typed into its name field. */
async function answerSaveDialog(path: string): Promise<void> {
  const env = { ...process.env, DISPLAY: display.display };
  const window = await waitFor('the save dialog', async () => {
    const found = await run('xdotool', ['search', '--onlyvisible', '--name', '^Save$'], { env }).catch(() => ({ stdout: '' }));
    return found.stdout.trim().split('\n').filter(Boolean)[0];
  });
  await run('xdotool', ['windowfocus', '--sync', window], { env });
  await run('xdotool', ['key', '--clearmodifiers', 'ctrl+a'], { env });
  await run('xdotool', ['type', '--delay', '5', path], { env });
  await run('xdotool', ['key', 'Return'], { env });
}

/** What gnubg recorded of a match: per game its scores, result and every turn. */
function recorded(gnubg: GnubgMatch) {
  return gnubg.record.games.map((game) => ({
    scores: [game.info['score-X'], game.info['score-O']],
    winner: game.info.winner,
    points: game.info['points-won'],
    turns: game.game
      .filter((turn) => ['move', 'double', 'take', 'drop'].includes(turn.action))
      // The same play may list its moves in another order.
      .map((turn) => ({ action: turn.action, player: turn.player, dice: turn.dice, move: turn.move?.map((step) => step.join('/')).sort() })),
  }));
}

describe('the Review screen', () => {
  it('imports a gnubg match, grades it with the engine, saves it and finds it again with its grades after a restart', async () => {
    const { driver } = session;
    await openReviewScreen();
    await until('the library', async () => (await text('#review-finished')).startsWith('Matches'));
    await shot('review-library-empty');

    await driver.findElement(By.css('[data-testid=import-file]')).sendKeys(matFile);
    // The view of a match just opened draws its evaluation pane a frame after the rest: the match section comes last.
    await until('the imported match', async () => (await count('.review-game .match-section')) > 0);
    expect(await text('[data-testid=analyze-match]')).toBe('Analyze match');
    const games = replayMatchText(parseMatchText(match.text)).review.games;
    expect(await count('[role=listbox][title="Which game of the match to review"] [role=option]')).toBe(games.length);

    await until('the grader', async () => await driver.findElement(By.css('[data-testid=analyze-match]')).isEnabled());
    await driver.findElement(By.css('[data-testid=analyze-match]')).click();
    await until('the grading run to end', async () => (await text('[data-testid=analyze-match]')) === 'Re-analyze' && (await count('.log .badge, .log .row')) > 0, LONG_STEP_DEADLINE_MS);
    await until('a graded turn', async () => (await text('.review-game .move-table .title')).startsWith('Top moves'));
    await shot('review-graded');
    // The board and the turn's ranked plays share the middle column down to the window's foot,
    // with no empty band between them.
    const middle = await driver.executeScript<{ ranked: boolean; gapPx: number; footPx: number }>(`
      const board = document.querySelector('.review-game .centre .board svg').getBoundingClientRect();
      const evaluation = document.querySelector('.review-game .centre .evaluation').getBoundingClientRect();
      return { ranked: !!document.querySelector('.review-game .centre .evaluation .move-table'), gapPx: evaluation.top - board.bottom, footPx: innerHeight - evaluation.bottom };`);
    expect(middle.ranked).toBe(true);
    expect(middle.gapPx).toBeLessThan(24);
    expect(middle.footPx).toBeLessThan(32);
    // The statistics dialog says its title once: the table under it is headed by the engine.
    // The match pane scrolls: the button is brought whole into its view as a user scrolls to it.
    const statistics = await driver.findElement(byText('Statistics'));
    await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" })', statistics);
    await statistics.click();
    await until('the statistics', async () => (await count('dialog[open] .statistics')) > 0);
    expect((await text('dialog[open]')).match(/Match statistics/g)).toHaveLength(1);
    await driver.findElement(By.css('dialog[open] button[aria-label=Close]')).click();
    await until('the statistics to close', async () => (await count('dialog[open]')) === 0);
    await driver.findElement(byText('Save match')).click();
    await until('the saved grades', async () => {
      const rows = (await session.call('list_matches')).ok as { engineLabel: string }[] | undefined;
      return rows?.length === 1 && rows[0]!.engineLabel !== '';
    });
    expect(await count('.match-section .error')).toBe(0);

    await session.stop();
    session = await startShared();
    await openReviewScreen();
    await until('the stored match', async () => (await count('.library li[data-match-id]')) === 1);
    expect(await text('.library li .details')).toMatch(/3 games? · .+/);
    expect(await text('.library li .details')).not.toContain('not analysed');
    await shot('review-library');
    await session.driver.findElement(By.css('.library li .open')).click();
    await until('the reopened match', async () => (await count('.review-game')) > 0);
    await until('its stored grades', async () => (await text('.review-game .move-table .title')).startsWith('Top moves'));
    expect(await text('.review-game .move-table .title')).toContain('·');
  });

  it('graded again by a bot that ranks every legal play, saved and reopened, the played play is marked on every turn', async () => {
    const { driver } = session;
    const analyze = () => driver.findElement(By.css('[data-testid=analyze-match]'));
    const rows = () => count('.review-game .move-table tbody tr');
    const playingBot = 'select[title="Which bot grades every move and cube decision of this match"] option[value="playing:2ply"]';
    await until('the playing bot', async () => (await count(playingBot)) === 1);
    await driver.findElement(By.css(playingBot)).click();
    await until('the playing grader', async () => await analyze().isEnabled());
    await analyze().click();
    await until('the grading run to end', async () => (await analyze().isEnabled()) && (await rows()) > 2, LONG_STEP_DEADLINE_MS);
    const ratings = async () => {
      const listed = (await session.call('list_matches')).ok as { prBottom: number | null; prTop: number | null }[] | undefined;
      return JSON.stringify([listed?.[0]?.prBottom, listed?.[0]?.prTop]);
    };
    const before = await ratings();
    await driver.findElement(byText('Save match')).click();
    // The other bot's grades replace the first ones, and with them the ratings the list shows.
    await until('the new grades saved', async () => (await ratings()) !== before);
    expect(await count('.match-section .error')).toBe(0);

    await openReviewScreen();
    await until('the library', async () => (await count('.library li[data-match-id]')) === 1);
    await driver.findElement(By.css('.library li .open')).click();
    await until('the reopened grades', async () => (await rows()) > 2 && (await count('.review-game .match-section')) > 0);
    expect(await text('.match-section')).toContain('Already graded by this bot');

    // At each size, on the opening turn with every play ranked: rows of the log and ranked plays
    // wholly in view, the board drawn across its column with no empty bands beside it, the
    // Before/After switch and the game's result on one line over it, the ratings in view where
    // the window has room, and the page not scrolling.
    await driver.findElement(By.css('body')).sendKeys(Key.HOME);
    await until('turn 1 with its ranked plays', async () => (await text('.nav .label')).startsWith('Turn 1/') && (await rows()) > 3);
    const measured: Record<string, Rooms> = {};
    const short: string[] = [];
    await atEachLayoutSize(driver, async (_, name) => {
      const least = LEAST_ROOMS[name]!;
      const enough = (seen: Rooms) =>
        seen.logRows >= least.logRows &&
        seen.rankedRows >= least.rankedRows &&
        seen.board >= least.board &&
        seen.bands <= 8 &&
        seen.below <= 0 &&
        seen.headOneLine &&
        (seen.ratingsInView || !least.ratingsInView);
      // Every size is measured before any shortfall is told, so that one failure names them all.
      await until(`the log, the ranked plays and the board at ${name}`, async () => enough((measured[name] = await shownRooms()))).catch(() =>
        short.push(name),
      );
      await shot(`review-graded-${name}`);
    });
    console.info('review rooms at each size', JSON.stringify(measured));
    expect(short, JSON.stringify(measured)).toEqual([]);

    const turns = replayMatchText(parseMatchText(match.text)).review.games[0]!.turns;
    const marked: boolean[] = [];
    for (const [index] of turns.entries()) {
      await until(`turn ${index + 1}`, async () => (await text('.nav .label')) === `Turn ${index + 1}/${turns.length}`);
      marked.push((await count('.review-game .move-table .played-mark')) === 1);
      if (index === 2) await shot('review-reopened-played');
      await driver.findElement(By.css('body')).sendKeys(Key.ARROW_RIGHT);
    }
    expect(marked).toEqual(turns.map((turn) => turn.notation !== ''));

    // The PR progression's readout at its last turn stays inside the chart.
    // The pointer's move is the page's own event: the layout is what is checked here.
    await driver.executeScript(`
      const svg = document.querySelector('.match-section .chart svg');
      const r = svg.getBoundingClientRect();
      svg.dispatchEvent(new MouseEvent('mousemove', { clientX: r.right - 2, clientY: r.y + r.height / 2, bubbles: true }));`);
    const edges = await waitFor('the readout', () =>
      driver.executeScript<[number, number, number, number] | null>(`
        const readout = document.querySelector('.match-section .chart .readout');
        if (readout === null) return null;
        const chart = document.querySelector('.match-section .chart .plot').getBoundingClientRect();
        const box = readout.getBoundingClientRect();
        return [chart.left, chart.right, box.left, box.right];`).then((found) => found ?? undefined),
    );
    await shot('review-pr-readout');
    expect(edges[2]).toBeGreaterThanOrEqual(edges[0] - 0.5);
    expect(edges[3]).toBeLessThanOrEqual(edges[1] + 0.5);
  });

  it('shows a ranked play chosen in the table on the board after the turn, and the turn as played once the choice is cleared', async () => {
    const { driver } = session;
    const [turn] = replayMatchText(parseMatchText(match.text)).review.games[0]!.turns;
    const idOf = (position: PositionRecord) => Object.values(positionToIds(position)).join(':');
    const shownId = () =>
      driver.executeScript<string>(`
        const title = [...document.querySelectorAll('.review-game .evaluation .ids button')].map((b) => b.title).find((t) => t.includes('gnubg ID')) ?? '';
        return title.slice(title.lastIndexOf('— ') + 2);`);
    const showing = (what: string, id: string) => until(what, async () => (await shownId()) === id);
    const boardButton = (label: string) => driver.findElement(byText(label, "//*[contains(@class,'review-game')]"));
    const row = By.css('.review-game .move-table tbody tr:not(.played)');

    await driver.findElement(By.css('body')).sendKeys(Key.HOME);
    await until('turn 1 with its ranked plays', async () => (await text('.nav .label')).startsWith('Turn 1/') && (await count('.review-game .move-table tbody tr:not(.played)')) > 0);
    await showing('the position before turn 1', idOf(turn!.positionBefore));
    await boardButton('After').click();
    await showing('the position after turn 1 as played', idOf(turn!.positionAfter));

    // Another play than the one played, chosen in the table, is what the board shows after the turn.
    // The table scrolls inside the evaluation pane: the row is brought into its view first.
    const chosen = await driver.findElement(row);
    const notation = await chosen.findElement(By.css('.notation')).getText();
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', chosen);
    await chosen.findElement(By.css('.notation')).click();
    await until('the chosen play to be shown', async () => (await shownId()) !== idOf(turn!.positionAfter));
    const [positionId, matchId] = (await shownId()).split(':');
    const preview = idsToPosition(positionId!, matchId!);
    const side = sideOnRoll(turn!.positionBefore)!;
    const pairs = parsePlayNotation(notation).map(({ from, to }) => [from, to] as const);
    expect(playResultKey(preview.points, side, [])).toBe(playResultKey(turn!.positionBefore.points, side, pairs));
    expect(await count('.review-game .move-table tbody tr.selected')).toBe(1);
    await shot('review-chosen-play-after');

    // Before the turn the board shows the turn's position whatever is chosen; after it, the choice again.
    await boardButton('Before').click();
    await showing('the position before turn 1 with a play chosen', idOf(turn!.positionBefore));
    await boardButton('After').click();
    await showing('the chosen play again', `${positionId}:${matchId}`);

    // The choice cleared, the board shows the turn as it was played.
    const selected = await driver.findElement(By.css('.review-game .move-table tbody tr.selected .notation'));
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', selected);
    await selected.click();
    await showing('the position after turn 1 as played once the choice is cleared', idOf(turn!.positionAfter));
    expect(await count('.review-game .move-table tbody tr.selected')).toBe(0);
    await boardButton('Before').click();
  });

  it('marks every turn of the game it grades as waiting for its evaluation until the bot answers', async () => {
    const { driver } = session;
    const gatedBot = 'select[title="Which bot grades every move and cube decision of this match"] option[value^="gated:"]';
    const analyze = () => driver.findElement(By.css('[data-testid=analyze-match]'));
    const waiting = () => count('.review-game ol.log .pending[title="Waiting for evaluation…"]');
    await until('the gated bot', async () => (await count(gatedBot)) > 0);
    await driver.findElement(By.css(gatedBot)).click();
    await until('the gated grader', async () => await analyze().isEnabled());
    const turns = await count('.review-game ol.log li');
    expect(turns).toBeGreaterThan(1);
    expect(await waiting()).toBe(0);
    try {
      await analyze().click();
      // The bot holds its first answer: no turn of the game has its grade yet, and none shows the old one.
      await until('every turn marked as waiting for its evaluation', async () => (await waiting()) === turns);
      expect(await count('.review-game ol.log .badge')).toBe(0);
      await shot('review-grading-pending');
    } finally {
      writeFileSync(join(gate, 'open'), '');
    }
    await until('the grading run to end', async () => (await analyze().isEnabled()) && (await text('[data-testid=analyze-match]')) === 'Re-analyze', LONG_STEP_DEADLINE_MS);
    expect(await waiting()).toBe(0);
    expect(await count('.match-section [role=alert]')).toBe(0);
  });

  it('says that a bot with one process has not answered for so long, and the run stops on Stop', async () => {
    const { driver } = session;
    const hungBot = 'select[title="Which bot grades every move and cube decision of this match"] option[value^="hung:"]';
    const analyze = () => driver.findElement(By.css('[data-testid=analyze-match]'));
    await until('the hung bot', async () => (await count(hungBot)) > 0);
    await driver.findElement(By.css(hungBot)).click();
    await until('the hung grader', async () => await analyze().isEnabled());
    await analyze().click();
    // The core finds it silent after its floor of 20 s without a word or a processor tick.
    const said = await waitFor(
      'the silent engine line',
      async () => {
        const line = await text('[data-testid=silent-engine]');
        return /^Hung has not answered for \d+ s: the run waits for it, or Stop ends it\.$/.test(line) ? line : undefined;
      },
      LONG_STEP_DEADLINE_MS,
    );
    expect(said).toContain('Hung has not answered for');
    await shot('review-silent-engine');
    await driver.findElement(By.css('[data-testid=stop-analysis]')).click();
    await until('the run to stop', async () => (await count('[data-testid=silent-engine]')) === 0 && (await analyze().isEnabled()));
  });

  /** Chooses the bot of that engine and starts the grading run; when it started. */
  async function analyzeWith(engineId: string): Promise<number> {
    const { driver } = session;
    const bot = `select[title="Which bot grades every move and cube decision of this match"] option[value^="${engineId}:"]`;
    await until(`the bot of ${engineId}`, async () => (await count(bot)) > 0);
    await driver.findElement(By.css(bot)).click();
    const analyze = () => driver.findElement(By.css('[data-testid=analyze-match]'));
    await until(`the grader of ${engineId}`, async () => await analyze().isEnabled());
    await analyze().click();
    return Date.now();
  }

  /** Waits for the silent-engine line to read as `pattern` says; the line and when it was seen. */
  async function silentLine(pattern: RegExp): Promise<{ line: string; at: number }> {
    const line = await waitFor(
      'the silent engine line',
      async () => {
        const shown = await text('[data-testid=silent-engine]');
        return pattern.test(shown) ? shown : undefined;
      },
      LONG_STEP_DEADLINE_MS,
    );
    return { line, at: Date.now() };
  }

  const runEnded = async () => (await session.driver.findElement(By.css('[data-testid=analyze-match]')).isEnabled()) && (await count('[data-testid=stop-analysis]')) === 0;

  it('names a bot that answers requests it was not asked, and its turns fail rather than wait', async () => {
    const began = await analyzeWith('stray');
    const said = /^Stray answers requests it was not asked \(id \d+\): its turns cannot be graded\.$/;
    const { line, at } = await silentLine(said);
    console.log(`stray engine named after ${Math.round((at - began) / 1000)} s: ${line}`);
    expect(at - began).toBeLessThan(60_000);
    await until('the run to end with its turns failed', runEnded, LONG_STEP_DEADLINE_MS);
    console.log(`stray run ended after ${Math.round((Date.now() - began) / 1000)} s`);
    expect(await count('[data-testid=ungraded-turns]')).toBe(1);
    expect(await text('[data-testid=silent-engine]')).toMatch(said);
    await shot('review-stray-engine');
  });

  it('pauses between the starts of a bot that ends on every request, and names it with its last words', async () => {
    const began = await analyzeWith('quitter');
    const { line, at } = await silentLine(/^Quitter stopped 5 times in a row: test engine: told to give up on request \d+$/);
    console.log(`quitting engine named after ${Math.round((at - began) / 1000)} s: ${line}`);
    expect(at - began).toBeLessThan(60_000);
    await until('the run to end with its turns failed', runEnded, LONG_STEP_DEADLINE_MS);
    // The first start answered `describe` when the bots were listed; the first request of the
    // run ended it, and its replacement started at once.
    const starts = readFileSync(quitterStarts, 'utf8').trim().split('\n').map(Number);
    const firstRequest = starts.find((time) => time * 1000 >= began - 1000)!;
    const inTenSeconds = starts.filter((time) => time >= firstRequest && time <= firstRequest + 10).length;
    console.log(`quitting engine started ${starts.length} times, ${inTenSeconds} in the 10 s after the run's first request`);
    expect(inTenSeconds).toBeLessThanOrEqual(8);
    await shot('review-quitting-engine');
  });

  it('waits for a bot at work in a worker process of its own, never calling it silent', async () => {
    const { driver } = session;
    const began = await analyzeWith('worker');
    let silent = '';
    await waitFor(
      'the first turn graded',
      async () => {
        silent ||= await text('[data-testid=silent-engine]');
        const shown = await text('[data-testid=analyze-match]');
        const done = /^Analyzing (\d+)\//.exec(shown);
        return done && Number(done[1]) >= 1 ? true : undefined;
      },
      LONG_STEP_DEADLINE_MS,
    );
    console.log(`worker engine: first turn graded after ${Math.round((Date.now() - began) / 1000)} s`);
    expect(silent).toBe('');
    const stop = await driver.findElements(By.css('[data-testid=stop-analysis]'));
    if (stop.length > 0) await stop[0]!.click().catch(() => undefined);
    await until('the run to stop', runEnded, LONG_STEP_DEADLINE_MS);
  });

  it('exports the match through the save dialog as the writer writes it, and gnubg reads the same games back', async () => {
    const { driver } = session;
    const target = join(workDir, 'out', 'exported.mat');
    mkdirSync(dirname(target), { recursive: true });
    await driver.findElement(byText('Export…')).click();
    await until('the export dialog', async () => (await count('dialog[open] [data-format=mat] button')) > 0);
    await shot('review-export');
    await driver.findElement(By.css('dialog[open] [data-format=mat] button')).click();
    await answerSaveDialog(target);
    await until('the confirmation', async () => (await text('[data-testid=export-path]')) === target);
    expect(await text('[data-testid=export-confirmation]')).toMatch(/^\s*Alice vs Bob, 3-point match, \d+ games?, written as match text to /);
    const written = readFileSync(target, 'utf8');
    expect(written).toBe(exportMatchText(replayMatchText(parseMatchText(match.text)).review));

    const [again] = await runGnubgMatches([{ text: written }]);
    expect(recorded(again!)).toEqual(recorded(match));
    expect(again!.record['match-info']['match-length']).toBe(3);
    await driver.findElement(By.css('dialog[open] button.close')).click();
  });

  /**
   * A match of the case's own, graded whole by the default grader and saved, and open: a case
   * that uses it runs alone as well as after the others. Answers its library row.
   */
  async function gradedMatchOpen(id: string): Promise<string> {
    const { driver } = session;
    const doc = buildMatchDocument({ id, review: smallMatch(), evals: [], source: MatchSource.Imported, endedUtc: '2026-12-15T10:00:00.000Z' });
    expect((await session.call('save_match', { doc })).ok).toBeNull();
    await driver.findElement(byText('Settings', "//header[contains(@class,'top-bar')]")).click();
    await openReviewScreen();
    const row = `.library li[data-match-id='${id}'] .open`;
    await until('the stored match', async () => (await count(row)) === 1);
    await driver.findElement(By.css(row)).click();
    const analyze = () => driver.findElement(By.css('[data-testid=analyze-match]'));
    await until('the grader', async () => await analyze().isEnabled());
    await analyze().click();
    await until('the first grading', async () => (await text('[data-testid=analyze-match]')) === 'Re-analyze', LONG_STEP_DEADLINE_MS);
    await saveOpenMatch();
    return row;
  }

  /** The Match pane's ratings and decision counts. */
  const matchPane = () =>
    session.driver.executeScript<string>(
      `return [...document.querySelectorAll('.match-section .scorecard :is(.pr, .detail)')].map((part) => part.textContent.trim()).join(' | ')`,
    );

  it('keeps a grading left unsaved while it runs, and opened again from the note it shows what the saved match shows', async () => {
    const { driver } = session;
    const id = '00000000-0000-4000-8000-00000000a076';
    const row = await gradedMatchOpen(id);
    const analyze = () => driver.findElement(By.css('[data-testid=analyze-match]'));

    // Graded again by the gated bot, whose first answer waits: the player leaves mid-run.
    const gatedBot = 'select[title="Which bot grades every move and cube decision of this match"] option[value^="gated:"]';
    await until('the gated bot', async () => (await count(gatedBot)) > 0);
    await driver.findElement(By.css(gatedBot)).click();
    await until('the gated grader', async () => await analyze().isEnabled());
    await analyze().click();
    await until('the run', async () => (await count('[data-testid=stop-analysis]')) === 1);
    await driver.findElement(byText('Settings', "//header[contains(@class,'top-bar')]")).click();
    await until('the Settings screen', async () => (await count('[data-testid=review-screen]')) === 0);
    writeFileSync(join(gate, 'open'), '');
    await openReviewScreen();
    // The note of this match's grading; the cases before may leave others.
    const note = "//*[@data-testid='unsaved-grading'][contains(., 'Ann vs Bob')]";
    const noteText = async () => (await session.driver.findElements(By.xpath(note))).length === 0 ? '' : session.driver.findElement(By.xpath(note)).getText();
    await until('the run to end while away', async () => (await noteText()).includes('is not saved: the library keeps'), LONG_STEP_DEADLINE_MS);
    expect(await noteText()).toContain('The grading of Ann vs Bob is not saved');
    await shot('review-unsaved-grading');
    await driver.findElement(byText('Open it', note)).click();
    await until('the match with its grading', async () => (await text('[data-testid=analyze-match]')) === 'Re-analyze');
    const shown = await matchPane();
    expect(shown).toMatch(/\d\.\d\d .*decisions?/);
    await saveOpenMatch();

    // Opened afresh from the library, the saved match shows the same figures.
    await driver.findElement(byText('Settings', "//header[contains(@class,'top-bar')]")).click();
    await until('the Settings screen', async () => (await count('[data-testid=review-screen]')) === 0);
    await openReviewScreen();
    await until('the library', async () => (await count(row)) === 1);
    expect(await noteText()).toBe('');
    await driver.findElement(By.css(row)).click();
    await until('the saved match', async () => (await text('[data-testid=analyze-match]')) === 'Re-analyze');
    expect(await matchPane()).toBe(shown);

    // Graded again and not saved, the program ends as a logout ends it: the next start offers it.
    await analyze().click();
    await until('the grading unsaved', async () => (await text('[data-testid=analyze-match]')) === 'Re-analyze', LONG_STEP_DEADLINE_MS);
    session.signal('SIGTERM');
    await session.ended();
    await session.stop();
    session = await startShared();
    await openReviewScreen();
    await until('the grading kept across the end', async () => (await noteText()).includes('The grading of Ann vs Bob is not saved'));
    await session.driver.findElement(byText('Discard the grading', note)).click();
    await until('the note gone', async () => (await noteText()) === '');
    const kept = (await session.call('kept_gradings')).ok as { id: string }[];
    expect(kept.map((grading) => grading.id)).not.toContain(id);
    // The library is left as the cases after this one expect it.
    expect((await session.call('delete_match', { id })).ok).toBeNull();
  });

  it('stopped over a whole grading by another grader, the earlier grading stays shown and saved, each turn with its grade', async () => {
    const { driver } = session;
    await gradedMatchOpen('00000000-0000-4000-8000-00000000b076');
    const shown = await matchPane();
    const before = ((await session.call('list_matches')).ok as { id: string; prBottom: number; prTop: number; ungradedTurns: number }[]).find((listed) => listed.id.endsWith('b076'))!;
    const crawlBot = 'select[title="Which bot grades every move and cube decision of this match"] option[value="crawl:1ply"]';
    await until('the crawling bot', async () => (await count(crawlBot)) > 0);
    await driver.findElement(By.css(crawlBot)).click();
    const analyze = () => driver.findElement(By.css('[data-testid=analyze-match]'));
    await until('the crawling grader', async () => await analyze().isEnabled());
    await analyze().click();
    await until('a turn graded', async () => /Analyzing [1-9]\d*\//.test(await text('[data-testid=analyze-match]')), LONG_STEP_DEADLINE_MS);
    await driver.findElement(By.css('[data-testid=stop-analysis]')).click();
    await until('the run stopped', async () => (await text('[data-testid=analyze-match]')) === 'Re-analyze');
    expect(await text('.match-section [role=alert]')).toMatch(/^Stopped: the earlier grading by One .+ is kept\.$/);
    expect(await count('[data-testid=ungraded-turns]')).toBe(0);
    expect(await count('[data-testid=stopped-grading]')).toBe(1);
    expect(await matchPane()).toBe(shown);
    await shot('review-stopped-over-another-grading');
    await saveOpenMatch();
    const after = ((await session.call('list_matches')).ok as typeof before[]).find((listed) => listed.id === before.id)!;
    expect([after.prBottom, after.prTop, after.ungradedTurns]).toEqual([before.prBottom, before.prTop, 0]);
    expect((await session.call('delete_match', { id: before.id })).ok).toBeNull();
  });

  it('keeps what a grading run says of an engine that stopped answering in view at every size while the run lasts', async () => {
    const { driver } = session;
    await openReviewScreen();
    await until('the library', async () => (await count('.library li[data-match-id]')) > 0);
    await driver.findElement(By.css('.library li .open')).click();
    const crawlBot = 'select[title="Which bot grades every move and cube decision of this match"] option[value^="crawl:"]';
    await until('the crawling bot', async () => (await count(crawlBot)) > 0);
    await driver.findElement(By.css(crawlBot)).click();
    const analyze = () => driver.findElement(By.css('[data-testid=analyze-match]'));
    await until('the crawling grader', async () => await analyze().isEnabled());
    await analyze().click();
    await until('the run', async () => (await count('[data-testid=stop-analysis]')) === 1);
    // The word the core sends when a process of the engine has said nothing for a minute while
    // requests waited on it (the core's own tests make a process silent): the page is told it
    // as the core tells it.
    await driver.executeScript(`window.__KR_HOST__.emit('engine:silent', { engineId: 'crawl' })`);
    await until('the silent engine named', async () => (await count('[data-testid=silent-engine]')) === 1);
    expect(await text('[data-testid=silent-engine]')).toContain('A process of Crawl');
    await atEachLayoutSize(driver, async (_, name) => {
      await until(`the silent line in view at ${name}`, async () => {
        const [pane, line] = await driver.executeScript<DOMRect[]>(`
          const pane = document.querySelector('.review-game .match').getBoundingClientRect();
          const line = document.querySelector('[data-testid=silent-engine]').getBoundingClientRect();
          return [pane, line];`);
        return line!.top >= pane!.top && line!.bottom <= pane!.bottom && line!.bottom <= (await pageOverflow(driver)).height;
      });
      expect(await text('[data-testid=analyze-match]')).toMatch(/^Analyzing \d+\/\d+…$/);
      await shot(`review-silent-engine-${name}`);
    });
    await driver.findElement(By.css('[data-testid=stop-analysis]')).click();
    await until('the run to stop', async () => (await count('[data-testid=stop-analysis]')) === 0);
    await saveOpenMatch();
  });

  it('deletes a match only after the confirmation', async () => {
    const { driver } = session;
    await openReviewScreen();
    await until('the library', async () => (await count('.library li[data-match-id]')) === 1);
    await driver.findElement(By.css('.library li .delete')).click();
    await until('the confirmation', async () => (await count('dialog[open]')) > 0);
    await driver.findElement(byText('Keep it', '//dialog[@open]')).click();
    await until('the dialog to close', async () => (await count('dialog[open]')) === 0);
    expect(await count('.library li[data-match-id]')).toBe(1);
    await driver.findElement(By.css('.library li .delete')).click();
    await until('the confirmation', async () => (await count('dialog[open]')) > 0);
    await driver.findElement(byText('Delete', '//dialog[@open]')).click();
    await until('the match to go', async () => (await count('.library li[data-match-id]')) === 0);
    expect(existsSync(matFile)).toBe(true);
  });

  it('lists a session of 2,400 games whole to screen readers, draws the rows in view, and walks it by keys, wheel, scrollbar and clicks', async () => {
    const { driver } = session;
    // Short games, so that the import is quick: an opening play, a double and its drop.
    const games: ParsedGame[] = Array.from({ length: 2_400 }, (_, at) => ({
      gameNumber: at + 1,
      score1Before: at,
      score2Before: 0,
      winnerPlayer: 0,
      pointsWon: 1,
      turns: [
        { player: 0, die1: 3, die2: 1, action: TurnAction.Normal, moves: [{ from: 8, to: 5, isHit: false }, { from: 6, to: 5, isHit: false }], notation: '8/5 6/5' },
        { player: 0, die1: 0, action: TurnAction.Double, moves: [], cubeValue: 2 },
        { player: 1, die1: 0, action: TurnAction.Drop, moves: [] },
      ],
    }));
    const sessionFile = join(workDir, 'long-session.mat');
    writeFileSync(sessionFile, formatMatchText({ matchLength: 0, player1: 'Ann', player2: 'Bob', games }));
    await openReviewScreen();
    await until('the library', async () => (await count('[data-testid=import-file]')) > 0);
    await driver.findElement(By.css('[data-testid=import-file]')).sendKeys(sessionFile);
    const list = By.css('[data-testid=game-list]');
    await until('the imported session', async () => (await count('[data-testid=game-list] [role=option]')) > 0, LONG_STEP_DEADLINE_MS);

    /** What the list draws and what a screen reader is told of it. */
    const listed = () =>
      driver.executeScript<{ drawn: number; sizes: string[]; chosen: string; chosenAt: string; chosenShown: boolean; focused: boolean; scrollTop: number; rowHeight: number }>(`
        const list = document.querySelector('[data-testid=game-list]');
        const rows = [...list.querySelectorAll('[role=option]')];
        const chosen = list.querySelector('[aria-selected=true]');
        const box = list.getBoundingClientRect(), row = chosen?.getBoundingClientRect();
        return {
          drawn: rows.length,
          sizes: [...new Set(rows.map((r) => r.getAttribute('aria-setsize')))],
          chosen: chosen?.textContent.trim() ?? '',
          chosenAt: chosen?.getAttribute('aria-posinset') ?? '',
          chosenShown: !!row && row.top >= box.top - 1 && row.bottom <= box.bottom + 1,
          focused: document.activeElement === list,
          scrollTop: list.scrollTop,
          rowHeight: rows[0]?.offsetHeight ?? 0,
        };`);
    const chosen = async (name: string) => {
      await until(name, async () => (await listed()).chosen === name);
      await until(`${name} in the log`, async () => (await count('.review-game ol.log li, .review-game .log .row')) > 0);
      return listed();
    };
    const first = await listed();
    expect(first).toMatchObject({ sizes: ['2400'], chosen: 'Game 1', chosenAt: '1', chosenShown: true });
    expect(first.drawn).toBeLessThan(40);
    await shot('review-long-session');

    // Keys move the choice, and the list keeps the keyboard while each game's view is drawn.
    await driver.findElement(By.css('[data-testid=game-list] [aria-selected=true]')).click();
    for (let step = 0; step < 3; step++) await driver.findElement(list).sendKeys(Key.ARROW_DOWN);
    expect(await chosen('Game 4')).toMatchObject({ focused: true, chosenShown: true });
    await driver.findElement(list).sendKeys(Key.END);
    expect(await chosen('Game 2400')).toMatchObject({ focused: true, chosenShown: true, chosenAt: '2400' });
    await driver.findElement(list).sendKeys(Key.PAGE_UP);
    const paged = await listed();
    expect(Number(paged.chosenAt)).toBeLessThan(2400);
    expect(paged).toMatchObject({ focused: true, chosenShown: true });
    await driver.findElement(list).sendKeys(Key.HOME);
    expect(await chosen('Game 1')).toMatchObject({ scrollTop: 0, chosenShown: true });

    // The wheel scrolls the list and the rows it comes to are drawn; a click chooses one.
    // The wheel's actions are in the driver but not in its type declarations: from the list's centre.
    const wheel = driver.actions() as unknown as { scroll: (x: number, y: number, dx: number, dy: number, origin: unknown) => { perform: () => Promise<void> } };
    await wheel.scroll(0, 0, 0, 600, await driver.findElement(list)).perform();
    await until('the wheel to scroll the list', async () => (await listed()).scrollTop > 0);
    // The scrollbar taken to the middle of the list.
    await driver.executeScript(`const list = document.querySelector('[data-testid=game-list]'); list.scrollTop = list.scrollHeight / 2;`);
    const middle = By.xpath("//*[@data-testid='game-list']//*[@role='option'][normalize-space()='Game 1201']");
    await until('the middle of the list drawn', async () => (await driver.findElements(middle)).length === 1);
    expect((await listed()).drawn).toBeLessThan(40);
    await driver.findElement(middle).click();
    expect(await chosen('Game 1201')).toMatchObject({ chosenAt: '1201', chosenShown: true, focused: true });
    await shot('review-long-session-middle');

    // At the largest text size the rows grow with the text and still show whole.
    await driver.executeScript("document.documentElement.style.setProperty('--kr-ui-scale', '1.5')");
    await until('the rows to grow', async () => (await listed()).rowHeight > first.rowHeight);
    await driver.findElement(list).sendKeys(Key.ARROW_DOWN);
    expect(await chosen('Game 1202')).toMatchObject({ chosenShown: true, focused: true });
    await shot('review-long-session-largest-text');
    await driver.executeScript("document.documentElement.style.removeProperty('--kr-ui-scale')");
  });

  it('imports a long file whose last game cannot be replayed once, without that game, the save begun meanwhile kept nowhere', async () => {
    const { driver } = session;
    // Long enough that the store has taken megabytes of the first save before the last game is
    // replayed; that game's opening 2-1 is played 13/9.
    const made = moneySession(300);
    made.games.push({
      gameNumber: 301,
      score1Before: made.games.reduce((sum, game) => sum + (game.winnerPlayer === 0 ? game.pointsWon! : 0), 0),
      score2Before: made.games.reduce((sum, game) => sum + (game.winnerPlayer === 1 ? game.pointsWon! : 0), 0),
      winnerPlayer: 0,
      pointsWon: 1,
      turns: [{ player: 0, die1: 2, die2: 1, action: TurnAction.Normal, moves: [{ from: 13, to: 9, isHit: false }], notation: '13/9' }],
    });
    const sessionFile = join(workDir, 'left-out.mat');
    writeFileSync(sessionFile, formatMatchText(made));
    const before = ((await session.call('list_matches')).ok as unknown[]).length;
    await openReviewScreen();
    await until('the library', async () => (await count('[data-testid=import-file]')) > 0);
    await driver.findElement(By.css('[data-testid=import-file]')).sendKeys(sessionFile);
    const note = '[data-testid=import-notes]';
    await until('the note on the game left out', async () => (await count(note)) > 0 && (await text(note)).includes('Game 301 could not be replayed'), LONG_STEP_DEADLINE_MS);
    expect(await text(note)).toBe('Game 301 could not be replayed: at turn 1, 13/9 is not a legal play of 2-1. It was left out.');
    // A note about the file, not an error; whole at every size, the largest text's included.
    expect(await count('.match-section .error, .match-section [role=alert]')).toBe(0);
    await atEachLayoutSize(driver, async (_, name) => {
      const fits = await driver.executeScript<boolean>(
        `const line = document.querySelector(arguments[0]); const pane = line.closest('.match-section');
         return line.scrollWidth <= line.clientWidth && line.getBoundingClientRect().right <= pane.getBoundingClientRect().right + 1;`,
        note,
      );
      expect(fits, name).toBe(true);
      await shot(`review-import-note-${name}`);
    });
    const listed = (await session.call('list_matches')).ok as { id: string; games: number }[];
    expect(listed).toHaveLength(before + 1);
    const row = listed.find((match) => match.games === 300);
    const stored = (await session.call('load_match', { id: row!.id })).ok as { games: unknown[]; turns: unknown[]; match: { position_count: number; ended_utc: string | null } };
    expect([stored.games.length, stored.match.position_count, stored.match.ended_utc !== null]).toEqual([300, stored.turns.length, true]);
  });
  it('keeps a stored game it cannot read when the match is saved, and shows a take at the doubler\'s position with the double offered', async () => {
    const { driver } = session;
    const id = '5c0ffee0-0000-4000-8000-000000000059';
    type Row = Record<string, unknown>;
    const doc = JSON.parse(JSON.stringify(buildMatchDocument({ id, review: smallMatch(), evals: [], source: MatchSource.Imported, endedUtc: '2026-12-17T09:00:00.000Z' }, new Date()))) as Record<string, Row[]>;
    // Ann's 13/7 in the second game damaged into 10/4: she has no checker on 10.
    Object.assign(doc.turnMoves!.find((row) => row.game_id === 2 && row.turn_no === 1 && row.move_no === 0)!, { from_point: 10, to_point: 4 });
    expect((await session.call('save_match', { doc })).err).toBeUndefined();
    const storedGame2 = async () => {
      const stored = (await session.call('load_match', { id })).ok as Record<string, Row[]>;
      return [stored.games!.length, stored.turns!.filter((row) => row.game_id === 2).length, stored.turnMoves!.filter((row) => row.game_id === 2).length];
    };
    const before = await storedGame2();
    expect(before).toEqual([2, 2, 4]);

    await openReviewScreen();
    await until('the stored match', async () => (await count(`.library li[data-match-id="${id}"]`)) === 1);
    await driver.findElement(By.css(`.library li[data-match-id="${id}"] .open`)).click();
    await until('the note on the game left out', async () => (await text('[role=alert]')).includes('Game 2 could not be replayed'));
    expect(await text('[role=alert]')).toBe('Game 2 could not be replayed: at turn 2, the bottom player has no checker to move from point 10.');

    // Bob's take of Ann's double (the sixth turn) and Ann's drop of his redouble to 4 (the tenth).
    for (const [index, cube] of [[5, ':0:0:1:D:'], [9, ':1:-1:-1:D:']] as const) {
      await driver.findElement(By.css(`.review-game .log button[data-index="${index}"]`)).click();
      await until('the answer\'s identifiers', async () => ((await driver.findElement(By.xpath("//button[contains(@title, 'Copy XGID')]")).getAttribute('title')) ?? '').includes(cube));
      const gnubg = ((await driver.findElement(By.xpath("//button[contains(@title, 'Copy gnubg ID')]")).getAttribute('title')) ?? '').split(':').at(-1)!.trim();
      expect(decodeMatchId(gnubg).doubleOffered).toBe(true);
      // The doubler's row says what waits for the answer, not that it is moving.
      // The rows' texts stand in the layer over the picture.
      await until('the doubler\'s row', async () => (await text('.review-game .board-pane svg.labels')).includes('Doubles'));
      expect(await text('.review-game .board-pane svg.labels')).not.toContain('Moving');
      await shot(`review-answer-${index}`);
    }

    await driver.findElement(byText('Save match')).click();
    const refusal = 'Not saved: Game 2 could not be read, and saving the match would remove it from your archive.';
    const errors = () => driver.executeScript<string[]>('return [...document.querySelectorAll(".match-section .error")].map((line) => line.textContent)');
    await until('the refusal', async () => (await errors()).includes(refusal));
    await shot('review-save-refused');
    expect(await storedGame2()).toEqual(before);
  });

  it('draws a raccooned cube offered where the raccoon waits, and compares the bots on the cube of a double, naming the players, at every size', async () => {
    const { driver } = session;
    await openReviewScreen();
    // A money game gnubg played with beavers: Bob doubles, Ann beavers, Bob raccoons to 8.
    await driver.findElement(By.css('[data-testid=import-file]')).sendKeys(fileURLToPath(new URL('../library/testing/raccoon.mat', import.meta.url)));
    await until('the raccooned game', async () => (await text('.review-game .log')).includes('Beaver, raccoon'));
    await driver.findElement(By.css('.review-game .log button[data-index="5"]')).click();
    await driver.findElement(By.xpath("//*[@aria-label='Position shown']/button[normalize-space()='After']")).click();
    // The raccoon waits for Ann's answer: Bob's row says so, and the cube at 8 stands in the free
    // band on his side of the board (the left one, his being drawn at the top).
    await until('the raccoon on the board', async () => (await text('.review-game .board-pane svg.labels')).includes('Raccoons'));
    const cube = await driver.executeScript<{ face: string; left: boolean }>(`
      const svg = document.querySelector('.review-game .board-pane svg').getBoundingClientRect();
      const cube = document.querySelector('.review-game .board-pane g[data-cube]');
      const box = cube.getBoundingClientRect();
      return { face: cube.dataset.cube, left: box.left + box.width / 2 < svg.left + svg.width / 2 };`);
    expect(cube).toEqual({ face: '8', left: true });
    await atEachLayoutSize(driver, async (_, name) => {
      // The log's cube mark breaks between its words rather than running out of its row.
      const spilt = await driver.executeScript<boolean>(`
        const row = document.querySelector('.review-game .log button[data-index="5"]');
        return row.scrollWidth > row.clientWidth + 1 || document.querySelector('.review-game .log ol').scrollWidth > document.querySelector('.review-game .log ol').clientWidth + 1;`);
      expect(spilt, name).toBe(false);
      await shot(`review-raccoon-${name}`);
    });

    // Bob's double, compared as the cube decision it is, by two bots.
    await driver.findElement(By.css('.review-game .log button[data-index="4"]')).click();
    await driver.findElement(By.xpath("//*[@aria-label='Position shown']/button[normalize-space()='Before']")).click();
    await driver.findElement(byText('Compare bots…')).click();
    await until('the comparison', async () => (await count('dialog[open] .comparison .bot-chips .chip')) > 0);
    expect(await text('dialog[open] .subtitle')).toBe('Cube decision · Bob doubles to 2');
    for (const chip of await driver.findElements(By.xpath("//dialog[@open]//div[@class and contains(@class,'engine')][not(span[.='One' or .='Playing'])]//button[@aria-pressed='true']"))) {
      await chip.click();
    }
    await driver.findElement(By.xpath("//dialog[@open]//button[normalize-space()='Run · 2 bots']")).click();
    await until('both bots\' cube figures', async () => (await count('dialog[open] .comparison-table tbody tr')) === 2);
    expect(await driver.executeScript('return [...document.querySelectorAll("dialog[open] .comparison-table th")].map((th) => th.textContent)')).toEqual(
      ['Engine', 'Depth', 'No double', 'Double, take', 'Double, drop', 'Right action'],
    );
    // At every size the six columns are read whole without scrolling the table sideways.
    await atEachLayoutSize(driver, async (_, name) => {
      const wide = await driver.executeScript<boolean>('const table = document.querySelector("dialog[open] .comparison-table .scroll"); return table.scrollWidth > table.clientWidth + 1');
      expect(wide, name).toBe(false);
      await shot(`review-compare-double-${name}`);
    });
    await driver.findElement(By.css('dialog[open] button[aria-label="Close comparison"]')).click();
    await until('the comparison to close', async () => (await count('dialog[open]')) === 0);
  });

  it('marks a grading stopped part way in the library, so its ratings read as partial', async () => {
    const { driver } = session;
    await openReviewScreen();
    await until('the library', async () => (await count('[data-testid=import-file]')) > 0);
    const matches = await count('.library li[data-match-id]');
    // Cases before this one leave graded matches of their own in the store: this one is the new id.
    const stored = new Set(((await session.call('list_matches')).ok as { id: string }[]).map((row) => row.id));
    await driver.findElement(By.css('[data-testid=import-file]')).sendKeys(matFile);
    await until('the imported match', async () => (await count('.review-game .match-section')) > 0);
    const slowBot = 'select[title="Which bot grades every move and cube decision of this match"] option[value="slow:2ply"]';
    await until('the slow bot', async () => (await count(slowBot)) === 1);
    await driver.findElement(By.css(slowBot)).click();
    const analyze = () => driver.findElement(By.css('[data-testid=analyze-match]'));
    await until('the slow grader', async () => await analyze().isEnabled());
    await analyze().click();
    await until('a few turns graded', async () => /Analyzing [1-9]\d*\//.test(await text('[data-testid=analyze-match]')));
    await driver.findElement(By.css('[data-testid=stop-analysis]')).click();
    await until('the run to stop', async () => (await text('[data-testid=analyze-match]')) === 'Re-analyze');
    await driver.findElement(byText('Save match')).click();
    const id = await waitFor('the saved grades', async () => {
      const rows = (await session.call('list_matches')).ok as { id: string; engineLabel: string; ungradedTurns: number }[] | undefined;
      return rows?.find((row) => !stored.has(row.id) && row.engineLabel !== '' && row.ungradedTurns > 0)?.id;
    });

    await openReviewScreen();
    await until('the library', async () => (await count('.library li[data-match-id]')) === matches + 1);
    // The list is read again after the archive's change: the grades come in that read.
    const partial = /XG \(2-ply\) · partial: \d+ turns not graded$/;
    await until('the partial grades in the list', async () => partial.test(await text(`.library li[data-match-id="${id}"] .details`)));
    // The heading counts it as analysed in part, not as analysed.
    expect(await text('#review-finished')).toMatch(/ · [1-9]\d* partly analysed/);
    // At each size the row's text wraps within it, none of it cut off.
    await atEachLayoutSize(driver, async (_, name) => {
      const clipped = await driver.executeScript<boolean>(`
        const details = document.querySelector('.library li[data-match-id="${id}"] .details');
        details.scrollIntoView({ block: 'center' });
        return details.scrollWidth > details.clientWidth;`);
      expect(clipped, name).toBe(false);
      await shot(`review-library-partial-${name}`);
    });
  });

  it('lists a file cut short in its last game as unfinished, and opens it with its board and log', async () => {
    const { driver } = session;
    // The file as a disconnect leaves it: its last game ends after three of its moves.
    const lines = match.text.split('\n');
    const lastGame = lines.map((line) => /^\s*Game \d+/.test(line)).lastIndexOf(true);
    const gameNumber = Number(/Game (\d+)/.exec(lines[lastGame]!)![1]);
    const cut = join(workDir, 'cut-short.mat');
    writeFileSync(cut, lines.slice(0, lastGame + 5).join('\n') + '\n');
    await openReviewScreen();
    await until('the library', async () => (await count('[data-testid=import-file]')) > 0);
    await driver.findElement(By.css('[data-testid=import-file]')).sendKeys(cut);
    await until('the imported match', async () => (await count('.review-game .match-section')) > 0);
    const id = await waitFor('the stored match', async () => {
      const rows = (await session.call('list_matches')).ok as { id: string; finished: boolean; games: number }[] | undefined;
      return rows?.find((row) => !row.finished && row.games === gameNumber)?.id;
    });

    await openReviewScreen();
    await until('its row', async () => (await count(`.library li[data-match-id="${id}"]`)) === 1);
    expect(await text(`.library li[data-match-id="${id}"] .details`)).toContain(`unfinished: the file ends in game ${gameNumber}`);
    await shot('review-library-unfinished');
    await driver.findElement(By.css(`.library li[data-match-id="${id}"] .open`)).click();
    await until('the board and the log', async () => (await count('.review-game .board-pane svg')) > 0 && (await count('.review-game .log li')) > 0);
    await shot('review-unfinished-opened');
  });

  it('says why a stored match none of whose games can be read opens without games', async () => {
    const { driver } = session;
    const id = '5c0ffee0-0000-4000-8000-000000000068';
    const review = smallMatch();
    review.games = review.games.slice(1);
    const doc = JSON.parse(JSON.stringify(buildMatchDocument({ id, review, evals: [], source: MatchSource.Imported, endedUtc: '2026-12-17T09:00:00.000Z' }, new Date()))) as Record<string, Record<string, unknown>[]>;
    // Ann's 13/7 8/7 with its 8/7 turned into 8/6: a 2 played for the 1, a move the board can make.
    Object.assign(doc.turnMoves!.find((row) => row.turn_no === 1 && row.move_no === 1)!, { to_point: 6 });
    expect((await session.call('save_match', { doc })).err).toBeUndefined();

    await openReviewScreen();
    await until('the stored match', async () => (await count(`.library li[data-match-id="${id}"]`)) === 1);
    await driver.findElement(By.css(`.library li[data-match-id="${id}"] .open`)).click();
    await until('the refusal', async () => (await text('[role=alert]')).includes('could not be replayed'));
    expect(await text('[role=alert]')).toBe('Game 2 could not be replayed: at turn 2, 13/7 8/6 is not a legal play of 6-1.');
    await shot('review-every-game-refused');
  });
});
