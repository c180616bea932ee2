// The bot's cube rules, read from the cube grader's answer for the position with the doubler on
// roll: when the bot doubles and when it takes a double offered to it.

import { cubeEquities } from '../analysis/figures/cube';
import type { CubeAnalysis } from '../analysis/engine/engines';

/** Doubling gains: not too good to double, and the better of the double's answers beats no double. */
export function botDoubles(cube: CubeAnalysis): boolean {
  const equities = cubeEquities(cube);
  if (cube.TooGoodToDouble === true || equities === null) return false;
  const { noDouble, take, drop } = equities;
  return Math.max(noDouble, Math.min(take, drop)) > noDouble + 0.000001;
}

/** Taking is better for the taker than dropping; an answer without both figures takes. */
export function botTakes(cube: CubeAnalysis): boolean {
  const { TakeEquity: take, DropEquity: drop } = cube;
  if (take === null || drop === null) return true;
  return take < drop;
}
