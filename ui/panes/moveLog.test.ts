import { describe, expect, test } from 'vitest';
import { CubeOwner, Side, TurnAction, type TurnRecord, startPosition } from '../game';
import { cubeMark, moveLogRow, navTargets } from './moveLog';
import { boardOf } from '../game/testing/boards';

const turn = (changes: Partial<TurnRecord>): TurnRecord => ({
  player: Side.Bottom,
  die1: 3,
  die2: 6,
  action: TurnAction.Normal,
  notation: '24/18 13/10',
  cubeValue: 1,
  cubeOwner: CubeOwner.Center,
  positionBefore: startPosition(),
  positionAfter: startPosition(),
  ...changes,
});

describe('move log rows', () => {
  test('dice higher first, "(no play)" for an empty normal turn, "Dbl" and no play for a double', () => {
    expect(moveLogRow(turn({}), 0, ['You', 'Bot'], null)).toMatchObject({ number: 1, dice: '63', play: '24/18 13/10', player: 'You' });
    // A 6-3 from the start has plays: moving nothing was giving the roll up; a closed board is a dance.
    expect(moveLogRow(turn({ notation: '' }), 1, ['', ''], null)).toMatchObject({ play: '(given up)', player: 'Bottom' });
    const closed = { ...startPosition(), points: boardOf({ 25: 1 }, { 19: 2, 20: 2, 21: 2, 22: 2, 23: 2, 24: 2 }) };
    expect(moveLogRow(turn({ notation: '', positionBefore: closed }), 1, ['', ''], null)).toMatchObject({ play: '(no play)' });
    expect(moveLogRow(turn({ action: TurnAction.Double, die1: 0, die2: 0, notation: '', player: Side.Top }), 2, ['You', 'Bot'], null)).toMatchObject({
      dice: '',
      cubeMark: 'Dbl',
      play: '',
      top: true,
      player: 'Bot',
    });
  });

  test.each([
    [2, 'Take'],
    [4, 'Beaver'],
    [8, 'Beaver, raccoon'],
  ])('a take owning the cube at %i after a double to 2 is logged as "%s"', (owned, mark) => {
    const double = turn({ action: TurnAction.Double, die1: 0, die2: 0, notation: '', cubeValue: 2 });
    expect(cubeMark(turn({ action: TurnAction.Take, die1: 0, die2: 0, notation: '', player: Side.Top, cubeValue: owned }), double)).toBe(mark);
  });

  test('a move loss of 0.010 has no badge; 0.015 is doubtful with its title', () => {
    expect(moveLogRow(turn({}), 0, ['You', 'Bot'], { move: 0.01, cube: null }).moveBadge).toBeNull();
    expect(moveLogRow(turn({}), 0, ['You', 'Bot'], { move: -0.015, cube: null })).toMatchObject({
      styleClass: 'err-doubtful',
      moveBadge: { text: '-0.015', title: 'Checker play — lost -0.015 vs the best play (?! = doubtful)' },
    });
  });
});

describe('turn navigation', () => {
  const grades = [null, { move: 0.01, cube: null }, { move: 0.015, cube: null }, null, { move: null, cube: 0.09 }];
  test.each([
    [0, { previous: null, first: null, previousError: null, nextError: 2, next: 1, last: 4 }],
    [2, { previousError: null, nextError: 4 }],
    [4, { nextError: null, previousError: 2, next: null, last: null }],
    [9, { current: 4 }],
  ])('from turn %i', (index, expected) => {
    expect(navTargets(index, 5, grades)).toMatchObject(expected);
  });
  test('without error turns both error buttons are off', () => {
    expect(navTargets(1, 3, [null, { move: 0.01, cube: null }])).toMatchObject({ anyError: false, nextError: null });
  });
});
