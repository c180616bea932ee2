// A 3-point match against the playing test engine in the real window, with the cube and the
// tutor: doubles, a take and a drop, the tutor's warning in Tutor mode, the match saved while it
// runs; the program quit mid-game and resumed from the home screen in the same state; killed
// with SIGKILL right after a move and resumed with at most the last 800 ms lost; finished, and
// listed under recent matches with its PR.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Side, generatePlays, pipCounts } from '../game';
import { removeHome, startDisplay, startSession, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';
import { button, buttons, dialogButton, enterPlay, screenState, setFastBot, sleep, storedTurnsOfLastGame, until, type ScreenState, writePlayingEngine } from './playing';

const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-match-shots');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let workDir: string;
let home: string;

const start = () => startSession({ display: display.display, workDir, home });

beforeAll(async () => {
  display = await startDisplay();
  workDir = mkdtempSync(join(tmpdir(), 'kr-e2e-match-'));
  home = mkdtempSync(join(tmpdir(), 'kr-e2e-match-home-'));
  mkdirSync(shots, { recursive: true });
  writePlayingEngine(workDir);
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

async function shot(name: string): Promise<void> {
  writeFileSync(join(shots, `${name}.png`), await session.driver.takeScreenshot(), 'base64');
}

const text = async (css: string) => {
  const found = await session.driver.findElements(By.css(css));
  return found.length === 0 ? '' : found[0]!.getText();
};
const logLength = async () => (await session.driver.findElements(By.css('ol.log li'))).length;
const leadOf = (now: ScreenState) => {
  const [bottom, top] = pipCounts(now.position!.points);
  return top - bottom;
};

/** What the match has seen so far, and the policy's memory. */
const seen = { doubles: 0, takes: 0, drops: 0, tutorCards: 0, offersAnswered: 0 };

/**
 * One step of our play: the tutor card, an answer to a double (the first taken, the second
 * dropped), a double of ours when we lead by 8 to 24 pips, our play, the next game.
 * Resolves with true once the match is over.
 */
async function step(): Promise<boolean> {
  const { driver } = session;
  if ((await driver.findElements(By.css('[data-testid=tutor-card]'))).length > 0) {
    seen.tutorCards += 1;
    if (seen.tutorCards === 1) {
      // The dice decide which decision warns first: a play, or the cube before the roll.
      expect(await text('[data-testid=tutor-card]')).toMatch(/Error|Blunder|Your play|Missed double|Wrong (double|take|drop)/);
      await shot('tutor-card');
    }
    await dialogButton(session, 'Play anyway').click();
    // One warning is enough: the rest of the match is played in Free mode.
    await driver.findElement(By.css('[data-testid=play-mode] option[value=free]')).click();
    return false;
  }
  const now = await screenState(session);
  if (now.result) {
    if ((await buttons(session, 'Next game →')).length === 0) return true;
    await (await buttons(session, 'Next game →'))[0]!.click();
    return false;
  }
  if ((await buttons(session, 'Take')).length > 0) {
    seen.offersAnswered += 1;
    if (seen.offersAnswered === 2) {
      await (await buttons(session, 'Drop'))[0]!.click();
      await until('the drop confirmation', async () => (await driver.findElements(By.xpath("//dialog[@open]//button[normalize-space()='Drop']"))).length > 0);
      await shot('drop-confirmation');
      await dialogButton(session, 'Drop').click();
      seen.drops += 1;
    } else {
      await (await buttons(session, 'Take'))[0]!.click();
      seen.takes += 1;
    }
    return false;
  }
  if (now.position === null || !now.status.startsWith('On roll: You')) {
    await sleep(60);
    return false;
  }
  if ((await buttons(session, 'Double')).length > 0) {
    const lead = leadOf(now);
    if (seen.doubles === 0 && lead >= 8 && lead < 24) {
      await (await buttons(session, 'Double'))[0]!.click();
      await until('the double confirmation', async () => (await driver.findElements(By.xpath("//dialog[@open]//button[normalize-space()='Double']"))).length > 0);
      await dialogButton(session, 'Double').click();
      seen.doubles += 1;
      await until('the bot to answer', async () => (await text('.controls')).includes('considering your double') === false);
      return false;
    }
    await (await buttons(session, 'Roll'))[0]!.click();
    await sleep(60);
    return false;
  }
  const entering = (await driver.findElements(By.css('rect[data-zone=point]'))).length > 0;
  if (now.position.dice.needsToRoll || !entering) {
    await sleep(60);
    return false;
  }
  const { die1, die2 } = now.position.dice;
  if (generatePlays(now.position.points, Side.Bottom, die1, die2).length <= 1) {
    await sleep(60); // a forced or impossible roll plays itself
    return false;
  }
  await enterPlay(session, now.position, (element) => element.click());
  await until('the finished entry', async () => !(await button(session, 'Finalize').getAttribute('disabled')) || (await screenState(session)).result);
  if ((await screenState(session)).result) return false;
  await button(session, 'Finalize').click();
  await until('the play to be taken', async () => {
    const after = await screenState(session);
    return after.result || (await driver.findElements(By.css('[data-testid=tutor-card]'))).length > 0 || after.positionId !== now.positionId || !after.status.startsWith('On roll: You');
  });
  return false;
}

/** Plays until `stop` holds or the match is over; true when it is over. */
async function playUntil(stop: () => Promise<boolean>): Promise<boolean> {
  for (let count = 0; count < 5000; count++) {
    if (await step()) return true;
    if (await stop()) return false;
  }
  throw new Error('the match did not come to an end');
}

/** The live state while it is our turn to move: our dice are on the board, the last turn saved. */
async function ourTurnSaved(): Promise<boolean> {
  const now = await screenState(session);
  if (!now.status.startsWith('On roll: You · ') || now.result || now.position === null) return false;
  // Nothing entered yet (a forced play is applied before it is committed).
  const undo = (await buttons(session, 'Undo'))[0];
  if (undo === undefined || (await undo.getAttribute('disabled')) === null) return false;
  // A forced or impossible roll plays itself a moment later: only a real choice (or the roll
  // still to be made) waits for us.
  const { dice, points } = now.position;
  if (!dice.needsToRoll && generatePlays(points, Side.Bottom, dice.die1, dice.die2).length <= 1) return false;
  // The line says saving while the last turns wait for their save; our choice waits meanwhile.
  await until('the save of the turns so far', async () => (await text('[data-testid=save-status]')) !== 'Saving…');
  return (await text('[data-testid=save-status]')) === '✓ Saved to archive';
}

async function resumeFromHome(): Promise<void> {
  const { driver } = session;
  await until('the game in progress', async () => (await driver.findElements(By.xpath("//button[normalize-space()='Resume']"))).length > 0);
  await shot('home-continue');
  await button(session, 'Resume').click();
  await until('the resumed match', async () => (await logLength()) > 0);
  await setFastBot(session);
  expect(await driver.findElements(By.css('[data-testid=play-screen]'))).toHaveLength(1);
}

describe('a 3-point match against the bot with the cube and the tutor', () => {
  it('is saved while it runs, survives a quit and a SIGKILL, and ends under recent matches', async () => {
    // Each restart brings a new session, so its driver is always read from `session`.
    await session.driver.executeScript('document.querySelector(".top-bar button").click()');
    await until('the bot list', async () => (await session.driver.findElements(By.css('[data-testid=bot-select] option'))).length > 0);
    await session.driver.findElement(By.css('[data-testid=match-length] option[value="3"]')).click();
    await button(session, 'Start game').click();
    await until('the Play screen', async () => (await session.driver.findElements(By.css('[data-testid=play-mode]'))).length > 0);
    await setFastBot(session);
    await session.driver.findElement(By.css('[data-testid=play-mode] option[value=tutor]')).click();

    // Quit mid-game, once a few turns are logged and saved.
    let over: boolean;
    let before: ScreenState;
    for (;;) {
      // Played on until the tutor has warned once: the dice decide when our play first errs.
      over = await playUntil(async () => seen.tutorCards > 0 && (await logLength()) >= 6 && (await ourTurnSaved()));
      expect(over).toBe(false);
      // The quit below writes nothing pending, so the last turn must be in the store first,
      // provided nothing moved on meanwhile.
      const waiting = await screenState(session);
      await until('the last turn in the store', async () => (await storedTurnsOfLastGame(session)) === (await logLength()));
      before = await screenState(session);
      if (before.positionId === waiting.positionId && JSON.stringify(before.position) === JSON.stringify(waiting.position) && (await ourTurnSaved())) break;
    }
    expect(seen.tutorCards).toBeGreaterThan(0);
    await shot('before-quit');
    await session.stop();
    session = await start();
    await resumeFromHome();
    // Our turn again: rolled for us at once, or with the Roll button when we may double.
    await until('the same side on roll', async () => (await screenState(session)).status.startsWith('On roll: You'));
    const after = await screenState(session);
    expect(after.positionId).toBe(before.positionId);
    expect(after.position).toMatchObject({
      cubeValue: before.position!.cubeValue,
      cubeOwner: before.position!.cubeOwner,
      bottomScore: before.position!.bottomScore,
      topScore: before.position!.topScore,
      turn: before.position!.turn,
    });
    await shot('resumed');

    // SIGKILL right after one of our moves: what was played more than 800 ms before it is kept.
    const kept = await logLength();
    const keptAt = Date.now();
    over = await playUntil(async () => Date.now() - keptAt > 2_000 && (await logLength()) > kept + 1);
    if (!over) {
      const atKill = await logLength();
      await session.crash();
      session = await start();
      await resumeFromHome();
      const restored = await logLength();
      expect(restored).toBeGreaterThanOrEqual(kept);
      expect(restored).toBeLessThanOrEqual(atKill);
      over = await playUntil(async () => false);
    }

    expect(over).toBe(true);
    expect(await text('[role=dialog][aria-label="Game result"]')).toMatch(/wins? the match/);
    await shot('match-over');
    expect(seen.doubles + seen.takes).toBeGreaterThan(0);
    expect(seen.takes).toBeGreaterThan(0);
    if (seen.offersAnswered > 1) expect(seen.drops).toBe(1);

    // Home: the match is finished and listed with its PR once the grading is stored.
    await until('the last save', async () => (await text('[data-testid=save-status]')) === '✓ Saved to archive');
    await session.driver.executeScript('document.querySelector(".top-bar button").click()');
    // Both sides' turns were graded by the bot's engine, so the row names both PRs; the bot
    // is named with its engine before its level's display name.
    await until('the match under recent matches with its PR', async () => /You vs Playing Greedy[\s\S]*· PR \d+\.\d\d \/ \d+\.\d\d/.test(await text('[aria-labelledby=home-recent]')));
    await shot('home-recent');
  }, 1_500_000);
});
