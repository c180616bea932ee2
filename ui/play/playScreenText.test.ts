import { describe, expect, test } from 'vitest';
import { Side, startPosition } from '../game';
import { answerStatus, headlineParts, scoreLine, slotHeading, turnStatus } from './playScreenText';

const rolled = { ...startPosition(), dice: { die1: 5, die2: 2, needsToRoll: false, movesCompleted: false } };

describe("the Play screen's texts", () => {
  test.each([
    ['the local seat doubles', answerStatus('You', 1), 'You double to 2 —'],
    ['the bot redoubles', answerStatus('Greedy', 2), 'Greedy doubles to 4 —'],
    ['the opponent thinking', turnStatus(true, 'Greedy', 'You', rolled), 'Greedy thinking…'],
    ['the dice once rolled', turnStatus(false, 'Greedy', 'You', rolled), 'On roll: You · 5-2'],
    ['the dice to roll', turnStatus(false, 'Greedy', 'Greedy', startPosition()), 'On roll: Greedy'],
    ['Top at this machine: its score first', scoreLine(Side.Top, { ...startPosition(), bottomScore: 1, topScore: 3, matchLength: 5 }, 'Ann'), 'You 3 — 1 Ann · to 5'],
    ['money play', scoreLine(Side.Bottom, startPosition(), 'Greedy'), 'You 0 — 0 Greedy · money'],
    ['before any game', slotHeading(false, false, false), 'Start a game'],
    ['after the match', slotHeading(true, false, true), 'New match'],
    ['during it', slotHeading(true, false, false), 'New game'],
  ])('%s', (_what, text, expected) => expect(text).toBe(expected));

  test('the headline keeps its match score in one part', () => {
    expect(headlineParts('You win 2 — You win the match 3–1')).toEqual(['You win 2 — You win the match ', '3–1', '']);
  });
});
