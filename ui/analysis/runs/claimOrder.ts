// The order in which a grading run claims its turns. In the match's order, so that grades come
// in as the match is read; but its last turns longest first. Claimed in order, a long checker
// play near the end (many legal plays, each looked at deeply) can keep one process answering
// while the others have nothing left; claimed first among the last, it runs while they work
// through the short ones, and the run ends on cube decisions and forced plays.

import { type TurnRecord, generatePlays } from '../../game';

/**
 * The most plays an engine is expected to look at deeply for one roll: a deep look prunes the
 * rest after a cheap first one, so a roll's cost stops growing with its plays somewhere
 * about here.
 */
const DEEP_PLAYS = 16;

/**
 * A turn's expected cost to an engine, in deeply evaluated plays: the legal plays of its roll
 * up to `DEEP_PLAYS`, none for a forced play or none at all, and one for the cube decision or
 * the position a turn may have. Only an order is made of it, never a time.
 */
export function expectedWork(turn: TurnRecord): number {
  if (turn.illegalEdit === true || turn.die1 === 0 || turn.die2 === 0) return 1;
  try {
    const plays = generatePlays(turn.positionBefore.points, turn.player, turn.die1, turn.die2).length;
    return 1 + (plays > 1 ? Math.min(plays, DEEP_PLAYS) : 0);
  } catch {
    return 1;
  }
}

/**
 * The claims in their order, but for the last `tail`, which go longest first (by
 * `expectedWork`), those of equal work in their order.
 */
export function claimOrder<T extends { turn: TurnRecord }>(claims: readonly T[], tail: number): T[] {
  const start = Math.max(0, claims.length - tail);
  const last = claims
    .slice(start)
    .map((claim, index) => ({ claim, index, work: expectedWork(claim.turn) }))
    .sort((a, b) => b.work - a.work || a.index - b.index)
    .map(({ claim }) => claim);
  return [...claims.slice(0, start), ...last];
}
