// The Play screen's own texts and the plain choices behind them: the save status line, the tutor's
// busy label, the turn row's status, the answer row's words, the result card's score line, the
// heading of the new-game slot and the labels of the settings and tutor pickers.

import { DecisionKind, HelpScope, type PositionRecord, Side, WarnThreshold } from '../game';
import { SaveStatus } from '../library/autosaver.svelte';
import { BotSpeed } from './turnCycle';

export const SAVE_LINES: Record<SaveStatus, string> = {
  [SaveStatus.Saving]: 'Saving…',
  [SaveStatus.Saved]: '✓ Saved to archive',
  [SaveStatus.Error]: 'Save failed — will retry',
  [SaveStatus.Idle]: 'Auto-saves to your archive',
};

export const BOT_SPEEDS = [
  [BotSpeed.Fast, 'Fast'],
  [BotSpeed.Normal, 'Normal'],
  [BotSpeed.Slow, 'Slow'],
] as const;

export const WARN_LEVELS = [
  [WarnThreshold.AnyDifference, 'Any difference'],
  [WarnThreshold.Error, 'Errors'],
  [WarnThreshold.Blunder, 'Blunders only'],
] as const;

export const HELP_SCOPES = [
  [HelpScope.All, 'All decisions'],
  [HelpScope.CheckerPlay, 'Checker play'],
  [HelpScope.Cube, 'Cube'],
  [HelpScope.Double, 'Doubles'],
  [HelpScope.Take, 'Takes'],
] as const;

/** The titles of the three auto-play boxes under the board. */
export const AUTO_PLAY_TITLES = {
  forced: 'When a roll has only one possible outcome, play it without waiting for a click',
  roll: 'Roll for you on turns where you could not have doubled anyway — so the only click you keep is the one that carries a decision',
  greedy:
    'Once contact is broken and every checker is home, take off as many as the roll allows — choosing for you when several plays take off the same number. The race then plays itself out, pausing only for a cube decision.',
} as const;

export function tutorBusyLabel(decision: DecisionKind | null): string {
  if (decision === DecisionKind.CheckerPlay) return 'Checking your play…';
  return decision === DecisionKind.Double ? 'Checking the cube…' : 'Checking the take…';
}

/** The new-game slot's heading: before any game, after the match, or during it. */
export function slotHeading(started: boolean, openingPending: boolean, matchOver: boolean): string {
  if (!started || openingPending) return 'Start a game';
  return matchOver ? 'New match' : 'New game';
}

/** The turn row's status: the opponent thinking, else who is on roll and the dice once rolled. */
export function turnStatus(busy: boolean, opponent: string, onRollName: string, position: PositionRecord): string {
  if (busy) return `${opponent} thinking…`;
  const { dice } = position;
  return `On roll: ${onRollName}${dice.needsToRoll ? '' : ` · ${dice.die1}-${dice.die2}`}`;
}

/** The answer row's status: "You double to 4 —" for the local seat, "Greedy doubles to 4 —" for another. */
export function answerStatus(offererName: string, offerCubeValue: number): string {
  return `${offererName}${offererName === 'You' ? ' double' : ' doubles'} to ${2 * Math.max(1, offerCubeValue)} —`;
}

/** The result card's score line, the local side's score first. */
export function scoreLine(localSide: Side, position: PositionRecord, opponent: string): string {
  const [local, other] = localSide === Side.Bottom ? [position.bottomScore, position.topScore] : [position.topScore, position.bottomScore];
  return `You ${local} — ${other} ${opponent} ${position.matchLength > 0 ? `· to ${position.matchLength}` : '· money'}`;
}

/** The headline cut at its match score ("3–1"), which is never broken over two lines: the odd parts are scores. */
export function headlineParts(headline: string): string[] {
  return headline.split(/(\d+–\d+)/);
}
