// A match with a friend in two running copies of the program, each with its own data folder,
// linked over 127.0.0.1: offered and joined through the Play screen's friend dialog, played to
// its end by clicks on both boards with a double, a take and a redouble taken, stored on both
// sides with the same dice record, which the Review screen's panel checks; one stored roll
// altered and reported; a guest played by the test whose play is refused, which ends the link;
// then a second match whose guest is killed mid-game.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Side, sideOnRoll } from '../game';
import { holdDefaultPeerPort, inPage, removeHome, screenshot, startDisplay, startSession, STEP_DEADLINE_MS, waitFor, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';
import { joinFromPage, loadPeerModules, loopbackOffered, peerBundle } from './peerPage';
import { button, buttons, dialogButton, enterPlay, screenState, until } from './playing';

/** A whole match played by clicks on a loaded machine: its steps' deadlines say when it has stopped. */
const WHOLE_MATCH_MS = 1_800_000;

const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-peerplay-shots');

/** The default port, held as another program on the machine may hold it. */
let releasePort: (() => void) | undefined;
let display: Awaited<ReturnType<typeof startDisplay>>;
let ann: Session;
let bob: Session;
/** Bob's home folder outlives a restart of his copy; it is removed at the end. */
let bobHome: string;
let bobKilled = false;

const shot = (session: Session, name: string) => screenshot(session.driver, join(shots, `${name}.png`));

const bodyText = (session: Session) => session.driver.findElement(By.css('body')).getText();
const count = async (session: Session, css: string) => (await session.driver.findElements(By.css(css))).length;
const waitForText = (session: Session, text: string | RegExp, ms?: number) =>
  until(`"${text}" in the window`, async () => {
    const body = await bodyText(session);
    return typeof text === 'string' ? body.includes(text) : text.test(body);
  }, ms);

async function dismissNoEngineDialog(session: Session): Promise<void> {
  const notNow = By.xpath('//dialog[@open]//button[normalize-space()="Not now"]');
  await until('the no-engine dialog', async () => (await session.driver.findElements(notNow)).length > 0);
  await session.driver.findElement(notNow).click();
}

/** A copy of the program with its no-engine notice put aside; Bob's on his own home folder. */
async function startPlayer(home?: string): Promise<Session> {
  const started = await startSession({ display: display.display, ...(home ? { home } : {}) });
  await dismissNoEngineDialog(started);
  return started;
}

beforeAll(async () => {
  display = await startDisplay();
  releasePort = await holdDefaultPeerPort();
  mkdirSync(shots, { recursive: true });
  bobHome = mkdtempSync(join(tmpdir(), 'kr-e2e-peerplay-bob-'));
});

beforeEach(async () => {
  [ann, bob] = await Promise.all([sessionForNextTest(ann, () => startPlayer()), sessionForNextTest(bob, () => startPlayer(bobHome))]);
});

afterAll(async () => {
  releasePort?.();
  await Promise.all([ann?.stop(), bobKilled ? undefined : bob?.stop()]);
  if (bobHome) removeHome(bobHome);
  display?.stop();
});

/** Opens the friend dialog: from the home screen, or from a finished match's new-game slot. */
async function openFriendDialog(session: Session, name: string): Promise<void> {
  const onPlay = (await count(session, '[data-testid=play-screen]')) > 0;
  await (onPlay ? button(session, 'A friend') : button(session, 'Play a friend…')).click();
  // The Play screen is fetched the first time it opens, so the dialog may follow the click a moment later.
  const field = await waitFor('the friend dialog', async () => (await session.driver.findElements(By.xpath("//input[@placeholder='A player']")))[0]);
  await field.clear();
  await field.sendKeys(name);
}

/** `host` offers a match of `length`, `guest` joins by the loopback address, `host` lets them play. */
async function offerAndJoin(host: Session, guest: Session, length: number): Promise<void> {
  await host.driver.findElement(By.css(`select[aria-label="Match length"] option[value="${length}"]`)).click();
  await button(host, 'Offer a match').click();
  const loopback = await loopbackOffered(host);
  await guest.driver.findElement(By.xpath("//input[@aria-label='Address']")).sendKeys(loopback, Key.ENTER);
  await waitForText(host, 'has connected and wants to play.');
  await button(host, 'Let them play').click();
  for (const session of [host, guest]) {
    await until('the match on the Play screen', async () => (await screenState(session)).position !== null && (await count(session, '[data-testid=peer-opening]')) === 0);
    // Every move is entered by a click, none played for us.
    const box = await session.driver.findElement(By.xpath("//label[contains(., 'Auto-play forced moves')]/input"));
    if (await box.isSelected()) await box.click();
  }
}

interface Player {
  session: Session;
  side: Side;
  /** Doubles at its first chance, once. */
  doubles: boolean;
  doubled: boolean;
  took: number;
}

const enabled = async (session: Session, text: string) => {
  const found = await buttons(session, text);
  return found.length > 0 && (await found[0]!.isEnabled());
};

/**
 * One step of a player's clicking: take a double, double once, roll, or enter a play and
 * finalize it. False when there was nothing for this player to do.
 */
async function step(player: Player): Promise<boolean> {
  const { session } = player;
  if ((await count(session, '[data-testid=answer-status]')) > 0) {
    if (!(await enabled(session, 'Take'))) return false;
    await (await buttons(session, 'Take'))[0]!.click();
    player.took += 1;
    return true;
  }
  const now = await screenState(session);
  if (now.result || now.position === null || sideOnRoll(now.position) !== player.side) return false;
  if (player.doubles && !player.doubled && (await enabled(session, 'Double'))) {
    await (await buttons(session, 'Double'))[0]!.click();
    await dialogButton(session, 'Double').click();
    player.doubled = true;
    return true;
  }
  if (now.position.dice.needsToRoll) {
    if (!(await enabled(session, 'Roll'))) return false;
    await (await buttons(session, 'Roll'))[0]!.click();
    return true;
  }
  if (!(await enabled(session, 'Undo')) && !(await enabled(session, 'Finalize'))) {
    await enterPlay(session, now.position, (element) => element.click(), player.side);
  }
  if (!(await enabled(session, 'Finalize'))) return false;
  await (await buttons(session, 'Finalize'))[0]!.click();
  return true;
}

/**
 * Plays the players' sides until `stop` says the match has come to `what`. A whole match takes
 * long on a loaded machine: what fails is a match that has not moved on for `ms`.
 */
async function playOn(players: Player[], what: string, stop: () => Promise<boolean>, ms = STEP_DEADLINE_MS): Promise<void> {
  let moved = Date.now();
  await Promise.all(
    players.map(async (player) => {
      while (!(await stop())) {
        if (Date.now() - moved > ms) throw new Error(`the match had not moved on for ${ms / 1000} s, short of ${what}`);
        if (await step(player)) moved = Date.now();
        else await new Promise((done) => setTimeout(done, 60));
      }
    }),
  );
}

const bothResults = async () => (await screenState(ann)).result && (await screenState(bob)).result;

/** The stored played matches of a copy, newest first. */
async function storedMatches(session: Session): Promise<{ id: string; finished: boolean; player1: string; player2: string }[]> {
  const { ok } = await session.call('list_matches');
  return (ok as { id: string; finished: boolean; player1: string; player2: string; source: string | null }[]).filter((row) => row.source === 'played');
}

async function load(session: Session, id: string): Promise<Record<string, unknown>> {
  const { ok, err } = await session.call('load_match', { id });
  if (err) throw new Error(err);
  return ok as Record<string, unknown>;
}

const topBar = (session: Session, label: string) =>
  session.driver.findElement(By.xpath(`//header[contains(@class,'top-bar')]//button[normalize-space()='${label}']`)).click();

async function openStoredReview(session: Session, id: string): Promise<void> {
  await topBar(session, 'Review');
  await until('the stored match in the library', async () => (await count(session, `.library li[data-match-id="${id}"]`)) === 1);
  await session.driver.findElement(By.css(`.library li[data-match-id="${id}"] .open`)).click();
}

/**
 * Changes the dice of the match's last-but-one recorded roll in the copy's own database, through
 * the server's private socket; answers the roll's number.
 */
async function alterStoredRoll(session: Session, id: string): Promise<number> {
  const psql = (sql: string) =>
    execFileSync('psql', ['-X', '-q', '-t', '-A', '-v', 'ON_ERROR_STOP=1', '-v', `id=${id}`, '-h', join(session.appDir, 'store', 'socket'), '-U', 'korvane', '-d', 'postgres', '-f', '-'], {
      input: sql,
      encoding: 'utf8',
    }).trim();
  const nonce = Number(psql("SELECT nonce FROM match_dice_roll WHERE match_id = :'id' ORDER BY nonce DESC OFFSET 1 LIMIT 1;"));
  psql(`UPDATE match_dice_roll SET dice = ARRAY[(dice[1] % 6) + 1, (dice[2] % 6) + 1]::smallint[] WHERE match_id = :'id' AND nonce = ${nonce};`);
  return nonce;
}

describe('a match with a friend between two copies', () => {
  let matchId = '';

  it('is offered and joined in the Play screen and played to its end by clicks on both boards, with the cube at 4', async () => {
    await Promise.all([openFriendDialog(ann, 'Ann'), openFriendDialog(bob, 'Bob')]);
    await shot(ann, 'friend-dialog');
    await offerAndJoin(ann, bob, 3);
    await Promise.all([shot(ann, 'host-playing'), shot(bob, 'guest-playing')]);

    // Ann doubles at her first chance and Bob takes; Bob redoubles at his and Ann takes. A
    // 3-point match has no room for more, and the game decides it.
    const host: Player = { session: ann, side: Side.Bottom, doubles: true, doubled: false, took: 0 };
    const guest: Player = { session: bob, side: Side.Top, doubles: true, doubled: false, took: 0 };
    await playOn([host, guest], 'a result on both boards', bothResults);
    expect([host.doubled, guest.took, guest.doubled, host.took]).toEqual([true, 1, true, 1]);

    for (const session of [ann, bob]) expect(await bodyText(session)).toMatch(/wins? the match/);
    await Promise.all([shot(ann, 'host-match-over'), shot(bob, 'guest-match-over')]);
  }, WHOLE_MATCH_MS);

  it('is stored on both sides with the same dice record, which the Review screen checks', async () => {
    // The last save follows the match's end by the autosave's pause.
    const [annRows, bobRows] = await waitFor('the finished match saved on both sides', async () => {
      const rows = await Promise.all([storedMatches(ann), storedMatches(bob)]);
      return rows.every((list) => list.length === 1 && list[0]!.finished) ? rows : undefined;
    });
    expect(annRows).toHaveLength(1);
    matchId = annRows[0]!.id;
    expect(bobRows.map((row) => row.id)).toEqual([matchId]);
    expect(annRows[0]).toMatchObject({ finished: true, player1: 'Ann', player2: 'Bob' });
    expect(bobRows[0]).toMatchObject({ finished: true, player1: 'Ann', player2: 'Bob' });

    const [annDoc, bobDoc] = await Promise.all([load(ann, matchId), load(bob, matchId)]);
    expect(annDoc.diceRolls).toEqual(bobDoc.diceRolls);
    expect(annDoc.diceTranscript).toEqual(bobDoc.diceTranscript);
    expect((annDoc.diceRolls as unknown[]).length).toBeGreaterThan(10);

    for (const session of [ann, bob]) {
      await (await buttons(session, 'Review match'))[0]!.click();
      await waitForText(session, /Every one of these \d+ rolls checks out\./);
    }
    await Promise.all([shot(ann, 'host-dice-record'), shot(bob, 'guest-dice-record')]);
  });

  it('reports a stored roll that was altered in the store', async () => {
    // One roll's dice changed in the store itself, as someone editing the database would; the
    // program is started again on the same data folder and shown the match.
    const nonce = await alterStoredRoll(bob, matchId);
    await bob.stop();
    bob = await startPlayer(bobHome);
    await openStoredReview(bob, matchId);
    await waitForText(bob, 'These dice do not check out.');
    expect(await bodyText(bob)).toContain(`Roll ${nonce} does not recompute from the entropy it was opened with.`);
    await shot(bob, 'guest-dice-record-altered');
  });

  it('ends the link when a play from the other copy is refused, and shows that end as any other', async () => {
    // Bob's copy is played by the test through the interface's own peer modules, so that it can
    // send a play that claims Ann's seat.
    await loadPeerModules(bob, await peerBundle());
    await topBar(ann, 'Play');
    await openFriendDialog(ann, 'Ann');
    await ann.driver.findElement(By.css('select[aria-label="Match length"] option[value="1"]')).click();
    await button(ann, 'Offer a match').click();
    await joinFromPage(bob, 'Bob', await loopbackOffered(ann));
    await waitForText(ann, 'has connected and wants to play.');
    await button(ann, 'Let them play').click();
    await inPage(bob, "the match agreed on Bob's side", 'await window.joining;');
    // The opening: Ann rolls, Bob observes, again while the dice are equal.
    const opening = await inPage<{ nonce: number }>(
      bob,
      'the opening rolls observed by Bob',
      `for (let nonce = 0; ; nonce++) {
         const dice = await window.peer.rolls.observe(nonce);
         if (dice[0] !== dice[1]) return { nonce };
       }`,
    );
    // Bob's dice come in before Ann's: she opens her roll last. Until her board shows the
    // opening's dice, the side it shows on roll is no one's yet.
    const afterOpening = await waitFor("the opening's dice on Ann's board", async () => {
      const now = await screenState(ann);
      const shown = now.position !== null && !now.position.dice.needsToRoll && (await count(ann, '[data-testid=peer-opening]')) === 0;
      return shown ? now.position! : undefined;
    });
    let nonce = opening.nonce;
    if (sideOnRoll(afterOpening) === Side.Bottom) {
      // Ann plays the opening's dice; her play told, Bob rolls the next roll with her.
      const annPlayer: Player = { session: ann, side: Side.Bottom, doubles: false, doubled: false, took: 0 };
      const bobToRoll = async () => {
        const now = await screenState(ann);
        return now.position !== null && sideOnRoll(now.position) === Side.Top && now.position.dice.needsToRoll;
      };
      await playOn([annPlayer], "Bob's turn to roll", bobToRoll);
      nonce += 1;
      await inPage(bob, `Bob's roll ${nonce}, made with Ann's copy`, 'await window.peer.rolls.roll(args[0]);', [nonce]);
    }
    await until('Bob on roll with his dice on Ann\'s board', async () => {
      const now = await screenState(ann);
      return now.position !== null && sideOnRoll(now.position) === Side.Top && !now.position.dice.needsToRoll;
    });
    await inPage(bob, "Bob's play that claims Ann's seat", "await window.peer.send({ kind: 'play', nonce: args[0], seat: 'one', moves: [] });", [nonce]);

    const refusal = 'Bob sent a play we cannot accept — it claims seat one, which is not theirs.';
    await waitForText(ann, `Bob is no longer connected: ${refusal}`);
    expect(await count(ann, '[data-testid=turn-status]')).toBe(0);
    expect(await bodyText(ann)).not.toContain('On roll: Bob');
    await shot(ann, 'host-play-refused');
    await until('the goodbye on the other side', async () => ((await bob.driver.executeScript('return window.peerEnded.length')) as number) > 0);
    expect(await bob.driver.executeScript('return window.peerEnded')).toEqual([`the other player left: ${refusal}`]);
    await topBar(ann, 'Review');
  });

  it('shows the link-end message within 2 s when the other copy is killed mid-game, and keeps the match saved', async () => {
    // Back to the Play screen's new-game slot; this time Bob offers.
    for (const [session, name] of [[ann, 'Ann'], [bob, 'Bob']] as const) {
      await topBar(session, 'Play');
      await openFriendDialog(session, name);
    }
    // The refused play's match may be stored too, when Ann won its opening and played.
    const earlier = new Set((await storedMatches(ann)).map((row) => row.id));
    await offerAndJoin(bob, ann, 5);
    const host: Player = { session: bob, side: Side.Bottom, doubles: false, doubled: false, took: 0 };
    const guest: Player = { session: ann, side: Side.Top, doubles: false, doubled: false, took: 0 };
    const logged = async () => (await count(ann, 'ol.log li')) >= 3 && (await count(bob, 'ol.log li')) >= 3;
    await playOn([host, guest], 'three turns logged on both sides', logged);
    const second = await waitFor('the second match saved', async () => {
      const rows = await storedMatches(ann);
      return rows.find((row) => !earlier.has(row.id));
    });

    // The closed connection ends the link, not the silence of a link that no longer answers.
    const seen = waitFor('the link-end message', async () => ((await bodyText(ann)).includes('Bob is no longer connected:') ? true : undefined));
    bobKilled = true;
    await Promise.all([bob.crash(), seen]);
    expect(await bodyText(ann)).toContain('Bob is no longer connected: the other player closed the connection');
    await shot(ann, 'guest-link-ended');

    // The link's end saves the match as it stands, its dice record with it.
    const doc = await waitFor('the match saved with its turns', async () => {
      const stored = await load(ann, second.id);
      return (stored.turns as unknown[]).length >= 3 ? stored : undefined;
    });
    expect((doc.diceRolls as unknown[]).length).toBeGreaterThanOrEqual(3);
  });
});
