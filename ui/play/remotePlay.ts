// The plain rules of playing a friend over the link: which seat a side sits in, when the other
// player's double is watched for, which cube reply counts, and the six checks a received play
// must pass before it touches the board (the first that fails names the refusal).

import { type PlayMove, type PositionRecord, Side, generatePlays, mayDouble, moverPoint, playResultKey, sideOnRoll } from '../game';
import type { CubeReplyMessage, DoubleMessage, PlayMessage, Seat } from '../peer/messages';

/** Seat `one` plays Bottom and seat `two` Top. */
export function seatOfSide(side: Side): Seat {
  return side === Side.Bottom ? 'one' : 'two';
}

/** The least time between the other player's roll arriving and their play being applied. */
export const REMOTE_PLAY_MIN_MS = 500;

export interface RemoteRollView {
  position: PositionRecord;
  remoteSide: Side;
  /** Turns logged in the current game. */
  turnsLogged: number;
  /** This roll follows straight on the other player's double being taken. */
  afterTake: boolean;
}

/** The other player's `double` is watched for only on a roll at which they may double. */
export function watchesForDouble(view: RemoteRollView): boolean {
  return view.position.dice.needsToRoll && !view.afterTake && view.turnsLogged > 0 && mayDouble(view.position, view.remoteSide);
}

/** A double counts only from the other player's own seat. */
export function doubleCounts(message: DoubleMessage, remoteSeat: Seat): boolean {
  return message.seat === remoteSeat;
}

/** A cube reply counts only from the other player's seat, and only while our offer waits. */
export function cubeReplyCounts(message: CubeReplyMessage, remoteSeat: Seat, offerPending: boolean): boolean {
  return offerPending && message.seat === remoteSeat;
}

export type RemotePlayCheck = { ok: true; moves: PlayMove[] } | { ok: false; reason: string };

export interface RemotePlayInput {
  message: PlayMessage;
  remoteSide: Side;
  /** The number of the last roll made in the match, or null before the first. */
  lastRoll: number | null;
  /** The live position, the other player's dice on it. */
  position: PositionRecord;
}

/**
 * Tests a received play against the board. An accepted play gives the legal play it names, so
 * the board only ever receives a play that the rules generated here.
 */
export function checkRemotePlay({ message, remoteSide, lastRoll, position }: RemotePlayInput): RemotePlayCheck {
  const refuse = (reason: string): RemotePlayCheck => ({ ok: false, reason });
  if (message.seat !== seatOfSide(remoteSide)) return refuse(`it claims seat ${message.seat}, which is not theirs`);
  if (message.nonce !== lastRoll) return refuse(`it answers roll ${message.nonce} and the board is at ${lastRoll ?? 'no roll yet'}`);
  if (sideOnRoll(position) !== remoteSide || position.dice.needsToRoll) return refuse('it is not their turn');
  const { die1, die2 } = position.dice;
  const plays = generatePlays(position.points, remoteSide, die1, die2);
  if (message.moves.length === 0) {
    return plays.some((play) => play.moves.length > 0) ? refuse('they had a legal move to play') : { ok: true, moves: [] };
  }
  const pairs = message.moves.map((move) => [moverPoint(move.from, remoteSide), moverPoint(move.to, remoteSide)] as const);
  const key = playResultKey(position.points, remoteSide, pairs);
  if (key === null) return refuse('those checkers cannot move like that');
  const legal = plays.find((play) => play.resultKey === key);
  if (!legal) return refuse(`${message.moves.length} move(s) that are not a legal play of ${die1}-${die2}`);
  return { ok: true, moves: legal.moves };
}

export function refusalText(opponent: string, reason: string): string {
  return `${opponent} sent a play we cannot accept — ${reason}.`;
}
