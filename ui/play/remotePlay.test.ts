// The rules a received play, double or cube reply must pass: each refusal in its order, and the
// windows in which the other player's cube messages count.

import { describe, expect, it } from 'vitest';
import { CubeOwner, type PositionRecord, Side, Turn, startPosition } from '../game';
import { boardOf } from '../game/testing/boards';
import type { PlayMessage } from '../peer/messages';
import { checkRemotePlay, cubeReplyCounts, doubleCounts, refusalText, watchesForDouble } from './remotePlay';

/** Top (seat two) has rolled 3-1 in the start position. */
const rolled: PositionRecord = { ...startPosition(), turn: Turn.Top, dice: { die1: 3, die2: 1, needsToRoll: false, movesCompleted: false } };
// Top's 8 and 6 points are slots 17 and 19; its 5 point is slot 20.
const legal = [
  { from: 17, to: 20, die: 3 },
  { from: 19, to: 20, die: 1 },
];
const play = (fields: Partial<PlayMessage> = {}): PlayMessage => ({ kind: 'play', nonce: 4, seat: 'two', moves: legal, ...fields });
const check = (message: PlayMessage, position = rolled, lastRoll: number | null = 4) => checkRemotePlay({ message, remoteSide: Side.Top, lastRoll, position });

describe('a received play', () => {
  it('accepted: the legal play it names, in the board form', () => {
    expect(check(play())).toEqual({ ok: true, moves: expect.arrayContaining([expect.objectContaining({ from: 17, to: 20 }), expect.objectContaining({ from: 19, to: 20 })]) });
  });

  it.each<[string, PlayMessage, PositionRecord, number | null, string]>([
    ['the wrong seat, before anything else', play({ seat: 'one', nonce: 9, moves: [] }), rolled, 4, 'it claims seat one, which is not theirs'],
    ['an older roll number', play({ nonce: 3 }), rolled, 4, 'it answers roll 3 and the board is at 4'],
    ['a play before any roll', play({ nonce: 0 }), rolled, null, 'it answers roll 0 and the board is at no roll yet'],
    ['their side not on roll', play(), { ...rolled, turn: Turn.Bottom }, 4, 'it is not their turn'],
    ['dice not rolled yet', play(), { ...rolled, dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false } }, 4, 'it is not their turn'],
    ['nothing moved though they could', play({ moves: [] }), rolled, 4, 'they had a legal move to play'],
    ['a checker from an empty point', play({ moves: [{ from: 5, to: 8, die: 3 }] }), rolled, 4, 'those checkers cannot move like that'],
    ['a checker moved backwards', play({ moves: [{ from: 20, to: 17, die: 3 }] }), rolled, 4, 'those checkers cannot move like that'],
    ['half a play', play({ moves: [legal[0]!] }), rolled, 4, '1 move(s) that are not a legal play of 3-1'],
    ['moves of other dice', play({ moves: [{ from: 1, to: 7, die: 6 }, { from: 1, to: 6, die: 5 }] }), rolled, 4, '2 move(s) that are not a legal play of 3-1'],
  ])('refused for %s', (_, message, position, lastRoll, reason) => {
    expect(check(message, position, lastRoll)).toEqual({ ok: false, reason });
  });

  it('an empty play stands when no legal play moves a checker', () => {
    // Top on the bar against Bottom's closed board.
    const points = boardOf({ 1: 2, 2: 2, 3: 2, 4: 2, 5: 2, 6: 2, 13: 3 }, { 0: 1, 12: 14 });
    const blocked = { ...rolled, points, dice: { die1: 6, die2: 6, needsToRoll: false, movesCompleted: false } };
    expect(check(play({ moves: [] }), blocked)).toEqual({ ok: true, moves: [] });
  });

  it('reads as the refusal the other player is shown', () => {
    expect(refusalText('Bob', 'it is not their turn')).toBe('Bob sent a play we cannot accept — it is not their turn.');
  });
});

describe('the cube over the link', () => {
  const toRoll = (extra: Partial<PositionRecord> = {}): PositionRecord => ({
    ...startPosition(),
    turn: Turn.Top,
    matchLength: 5,
    dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false },
    ...extra,
  });

  it.each<[string, PositionRecord, number, boolean, boolean]>([
    ['their roll, a turn logged, the cube centred', toRoll(), 1, false, true],
    ['the first roll of the game', toRoll(), 0, false, false],
    ['the roll right after their double was taken', toRoll(), 3, true, false],
    ['dice already on the board', toRoll({ dice: { die1: 3, die2: 1, needsToRoll: false, movesCompleted: false } }), 1, false, false],
    ['the cube is ours', toRoll({ cubeValue: 2, cubeOwner: CubeOwner.Bottom }), 1, false, false],
    ['the Crawford game', toRoll({ crawford: true, topScore: 4 }), 1, false, false],
  ])('a double is watched for on %s: %s', (_, position, turnsLogged, afterTake, watched) => {
    expect(watchesForDouble({ position, remoteSide: Side.Top, turnsLogged, afterTake })).toBe(watched);
  });

  it.each<['one' | 'two', boolean, boolean]>([
    ['two', true, true],
    ['one', true, false],
    ['two', false, false],
  ])('a cube reply from seat %s with an offer pending %s counts: %s', (seat, pending, counts) => {
    expect(cubeReplyCounts({ kind: 'cube-reply', seat, answer: 'take' }, 'two', pending)).toBe(counts);
  });

  it('a double counts only from their own seat', () => {
    expect([doubleCounts({ kind: 'double', seat: 'two' }, 'two'), doubleCounts({ kind: 'double', seat: 'one' }, 'two')]).toEqual([true, false]);
  });
});
