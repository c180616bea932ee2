// A bot's move mapped onto one of the legal plays generated here: an engine's notation is never
// applied as it stands. Apart from the list of bots, which the home screen's form reads at
// start-up without any of the game's rules.

import { type PositionRecord, Side } from '../../game/board';
import { positionToIds } from '../../game/ids';
import { parsePlayNotation } from '../../game/notation';
import { type PlayMove, generatePlays, playResultKey } from '../../game/plays';
import type { BotOption } from './bots';
import { requestMoveAnalysis } from './engines';

/** The bot's play as moves of a generated play; empty when the roll has no legal play. */
export async function botMove(position: PositionRecord, die1: number, die2: number, option: BotOption): Promise<PlayMove[]> {
  const side = position.turn === Side.Top || position.turn === Side.Bottom ? position.turn : null;
  const plays = side === null ? [] : generatePlays(position.points, side, die1, die2);
  if (side === null || plays.length === 0) return [];
  const { positionId, matchId } = positionToIds(position);
  const analysis = await requestMoveAnalysis(option.engineId, option.levelId, positionId, matchId, die1, die2);
  const first = analysis.Alternatives[0];
  if (first === undefined) throw new Error(`${option.name} returned no move`);
  const pairs = parsePlayNotation(first.MoveNotation).map((move) => [move.from, move.to] as const);
  const key = playResultKey(position.points, side, pairs);
  const play = key === null ? undefined : plays.find((candidate) => candidate.resultKey === key);
  if (play === undefined) throw new Error(`could not map ${option.name}'s move "${first.MoveNotation}"`);
  return play.moves;
}
