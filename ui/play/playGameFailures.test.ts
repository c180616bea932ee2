// A step of the Play match that fails is logged in the words of what was being done, and the
// match stays as it was: rolling, finalizing from the screen, and committing an auto-played turn.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { BotOption } from '../analysis/engine/bots';
import { ClickKind, type PositionRecord, Side, Turn, handlePointer, schemeFor, startPosition } from '../game';
import { boardOf } from '../game/testing/boards';
import { uiLogger } from '../host/logger';
import { PlayGame } from './playGame.svelte';
import { storedAt } from './testing/storedMatch';
import { OpponentMode } from './opponentMode';

const fault = vi.hoisted(() => ({ step: null as 'finalize' | 'timerFired' | null }));

vi.mock('./matchMachine', async (actual) => {
  const machine = await actual<typeof import('./matchMachine')>();
  const failing = <A extends unknown[], R>(name: 'finalize' | 'timerFired', step: (...args: A) => R) => (...args: A): R => {
    if (fault.step === name) throw new Error(`${name} broke`);
    return step(...args);
  };
  return { ...machine, finalize: failing('finalize', machine.finalize), timerFired: failing('timerFired', machine.timerFired) };
});

vi.mock('../host/logger', async (actual) => ({
  ...(await actual<typeof import('../host/logger')>()),
  uiLogger: { info: vi.fn(), warn: vi.fn(), error: vi.fn() },
}));

const BOT: BotOption = { id: 'e:l', name: 'Greedy', engineId: 'e', family: 'test', levelId: 'l', canonicalDepth: null, plyDepth: 0, evaluationEngineId: null };

function gameWith(dice: [number, number][]) {
  return new PlayGame({ dice: { roll: () => dice.shift() ?? [] }, botMove: async () => [], saveMatch: async () => 'saved' });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  fault.step = null;
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe('a failing step of the match', () => {
  test('rolling: dice that do not come are logged as such, and the Roll button is back', async () => {
    const position: PositionRecord = { ...startPosition(), matchLength: 1, turn: Turn.Bottom };
    const game = gameWith([]);
    game.resume('stored', storedAt(position, { name: BOT.name, engineId: null }), [BOT]);
    await vi.advanceTimersByTimeAsync(0);
    expect(uiLogger.error).toHaveBeenCalledWith('rolling failed', new Error('Roll 0 came back with 0 dice; a backgammon roll needs two.'));
    expect([game.live.position.dice.needsToRoll, game.permissions.canRoll]).toEqual([true, true]);
  });

  test('finalizing: logged as such, and the entered play stays on the board', async () => {
    const game = gameWith([[3, 1]]);
    game.startMatch({ matchLength: 1, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.TwoPlayer });
    await vi.advanceTimersByTimeAsync(0);
    for (const slot of [8, 6]) game.enter(handlePointer(game.live, schemeFor('Tamsel'), ClickKind.LeftClick, slot).board, false);
    const entered = game.live;
    fault.step = 'finalize';
    await game.finalize();
    expect(uiLogger.error).toHaveBeenCalledWith('finalizing the turn failed', new Error('finalize broke'));
    expect([game.live, game.turns.length]).toEqual([entered, 0]);
  });

  test('committing an auto-played turn: logged as auto-play, and the play stays on the board', async () => {
    // Bottom's last checker and a 6-5: one play, made for the player.
    const position: PositionRecord = { ...startPosition(), points: boardOf({ 2: 1 }, { 24: 1 }), matchLength: 1, turn: Turn.Bottom };
    const game = gameWith([[6, 5]]);
    game.resume('stored', storedAt(position, { name: BOT.name, engineId: null }), [BOT]);
    fault.step = 'timerFired';
    await vi.advanceTimersByTimeAsync(0);
    expect(game.live.entry.applied).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(900);
    expect(uiLogger.error).toHaveBeenCalledWith('auto-play failed', new Error('timerFired broke'));
    expect([game.live.entry.applied.length, game.turns.length, game.live.position.turn]).toEqual([1, 1, Side.Bottom]);
  });
});
