import { describe, expect, it } from 'vitest';
import { Side, TurnAction, startPosition } from '../../game';
import { positionOnRoll, turnOf } from '../testing/turns';
import { claimOrder, expectedWork } from './claimOrder';

// Bottom with one checker left, on its 2 point: any roll bears it off, one way or another.
const lastChecker = startPosition().points.map((slot) => (slot.owner === Side.Bottom ? { owner: null, count: 0 } : slot));
lastChecker[2] = { owner: Side.Bottom, count: 1 };

const turns = {
  cube: turnOf({ action: TurnAction.Double, die1: 0, die2: 0, notation: '' }),
  forced: turnOf({ die1: 6, die2: 5, positionBefore: positionOnRoll(Side.Bottom, 6, 5, { points: lastChecker }), notation: '2/off' }),
  opening31: turnOf({ positionBefore: positionOnRoll(Side.Bottom, 3, 1), die1: 3, die2: 1 }),
  opening44: turnOf({ positionBefore: positionOnRoll(Side.Bottom, 4, 4), die1: 4, die2: 4, notation: '24/20(2) 13/9(2)' }),
};

describe('claimOrder', () => {
  it('expects a cube decision and a forced play to be short, and more legal plays longer up to a bound', () => {
    expect([expectedWork(turns.cube), expectedWork(turns.forced)]).toEqual([1, 1]);
    // 3-1 from the start has 16 legal plays; 4-4 has more, bounded.
    expect([expectedWork(turns.opening31), expectedWork(turns.opening44)]).toEqual([17, 17]);
  });

  it('keeps the match order but for the last turns, which go longest first, ties in order', () => {
    const claims = [turns.opening31, turns.cube, turns.forced, turns.cube, turns.opening44, turns.forced, turns.opening31].map((turn, at) => ({ at, turn }));
    expect(claimOrder(claims, 5).map((claim) => claim.at)).toEqual([0, 1, 4, 6, 2, 3, 5]);
    expect(claimOrder(claims, 0).map((claim) => claim.at)).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(claimOrder(claims, 20).map((claim) => claim.at)).toEqual([0, 4, 6, 1, 2, 3, 5]);
  });
});
