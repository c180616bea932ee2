// Turns of random legal plays for the import benchmarks: seeded, so a seed always gives the
// same match.

import { type BoardSlots, Side } from '../board';
import { formatPlayNotation, parsePlayNotation } from '../notation';
import { generatePlays } from '../plays';
import { movePreview } from '../replay';
import { TurnAction, type ParsedTurn } from '../turns';
import type { Random } from './corpus';

/** One roll of `side` at `points` and a legal play of it picked at random, with the board after it. */
export function randomPlayedTurn(random: Random, points: BoardSlots, side: Side): { turn: ParsedTurn; points: BoardSlots } {
  const die = () => 1 + Math.floor(random() * 6);
  const [die1, die2] = [die(), die()];
  const plays = generatePlays(points, side, die1, die2);
  const play = plays[Math.floor(random() * plays.length)];
  const notation = play ? formatPlayNotation(points, side, play) : '';
  const turn: ParsedTurn = { player: side === Side.Bottom ? 0 : 1, die1, die2, action: TurnAction.Normal, moves: parsePlayNotation(notation), notation };
  if (notation === '') return { turn, points };
  const after = movePreview(points, side, notation);
  if (!after.ok) throw new Error(after.reason);
  return { turn, points: after.points };
}
