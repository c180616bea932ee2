import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { BotOption } from '../analysis/engine/bots';
import { ClickKind, CubeOwner, type PositionRecord, Side, Turn, generatePlays, handlePointer, schemeFor, startPosition } from '../game';
import { boardOf } from '../game/testing/boards';
import { PlayGame } from './playGame.svelte';
import { storedAt } from './testing/storedMatch';
import { OpponentMode } from './opponentMode';

const BOT: BotOption = { id: 'e:l', name: 'Greedy', engineId: 'e', family: 'test', levelId: 'l', canonicalDepth: null, plyDepth: 0, evaluationEngineId: null };

/** A game whose dice come from a list and whose bot plays what `botPlay` answers. */
function gameWith(
  dice: [number, number][],
  botPlay = vi.fn(async (position: PositionRecord, die1: number, die2: number) => generatePlays(position.points, Side.Top, die1, die2)[0]!.moves),
) {
  const queue = [...dice];
  const game = new PlayGame({
    dice: { roll: () => queue.shift() ?? [] },
    botMove: botPlay,
    saveMatch: vi.fn(async () => 'saved'),
  });
  return { game, botPlay };
}

/** Resumes a bot match saved at a position, after one turn of the other side. */
function resumeAt(game: PlayGame, position: PositionRecord): void {
  expect(game.resume('stored', storedAt(position, { name: BOT.name, engineId: null }), [BOT])).toBe(true);
}

