// The web view's process killed in the middle of a match against the bot, as a fault in the
// graphics driver ends it: the program logs why and loads its page again, which answers the
// window's close; started again, the match resumes from its last save. (The driver's session ends
// with the web process it drove, so the page loaded again is reached through the program.) Killed
// twice within a minute, the page is not loaded a third time: the program says so in a message of
// its own and ends when it is closed.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Side, generatePlays } from '../game';
import { expectPageEnd, programPath, readLog, removeHome, startDisplay, startSession, webProcessesOf, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

const closeTool = resolve(process.env.KR_CLOSE_WINDOW ?? join(programPath, '..', 'tests', 'shell', 'kr-close-window'));
import { button, buttons, enterPlay, enteringOurPlay, screenState, setFastBot, sleep, startBotMatch, storedTurnsOfLastGame, until, writePlayingEngine, type ScreenState } from './playing';

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let workDir: string;
let home: string;
let program = 0;

const start = () => startSession({ display: display.display, workDir, home });

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-pageend-'));
  writePlayingEngine(workDir);
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-pageend-home-'));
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

/** The web view's processes of this session's program. */
const webProcesses = () => webProcessesOf(session);

/** Kills the web view's process; resolves with the program's process id. */
function killPage(): number {
  const pids = webProcesses();
  expect(pids.length).toBeGreaterThan(0);
  const program = Number(/^\d+ \(.*\) \S (\d+)/.exec(readFileSync(`/proc/${pids[0]}/stat`, 'utf8'))![1]);
  expectPageEnd(session);
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return program;
}

/** How often the programs of this home folder have logged their page loaded again after its process ended. */
const reloads = () => readLog(session.appDir).split('the page is loaded again').length - 1;

const logLength = async () => (await session.driver.findElements(By.css('ol.log li'))).length;
const saveStatus = async () => {
  const found = await session.driver.findElements(By.css('[data-testid=save-status]'));
  return found.length === 0 ? '' : found[0]!.getText();
};

/** The Roll button of the live controls, while it takes a click. */
const enabledRoll = () => session.driver.findElements(By.xpath("//*[@aria-label='Live controls']//button[normalize-space()='Roll' and not(@disabled)]"));

/**
 * Plays our turns (the bot plays its own) until `turns` are in the log and saved, on our roll
 * with a choice to make, so that nothing moves on by itself.
 */
async function playUntilLogged(turns: number): Promise<void> {
  for (let step = 0; step < 2000; step++) {
    const now = await screenState(session);
    expect(now.result).toBe(false);
    if ((await logLength()) >= turns && now.status.startsWith('On roll: You') && (await choiceWaits(now))) {
      // The line says saving while the last turns wait for their save; our choice waits meanwhile.
      await until('the save of the turns so far', async () => (await saveStatus()) !== 'Saving…');
      if ((await saveStatus()) === '✓ Saved to archive') return;
    }
    const take = await buttons(session, 'Take');
    if (take.length > 0) {
      await take[0]!.click();
      continue;
    }
    const roll = await enabledRoll();
    if (roll.length > 0 && now.position?.dice.needsToRoll) {
      await roll[0]!.click();
      continue;
    }
    if (!(await enteringOurPlay(session, now)) || now.position === null) {
      await sleep(60);
      continue;
    }
    const { die1, die2 } = now.position.dice;
    if (generatePlays(now.position.points, Side.Bottom, die1, die2).length <= 1) {
      await sleep(60); // a forced or impossible roll plays itself
      continue;
    }
    await enterPlay(session, now.position, (element) => element.click());
    await until('the finished entry', async () => !(await button(session, 'Finalize').getAttribute('disabled')));
    await button(session, 'Finalize').click();
    await until('the play to be taken', async () => (await screenState(session)).positionId !== now.positionId);
  }
  throw new Error(`${turns} turns were not logged`);
}

/** Our roll waits for the Roll button, or our dice have more than one play. */
async function choiceWaits(now: ScreenState): Promise<boolean> {
  if (now.position === null) return false;
  const { dice, points } = now.position;
  if (dice.needsToRoll) return (await enabledRoll()).length > 0;
  return (await enteringOurPlay(session, now)) && generatePlays(points, Side.Bottom, dice.die1, dice.die2).length > 1;
}

describe('the web view process ending under the page', () => {
  it('loads the page again, and the match resumes from its last save', async () => {
    await startBotMatch(session, 3);
    await playUntilLogged(4);
    await until('the last turn in the store', async () => (await storedTurnsOfLastGame(session)) === (await logLength()));
    const before = await screenState(session);
    const logged = await logLength();

    const killed = webProcesses();
    const loaded = reloads();
    program = killPage();
    await until('the end in the log', async () => /the web view's process ended, loading the page again: it crashed/.test(readLog(session.appDir)));
    // The driver's session ends with the web process it drove; the program runs on with a web
    // process of its own again, whose page starts as at start-up.
    await until('a new web process', async () => webProcesses().some((pid) => !killed.includes(pid)));
    await until('the page loaded again', async () => reloads() > loaded);
    // The page answers: closed as a window manager closes it, the window asks the page to write
    // what it holds and closes at its answer, not at the deadline for a page that does not.
    execFileSync(closeTool, ['Korvane Desktop'], { env: { ...process.env, DISPLAY: display.display }, stdio: 'ignore' });
    await until('the program to end', async () => !existsSync(`/proc/${program}`) || /^\d+ \(.*\) Z/.test(readFileSync(`/proc/${program}/stat`, 'utf8')));
    expect(readLog(session.appDir)).not.toMatch(/before closing/);
    await session.stop();

    // Started again, the match resumes from its last save before the end.
    session = await start();
    await until('the match to resume', async () => (await session.driver.findElements(By.xpath("//button[normalize-space()='Resume']"))).length > 0);
    await button(session, 'Resume').click();
    await until('the resumed match', async () => (await logLength()) === logged);
    await setFastBot(session);
    await until('our roll again', async () => (await screenState(session)).status.startsWith('On roll: You'));
    const after = await screenState(session);
    expect(after.positionId).toBe(before.positionId);
    expect(after.position).toMatchObject({ bottomScore: before.position!.bottomScore, topScore: before.position!.topScore, cubeValue: before.position!.cubeValue });
    expect(await session.call('host_platform')).toEqual({ ok: 'linux' });
    // The match goes on from there.
    await playUntilLogged(logged + 2);
  });

  it('is not loaded a third time when its process ends again soon after', async () => {
    // Ended twice within a minute, whatever the test before took.
    const killed = webProcesses();
    const loaded = reloads();
    program = killPage();
    await until('a new web process', async () => webProcesses().some((pid) => !killed.includes(pid)));
    // A process killed while it still starts is started again by WebKit itself, unseen: the
    // page must have loaded in it first.
    await until('the page loaded again', async () => reloads() > loaded);
    killPage();
    await until('the second end in the log', async () => /the web view's process ended again soon after the page was loaded again, so it is not loaded again: it crashed/.test(readLog(session.appDir)));
    // The program's own message stands over the window, a second window of its name; closing
    // it (its one button takes Return) ends the program.
    const env = { ...process.env, DISPLAY: display.display };
    const shown = () => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Korvane Desktop$'], { env, encoding: 'utf8' }).trim().split('\n');
      } catch {
        return [];
      }
    };
    await until('the message', async () => shown().length === 2);
    const message = shown().find((id) => !/WIDTH=1100\b/.test(execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { env, encoding: 'utf8' })))!;
    execFileSync('xdotool', ['windowfocus', '--sync', message], { env });
    execFileSync('xdotool', ['key', 'Return'], { env });
    await until('the program to end', async () => !existsSync(`/proc/${program}`) || /^\d+ \(.*\) Z/.test(readFileSync(`/proc/${program}/stat`, 'utf8')));
  });
});
