import { describe, expect, test } from 'vitest';
import type { BotOption } from '../analysis/engine/bots';
import { GameFormat, asksCrawford, clampScore, noBotsText, startConfig } from './botSetup';

const BOT = { id: 'e:l', name: 'Bot' } as BotOption;
const match = (you: unknown, opponent: unknown, crawfordPlayed = false) => ({ format: GameFormat.Match, matchLength: 5, you, opponent, crawfordPlayed });

describe('the bot game set-up', () => {
  test.each([
    ['7', 5, 4],
    ['2.9', 5, 2],
    ['x', 5, 0],
    [-3, 5, 0],
  ])('score %s in a %i-point match is %i', (typed, length, score) => {
    expect(clampScore(typed, length)).toBe(score);
  });

  test('a local score typed as 7 in a 5-point match starts at 4 and asks the Crawford question', () => {
    const config = startConfig(match('7', '0'), BOT);
    expect(config).toMatchObject({ matchLength: 5, bottomScore: 4, topScore: 0, opponentMode: 'bot', bot: BOT });
    expect(asksCrawford(GameFormat.Match, 5, 4, 0)).toBe(true);
    expect('crawford' in config).toBe(false);
  });

  test('ticking the question at 4–2 gives crawford false; a question not asked gives no key', () => {
    expect(startConfig(match(4, 2, true), BOT).crawford).toBe(false);
    expect('crawford' in startConfig(match(4, 2, false), BOT)).toBe(false);
    expect('crawford' in startConfig(match(1, 2, true), BOT)).toBe(false);
  });

  test('money play starts at 0–0 with length 0 and no crawford key', () => {
    const config = startConfig({ ...match(3, 2, true), format: GameFormat.Money }, BOT);
    expect(config).toEqual({ matchLength: 0, bottomScore: 0, topScore: 0, opponentMode: 'bot', bot: BOT });
  });

  test('the no-bots text names why', () => {
    expect(noBotsText(null)).toBe('No bots available — nothing to play against. Bots are engines (vantor / gnubg) — start one to play.');
    expect(noBotsText('cannot list engines: x')).toBe("No bots available — nothing to play against. Engines aren't reachable here.");
  });
});