const toRoll = (turn: Turn, extra: Partial<PositionRecord> = {}): PositionRecord => ({
  ...startPosition(),
  turn,
  dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false },
  ...extra,
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the opening roll', () => {
  test('equal dice are rolled again and the higher die starts; a Top win hands the turn to the bot', async () => {
    const { game, botPlay } = gameWith([[4, 4], [2, 5]]);
    game.startMatch({ matchLength: 1, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await vi.advanceTimersByTimeAsync(0);
    expect(game.openingPending).toBe(false);
    expect(game.live.position.turn).toBe(Turn.Top);
    expect([game.live.position.dice.die1, game.live.position.dice.die2]).toEqual([5, 2]);
    expect(game.busy).toBe(true);
    await vi.advanceTimersByTimeAsync(300 + 900);
    expect(botPlay).toHaveBeenCalledWith(expect.anything(), 5, 2, BOT);
  });
});

describe('the bot turn at normal speed', () => {
  test('dice after the think pause, the move after the roll pause, the commit after the move pause', async () => {
    const { game } = gameWith([[3, 1]]);
    resumeAt(game, toRoll(Turn.Top));
    expect(game.busy).toBe(true);
    await vi.advanceTimersByTimeAsync(299);
    expect(game.live.position.dice.needsToRoll).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect([game.live.position.dice.die1, game.live.position.dice.die2]).toEqual([3, 1]);
    await vi.advanceTimersByTimeAsync(899);
    expect(game.live.entry.applied).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(game.live.entry.applied).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(649);
    expect(game.turns).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(game.turns).toHaveLength(2);
    expect(game.turns[1]).toMatchObject({ player: 'top', die1: 3, die2: 1 });
    expect(game.busy).toBe(false);
    // The local side is now on roll in a 0-point (money) match with the cube in the middle: it
    // may double, so it keeps its Roll button.
    expect(game.permissions.canRoll).toBe(true);
  });

  test('a failed request shows the error line and leaves the game waiting', async () => {
    const { game } = gameWith([[3, 1]], vi.fn(async () => Promise.reject(new Error('engine gone'))));
    resumeAt(game, toRoll(Turn.Top));
    await vi.advanceTimersByTimeAsync(5000);
    expect(game.errorLine).toBe('Greedy could not move: engine gone');
    expect(game.busy).toBe(false);
    expect(game.turns).toHaveLength(1);
  });
});

describe('the local turn', () => {
  test('a roll with no legal move commits an empty turn 900 ms later, the dice in the record', async () => {
    // Bottom on the bar; Top holds 1 to 5 and the 6 point is free only for a six.
    const points = boardOf({ 25: 1, 6: 14 }, { 19: 2, 20: 2, 21: 2, 22: 2, 23: 2, 24: 5 });
    const { game } = gameWith([[6, 6]]);
    resumeAt(game, toRoll(Turn.Bottom, { points, matchLength: 1 }));
    await vi.advanceTimersByTimeAsync(899);
    expect(game.turns).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(game.turns[1]).toMatchObject({ player: 'bottom', die1: 6, die2: 6, notation: '' });
    expect(game.live.position.turn).toBe(Turn.Top);
  });

  test('a closed-out player who may double keeps the Roll button and passes after 700 ms with a 0-0 record', async () => {
    const points = boardOf({ 25: 1, 6: 14 }, { 19: 2, 20: 2, 21: 2, 22: 2, 23: 2, 24: 2, 13: 3 });
    const { game } = gameWith([]);
    // A double needs a turn of the game logged before it: the resumed game has one.
    resumeAt(game, toRoll(Turn.Bottom, { points, matchLength: 0, cubeOwner: CubeOwner.Center }));
    expect(game.permissions.canRoll).toBe(true);
    await vi.advanceTimersByTimeAsync(699);
    expect(game.turns).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(game.turns[1]).toMatchObject({ die1: 0, die2: 0, notation: '' });
    expect(game.turns[1]!.positionBefore).toBe(game.turns[1]!.positionAfter);
    expect(game.busy).toBe(true); // the bot's turn has begun
  });

  test('a forced play is played and committed after the roll pause', async () => {
    // Bottom's last checker and a 6-5: one play, which bears it off and wins the game.
    const points = boardOf({ 2: 1 }, { 24: 1 });
    const { game } = gameWith([[6, 5]]);
    resumeAt(game, toRoll(Turn.Bottom, { points, matchLength: 1 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(game.live.entry.applied).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(900);
    expect(game.turns).toHaveLength(2);
    expect(game.result).toMatchObject({ winner: 'bottom' });
    expect(game.headline).toBe('You win 1 — You win the match 1–0');
  });
});

describe('closing the screen', () => {
  test("a bot turn in flight ends with the screen: the match is saved once as it stood, and the bot neither rolls nor moves", async () => {
    const saves: unknown[] = [];
    const queue: [number, number][] = [[3, 1], [5, 2]];
    const botPlay = vi.fn(async () => []);
    const game = new PlayGame({ dice: { roll: () => queue.shift() ?? [] }, botMove: botPlay, saveMatch: async () => (saves.push(1), 'saved') });
    game.startMatch({ matchLength: 3, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot: BOT });
    await vi.advanceTimersByTimeAsync(0);
    const click = (slot: number) => game.enter(handlePointer(game.live, schemeFor('Tamsel'), ClickKind.LeftClick, slot).board, false);
    click(8);
    click(6);
    await game.finalize();
    // The bot is in its thinking pause.
    await vi.advanceTimersByTimeAsync(100);
    expect(game.busy).toBe(true);
    const shown = game.live;
    expect(await game.close()).toBeNull();
    expect(saves).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(botPlay).not.toHaveBeenCalled();
    expect(queue).toEqual([[5, 2]]);
    expect(game.live).toBe(shown);
    expect(game.turns).toHaveLength(1);
    expect(saves).toHaveLength(1);
  });
});

describe('two players at one machine', () => {
  test('both sides are entered by hand and each roll after a turn comes by itself', async () => {
    const { game, botPlay } = gameWith([[3, 1], [6, 5]]);
    game.startMatch({ matchLength: 1, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.TwoPlayer });
    await vi.advanceTimersByTimeAsync(0);
    const click = (slot: number) => {
      const result = handlePointer(game.live, schemeFor('Tamsel'), ClickKind.LeftClick, slot);
      game.enter(result.board, false);
    };
    // Bottom opens 3-1: 8/5 6/5.
    click(8);
    click(6);
    expect(game.permissions.canFinalize).toBe(true);
    game.finalize();
    await vi.advanceTimersByTimeAsync(0);
    // Top was rolled for (no doubling in a 1-point match) and is entered here too: 6-5 from its 24 point.
    expect(game.live.position.turn).toBe(Turn.Top);
    expect(game.permissions.mayAct).toBe(true);
    click(1);
    click(7);
    game.finalize();
    expect(game.turns.map((turn) => [turn.player, turn.notation])).toEqual([
      ['bottom', '8/5 6/5'],
      ['top', '24/13'],
    ]);
    expect(botPlay).not.toHaveBeenCalled();
  });
});
