// Two Play screen games linked over the in-memory peer link: the same board on both sides turn
// after turn, the wait for a play, a refused play ending the link on both sides, a commit that
// cannot be told, steps taken while a roll or a play is still on its way, the cube over the link
// with messages out of their window, and the link's end.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CubeOwner, Side, applyPlay, generatePlays, sideOnRoll } from '../game';
import type { SaveMatchInput } from '../library/matchArchive';
import { buildMatchDocument } from '../library/matchDocument';
import { readMatchDocument } from '../library/matchDocumentReader';
import { PeerInbox } from '../peer/inbox';
import { PeerSession } from '../peer/session';
import { MemoryCopy, MemoryNetwork } from '../peer/testing/memory_link';
import { fromStoredDiceRecord, verifyTranscript } from '../peer/transcript';
import { PlayGame } from './playGame.svelte';
import { REMOTE_PLAY_MIN_MS } from './remotePlay';

const MATCH_ID = '0c5e8d1a-7b2f-4f61-9d3e-5a4b3c2d1e0f';

interface Copy {
  game: PlayGame;
  copy: MemoryCopy;
  saves: SaveMatchInput[];
}

function copyOn(network: MemoryNetwork): Copy & { session: (name: string) => PeerSession } {
  const copy = network.copy();
  const saves: SaveMatchInput[] = [];
  const game = new PlayGame({
    dice: { roll: () => Promise.reject(new Error('a peer match never rolls locally')) },
    saveMatch: async (input) => {
      saves.push(input);
      return input.id ?? '';
    },
  });
  // Moves are entered by the test, never played for it.
  game.autoPlayForced = false;
  return { game, copy, saves, session: (name) => new PeerSession(name, { onEnded() {}, onRefused() {} }, { link: copy, isMatchStored: async () => false }) };
}

async function linked(matchLength = 0): Promise<{ host: Copy; guest: Copy }> {
  const network = new MemoryNetwork();
  const host = copyOn(network);
  const guest = copyOn(network);
  const hostSession = host.session('Ann');
  const guestSession = guest.session('Bob');
  const offer = await hostSession.offer();
  const [hostMatch, guestMatch] = await Promise.all([hostSession.awaitGuest(MATCH_ID, matchLength), guestSession.join(offer.addresses[0]!)]);
  host.game.startPeerMatch(hostSession, hostMatch);
  guest.game.startPeerMatch(guestSession, guestMatch);
  await vi.waitFor(() => expect([host.game.openingPending, guest.game.openingPending]).toEqual([false, false]));
  return { host, guest };
}

const localOnRoll = (copy: Copy) => sideOnRoll(copy.game.live.position) === copy.game.localSide;
const onRoll = (host: Copy, guest: Copy) => (localOnRoll(host) ? host : guest);

/** The copy on roll rolls (when it must) and enters its first legal play; the returned promise is the commit's. */
async function rollAndEnter(copy: Copy): Promise<void> {
  const { game } = copy;
  await vi.waitFor(() => expect(game.busy).toBe(false));
  if (game.live.position.dice.needsToRoll) await game.requestRoll();
  await vi.waitFor(() => expect(game.live.position.dice.needsToRoll).toBe(false));
  const { points, dice } = game.live.position;
  const play = generatePlays(points, game.localSide, dice.die1, dice.die2)[0];
  if (play && play.moves.length > 0) game.enter(applyPlay(game.live, play.moves), false);
}

/** One whole turn of whoever is on roll, seen through on both sides. */
async function playTurn(host: Copy, guest: Copy): Promise<void> {
  const mover = onRoll(host, guest);
  const logged = host.game.turns.length;
  await rollAndEnter(mover);
  await mover.game.finalize();
  await vi.waitFor(() => expect([host.game.turns.length, guest.game.turns.length]).toEqual([logged + 1, logged + 1]), { timeout: 5000 });
}

/** Hands the copy a line as from the other side, and waits until its session has put the message in the game's inbox. */
async function receiveHeld(copy: Copy, message: Record<string, unknown>): Promise<void> {
  const deliver = vi.spyOn(PeerInbox.prototype, 'deliver');
  deliver.mockClear();
  copy.copy.receive(JSON.stringify(message));
  await vi.waitFor(() => expect(deliver).toHaveBeenCalledWith(message));
}

/** Waits for a warning either copy logs: the mark that it has set a message aside. */
const warned = (text: string) => vi.waitFor(() => expect(console.warn).toHaveBeenCalledWith(expect.anything(), text));

const sent = (copy: Copy) => copy.copy.sent.map((line) => JSON.parse(line) as { kind: string; seat?: string; reason?: string });

