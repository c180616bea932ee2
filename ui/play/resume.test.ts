import { describe, expect, test } from 'vitest';
import type { BotOption } from '../analysis/engine/bots';
import { findBot } from './resume';

describe('the bot a stored match is resumed against', () => {
  const bot: BotOption = { id: 'g:2ply', name: 'GNU Backgammon 2-ply', engineId: 'g', family: 'gnubg', levelId: '2ply', canonicalDepth: 2, plyDepth: 2, evaluationEngineId: null };
  const engines = [{ id: 'g', name: 'GNU Backgammon' }];
  test.each([
    ['its name', 'GNU Backgammon 2-ply', bot.id],
    // Stored while a bot was named by its level's display name alone.
    ['its level alone', '2-ply', bot.id],
    ['the engine and level id', 'GNU Backgammon · 2ply', bot.id],
    ['another name', 'Vantor 2-ply', null],
  ])('found by %s', (_, name, found) => {
    expect(findBot([], name, [bot], engines)?.id ?? null).toBe(found);
  });
});
