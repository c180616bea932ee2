// What a cube action costs, from the no-double, take and drop equities of the side that may
// double. The opponent answers a double with the cheaper of take and drop, so the best the
// doubler can do is the larger of not doubling and that answer.

import { TurnAction } from '../../game';
import type { CubeAnalysis } from '../engine/engines';

export interface CubeEquities {
  noDouble: number;
  take: number;
  drop: number;
}

/** The three equities, or null when the engine left one of them out. */
export function cubeEquities(cube: CubeAnalysis): CubeEquities | null {
  const { NoDoubleEquity: noDouble, TakeEquity: take, DropEquity: drop } = cube;
  return noDouble === null || take === null || drop === null ? null : { noDouble, take, drop };
}

/** Equity lost by the action, 0 or more; any action but double, take and drop is "no double". */
export function cubeLoss({ noDouble, take, drop }: CubeEquities, action: TurnAction): number {
  const answer = Math.min(take, drop);
  const best = Math.max(noDouble, answer);
  switch (action) {
    case TurnAction.Double:
      return Math.max(0, best - answer);
    case TurnAction.Take:
      return Math.max(0, take - answer);
    case TurnAction.Drop:
      return Math.max(0, drop - answer);
    default:
      return Math.max(0, best - noDouble);
  }
}

/** Equity lost by the turn's cube action; null when the analysis lacks an equity. */
export function cubeActionError(cube: CubeAnalysis, action: TurnAction): number | null {
  const equities = cubeEquities(cube);
  return equities === null ? null : cubeLoss(equities, action);
}

export type CubeAnswer = 'Take' | 'Drop';

/** What the cube panel shows of an analysis: the answer, the best equity and the right action. */
export interface CubeVerdict {
  answer: CubeAnswer;
  best: number;
  rightAction: string;
  equities: CubeEquities;
}

/** Null when the analysis lacks one of the three equities. */
export function cubeVerdict(cube: CubeAnalysis): CubeVerdict | null {
  const equities = cubeEquities(cube);
  if (equities === null) return null;
  const { noDouble, take, drop } = equities;
  const answer: CubeAnswer = take < drop ? 'Take' : 'Drop';
  const best = Math.max(noDouble, Math.min(take, drop));
  let rightAction = 'No double';
  if (cube.TooGoodToDouble === true) rightAction = 'Too good to double';
  else if (best > noDouble) rightAction = `Double, ${answer.toLowerCase()}`;
  return { answer, best, rightAction, equities };
}