beforeEach(() => {
  for (const level of ['info', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('a peer match on the Play screen', () => {
  it('keeps both boards the same turn after turn, the remote play applied no sooner than 500 ms after its roll', async () => {
    const { host, guest } = await linked(3);
    expect([host.game.localSide, guest.game.localSide]).toEqual([Side.Bottom, Side.Top]);
    expect([host.game.opponent, guest.game.opponent]).toEqual(['Bob', 'Ann']);
    expect(host.game.live.position).toEqual(guest.game.live.position);

    for (let turn = 0; turn < 4; turn++) {
      // Timed from before the roll, which is no later than its dice reach the watching copy: a
      // poll for the dice could see them late on a busy machine and shorten the wait it measures.
      const rollAskedAt = Date.now();
      await playTurn(host, guest);
      expect(Date.now() - rollAskedAt).toBeGreaterThanOrEqual(turn === 0 ? 0 : REMOTE_PLAY_MIN_MS - 50);
    }
    expect(guest.game.turns).toEqual(host.game.turns);
    expect(guest.game.live.position).toEqual(host.game.live.position);

    // Both save the match under the agreed id, with the names given to the link and the same dice record.
    await vi.waitFor(() => expect(guest.saves.at(-1)?.diceRecord).toEqual(host.saves.at(-1)?.diceRecord ?? null), { timeout: 3000 });
    const [hostSave, guestSave] = [host.saves.at(-1)!, guest.saves.at(-1)!];
    expect(hostSave).toMatchObject({ id: MATCH_ID, seats: [{ name: 'Ann' }, { name: 'Bob' }] });
    expect(guestSave.seats).toEqual(hostSave.seats);
    expect((await verifyTranscript(fromStoredDiceRecord(hostSave.diceRecord!, MATCH_ID))).ok).toBe(true);
  });

  it('ends the link on both sides when a received play is refused, with the reason on each', async () => {
    const { host, guest } = await linked();
    const mover = onRoll(host, guest);
    const other = mover === host ? guest : host;
    // The mover's play goes out with a roll number that is not the board's.
    mover.copy.tamper = (line) => (line.includes('"kind":"play"') ? line.replace(/"nonce":\d+/, '"nonce":77') : line);
    await rollAndEnter(mover);
    await mover.game.finalize();
    const reason = `${other.game.opponent} sent a play we cannot accept — it answers roll 77 and the board is at ${other.game.lastRoll}.`;
    // The refusing side shows the link's end as every other end: its reason is the refusal.
    await vi.waitFor(() => expect(other.game.errorLine).toBe(`${other.game.opponent} is no longer connected: ${reason}`));
    expect(other.game.linkEnded).toBe(reason);
    await vi.waitFor(() => expect(mover.game.linkEnded).not.toBeNull());
    expect(mover.game.errorLine).toBe(`${mover.game.opponent} is no longer connected: the other player left: ${reason}`);
    expect(sent(other).at(-1)).toEqual({ kind: 'bye', reason });
    expect([other.game.busy, other.game.turns.length]).toEqual([false, 0]);
  });

  it('refuses to commit a turn the other copy cannot be told of, and the board stays as entered', async () => {
    const { host, guest } = await linked();
    const mover = onRoll(host, guest);
    await rollAndEnter(mover);
    const entered = mover.game.live;
    mover.copy.sendFailure = 'cannot reach the other player: Broken pipe';
    await mover.game.finalize();
    await vi.waitFor(() => expect(mover.game.errorLine).toBe('cannot tell the other player what was played: cannot reach the other player: Broken pipe'));
    expect(mover.game.turns).toEqual([]);
    expect(mover.game.live).toBe(entered);
    expect(mover.game.linkEnded).toBe('cannot reach the other player: Broken pipe');
    // With the link gone the turn cannot be finalized again, and nothing is committed.
    expect(mover.game.permissions.canFinalize).toBe(false);
    await mover.game.finalize();
    expect(mover.game.turns).toEqual([]);
  });

  it('asks for a roll once while its dice are on their way: no second roll, no double over it, and the dice land while a turn is browsed', async () => {
    const { host, guest } = await linked();
    await playTurn(host, guest);
    const roller = onRoll(host, guest);
    await vi.waitFor(() => expect(roller.game.mayDoubleNow).toBe(true));

    const rolling = roller.game.requestRoll();
    // The other copy's commitment has not come yet: the Roll button, the automatic roll and a
    // double must all wait for these dice.
    expect([roller.game.permissions.canRoll, roller.game.mayDoubleNow]).toEqual([false, false]);
    await roller.game.requestRoll();
    roller.game.askDouble();
    await roller.game.confirmDouble();
    roller.game.selectTurn(0);
    await rolling;

    expect(roller.game.live.position.dice.needsToRoll).toBe(false);
    expect(roller.game.offer).toBeNull();
    expect(console.error).not.toHaveBeenCalled();
    roller.game.selectTurn(null);
    await playTurn(host, guest);
    await playTurn(host, guest);
    expect(guest.game.live.position).toEqual(host.game.live.position);
  });

  it('keeps a play on its way to the other copy as it was told: an Undo meanwhile changes nothing', async () => {
    const { host, guest } = await linked();
    const mover = onRoll(host, guest);
    await rollAndEnter(mover);
    const told = mover.game.live.position;
    const finalizing = mover.game.finalize();
    mover.game.undo(true);
    await finalizing;
    await vi.waitFor(() => expect([host.game.turns.length, guest.game.turns.length]).toEqual([1, 1]));
    expect(mover.game.turns[0]!.positionAfter).toEqual(told);
    expect(guest.game.live.position).toEqual(host.game.live.position);
  });

  it('offers and takes the cube over the link; cube messages out of their window count for nothing', async () => {
    const { host, guest } = await linked();
    await playTurn(host, guest);
    const doubler = onRoll(host, guest);
    const taker = doubler === host ? guest : host;
    const doublerSeat = doubler === host ? 'one' : 'two';
    const takerSeat = doubler === host ? 'two' : 'one';

    // A reply nobody asked for, held before the offer: it cannot answer the offer that follows.
    await receiveHeld(doubler, { kind: 'cube-reply', seat: takerSeat, answer: 'drop' });
    await vi.waitFor(() => expect(doubler.game.mayDoubleNow).toBe(true));
    doubler.game.askDouble();
    await doubler.game.confirmDouble();
    await warned('ignored 1 cube-reply message(s) that came when none could be answered');
    await vi.waitFor(() => expect(taker.game.localAnswerDue).toBe(true));
    expect(doubler.game.offer).not.toBeNull();
    expect(doubler.game.busy).toBe(true);

    // A reply claiming the doubler's own seat is not the taker's to give.
    doubler.copy.receive(JSON.stringify({ kind: 'cube-reply', seat: doublerSeat, answer: 'drop' }));
    await warned(`ignored a cube reply for seat ${doublerSeat}`);
    expect([doubler.game.result, doubler.game.offer !== null]).toEqual([null, true]);

    await taker.game.answer(true);
    const owner = taker.game.localSide === Side.Bottom ? CubeOwner.Bottom : CubeOwner.Top;
    for (const copy of [doubler, taker]) {
      await vi.waitFor(() => expect(copy.game.live.position).toMatchObject({ cubeValue: 2, cubeOwner: owner }));
      expect(copy.game.turns.map((turn) => turn.action)).toEqual(['normal', 'double', 'take']);
    }
    expect(doubler.game.offer).toBeNull();

    // The doubler plays on; a double from the taker's seat arriving now is outside the window.
    await rollAndEnter(doubler);
    await receiveHeld(doubler, { kind: 'double', seat: takerSeat });
    await doubler.game.finalize();
    await warned('ignored 1 double message(s) that came when none could be answered');
    await vi.waitFor(() => expect(taker.game.turns).toHaveLength(4));
    // The doubler now watches the taker's roll against a double; the stale one is not it.
    await vi.waitFor(() => expect(doubler.game.busy).toBe(true));
    expect(doubler.game.offer).toBeNull();
    await taker.game.requestRoll();
    await vi.waitFor(() => expect(doubler.game.live.position.dice.needsToRoll).toBe(false));
    expect(doubler.game.offer).toBeNull();
  });

  it('shows the link-end message, stops waiting and saves the match with its dice record', async () => {
    const { host, guest } = await linked();
    await playTurn(host, guest);
    const waiting = onRoll(host, guest) === host ? guest : host;
    const leaving = waiting === host ? guest : host;
    await leaving.game.close();
    await vi.waitFor(() => expect(waiting.game.linkEnded).toBe('the other player left: they closed the game'));
    expect(waiting.game.errorLine).toBe(`${waiting.game.opponent} is no longer connected: the other player left: they closed the game`);
    expect(waiting.game.busy).toBe(false);
    await vi.waitFor(() => expect(waiting.saves.at(-1)?.diceRecord?.rolls.length).toBeGreaterThan(0), { timeout: 3000 });
  });

  it('keeps the dice record of a peer match resumed with both seats here', async () => {
    const { host, guest } = await linked();
    await playTurn(host, guest);
    await playTurn(host, guest);
    expect(await host.game.close()).toBeNull();
    await vi.waitFor(() => expect(guest.game.linkEnded).not.toBeNull());
    const input = host.saves.at(-1)!;
    const read = readMatchDocument(JSON.parse(JSON.stringify(buildMatchDocument({ ...input, id: input.id! }))));
    const again = copyOn(new MemoryNetwork());
    expect(again.game.resume(MATCH_ID, read, [])).toBe(true);
    // Closed at once: the match is saved as it was resumed, and nobody plays on.
    expect(await again.game.close()).toBeNull();
    expect(again.saves.at(-1)?.diceRecord).toEqual(input.diceRecord);
  });
});
