// The web view's process killed in the middle of a match against the bot, as a fault in the
// graphics driver ends it: the program logs why and loads its page again, the window answers,
// and the match resumes from its last save. Killed again at once, the page is not loaded a third
// time: the program says so and ends when its message is closed.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Side, generatePlays } from '../game';
import { expectPageEnd, programPath, readLog, startDisplay, startSession, type Session } from './harness';
import { button, enterPlay, enteringOurPlay, screenState, setFastBot, sleep, startBotMatch, until, writePlayingEngine } from './playing';

const closeTool = resolve(process.env.KR_CLOSE_WINDOW ?? join(programPath, '..', 'tests', 'shell', 'kr-close-window'));

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let workDir: string;

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-pageend-'));
  writePlayingEngine(workDir);
  session = await startSession({ display: display.display, workDir });
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  rmSync(workDir, { recursive: true, force: true });
});

/** The web view's processes of this session's program: they inherit its application folder. */
function webProcesses(): number[] {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number)
    .filter((pid) => {
      try {
        return (
          readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces' &&
          readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`KR_APP_DIR=${session.appDir}`)
        );
      } catch {
        return false;
      }
    });
}

function killPage(): void {
  const pids = webProcesses();
  expect(pids.length).toBeGreaterThan(0);
  expectPageEnd(session);
  for (const pid of pids) process.kill(pid, 'SIGKILL');
}

const logLength = async () => (await session.driver.findElements(By.css('ol.log li'))).length;
const saveStatus = async () => {
  const found = await session.driver.findElements(By.css('[data-testid=save-status]'));
  return found.length === 0 ? '' : found[0]!.getText();
};

/** Plays our turns (the bot plays its own) until `turns` are in the log and saved, on our roll. */
async function playUntilLogged(turns: number): Promise<void> {
  for (let step = 0; step < 2000; step++) {
    const now = await screenState(session);
    expect(now.result).toBe(false);
    if ((await logLength()) >= turns && now.status.startsWith('On roll: You') && (await saveStatus()) === '✓ Saved to archive') return;
    const roll = await session.driver.findElements(By.xpath("//*[@aria-label='Live controls']//button[normalize-space()='Roll']"));
    if (roll.length > 0) {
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

describe('the web view process ending under the page', () => {
  it('loads the page again, and the match resumes from its last save', async () => {
    await startBotMatch(session, 3);
    await playUntilLogged(4);
    // Past the save's debounce, so what is on the board is what was saved.
    await sleep(1_500);
    await until('the last turn saved', async () => (await saveStatus()) === '✓ Saved to archive');
    const before = await screenState(session);
    const logged = await logLength();

    killPage();
    await until('the end in the log', async () => /the web view's process ended, loading the page again: it crashed/.test(readLog(session.appDir)), 30_000);
    // The driver's session goes on with the page loaded again: the interface starts as at
    // start-up, on the home screen, and answers commands.
    await until(
      'the home screen again',
      async () => (await session.driver.executeScript('return document.querySelector("main[data-screen]")?.getAttribute("data-screen")')) === 'home',
      60_000,
    );
    expect(await session.call('host_platform')).toEqual({ ok: 'linux' });

    await until('the match to resume', async () => (await session.driver.findElements(By.xpath("//button[normalize-space()='Resume']"))).length > 0, 30_000);
    await button(session, 'Resume').click();
    await until('the resumed match', async () => (await logLength()) === logged, 30_000);
    await setFastBot(session);
    await until('our roll again', async () => (await screenState(session)).status.startsWith('On roll: You'));
    const after = await screenState(session);
    expect(after.positionId).toBe(before.positionId);
    expect(after.position).toMatchObject({ bottomScore: before.position!.bottomScore, topScore: before.position!.topScore, cubeValue: before.position!.cubeValue });
    // The match goes on from there.
    await playUntilLogged(logged + 2);
  }, 600_000);

  it('is not loaded a third time when its process ends again soon after', async () => {
    killPage();
    await until('the second end in the log', async () => /the web view's process ended again soon after the page was loaded again, so it is not loaded again: it crashed/.test(readLog(session.appDir)), 30_000);
    // The program's own message stands over the window, a second window of its name; closing
    // it ends the program.
    const env = { ...process.env, DISPLAY: display.display };
    const shown = () => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Korvane Desktop$'], { env, encoding: 'utf8' }).trim().split('\n').length;
      } catch {
        return 0;
      }
    };
    await until('the message', async () => shown() === 2, 30_000);
    execFileSync(closeTool, ['Korvane Desktop'], { env, stdio: 'ignore' });
    await session.ended(30_000);
  }, 120_000);
});
