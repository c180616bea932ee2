// The bot game set-up form's plain rules: the lengths offered, the score clamp, when the
// Crawford question is asked, and the configuration a start hands on.

import type { BotOption } from '../analysis/engine/bots';
import { isCrawfordGame } from '../game/rules';
import type { MatchConfig } from './matchEffects';
import { OpponentMode } from './opponentMode';

export const MATCH_LENGTHS: readonly number[] = [1, 3, 5, 7, 9, 11, 13, 15, 17, 21];
export const DEFAULT_MATCH_LENGTH = 5;

export const GameFormat = { Match: 'match', Money: 'money' } as const;
export type GameFormat = (typeof GameFormat)[keyof typeof GameFormat];

/** A typed score: its integer part (not a number counts as 0), within 0 … length − 1. */
export function clampScore(typed: unknown, matchLength: number): number {
  const value = Math.trunc(Number(typed));
  const whole = Number.isFinite(value) ? value : 0;
  return Math.max(0, Math.min(matchLength - 1, whole));
}

/** The question is asked when exactly one player is one point short of the match. */
export function asksCrawford(format: GameFormat, matchLength: number, you: number, opponent: number): boolean {
  return format === GameFormat.Match && isCrawfordGame(matchLength, you, opponent, false);
}

export function crawfordHint(played: boolean): string {
  return played ? 'Post-Crawford: doubling is allowed.' : 'This game is the Crawford game: no doubling.';
}

export interface SetupForm {
  format: GameFormat;
  matchLength: number;
  you: unknown;
  opponent: unknown;
  crawfordPlayed: boolean;
}

export function startConfig(form: SetupForm, bot: BotOption): MatchConfig {
  if (form.format === GameFormat.Money) {
    return { matchLength: 0, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.Bot, bot };
  }
  const bottomScore = clampScore(form.you, form.matchLength);
  const topScore = clampScore(form.opponent, form.matchLength);
  const crawford = asksCrawford(form.format, form.matchLength, bottomScore, topScore) && form.crawfordPlayed;
  return {
    matchLength: form.matchLength,
    bottomScore,
    topScore,
    ...(crawford ? { crawford: false } : {}),
    opponentMode: OpponentMode.Bot,
    bot,
  };
}

export function noBotsText(enginesError: string | null): string {
  return `No bots available — nothing to play against. ${enginesError ? "Engines aren't reachable here." : 'Bots are engines (vantor / gnubg) — start one to play.'}`;
}

/** A start request from outside (the home screen's form) read back into a configuration. */
export function readMatchConfig(value: unknown): MatchConfig | null {
  if (typeof value !== 'object' || value === null) return null;
  const config = value as Partial<MatchConfig>;
  const whole = (n: unknown) => typeof n === 'number' && Number.isInteger(n) && n >= 0;
  if (!whole(config.matchLength) || !whole(config.bottomScore) || !whole(config.topScore)) return null;
  if (config.opponentMode !== OpponentMode.Bot && config.opponentMode !== OpponentMode.TwoPlayer) return null;
  if (config.opponentMode === OpponentMode.Bot && (typeof config.bot !== 'object' || config.bot === null)) return null;
  return config as MatchConfig;
}
