// The messages two copies exchange over the peer link, one compact JSON object per line.
// Everything received is validated here before any other module sees it: the validated
// message holds exactly the listed keys, so later code can trust its shape.

import { logText } from './logtext';

export const PEER_PROTOCOL = 'korvane.peer.v1';

export type Seat = 'one' | 'two';

export function otherSeat(seat: Seat): Seat {
  return seat === 'one' ? 'two' : 'one';
}

export interface PeerMove {
  from: number;
  to: number;
  die: number;
}

export interface OfferMessage {
  kind: 'offer';
  protocol: string;
  matchId: string;
  matchLength: number;
  hostName: string;
  hostSeat: Seat;
}
export interface AcceptMessage {
  kind: 'accept';
  protocol: string;
  matchId: string;
  guestName: string;
}
export interface RollCommitMessage {
  kind: 'roll-commit';
  nonce: number;
  seat: Seat;
  commitment: string;
}
export interface RollRevealMessage {
  kind: 'roll-reveal';
  nonce: number;
  seat: Seat;
  entropy: string;
}
export interface PlayMessage {
  kind: 'play';
  nonce: number;
  seat: Seat;
  moves: PeerMove[];
}
export interface DoubleMessage {
  kind: 'double';
  seat: Seat;
}
export interface CubeReplyMessage {
  kind: 'cube-reply';
  seat: Seat;
  answer: 'take' | 'drop';
}
export interface ResignMessage {
  kind: 'resign';
  seat: Seat;
  points: 1 | 2 | 3;
}
export interface ByeMessage {
  kind: 'bye';
  reason: string;
}

export type PeerMessage =
  | OfferMessage
  | AcceptMessage
  | RollCommitMessage
  | RollRevealMessage
  | PlayMessage
  | DoubleMessage
  | CubeReplyMessage
  | ResignMessage
  | ByeMessage;

export type PeerMessageKind = PeerMessage['kind'];
export type RollMessage = RollCommitMessage | RollRevealMessage;

export class PeerProtocolError extends Error {
  override name = 'PeerProtocolError';
}

const MAX_NONCE = Number.MAX_SAFE_INTEGER;
const MAX_MATCH_LENGTH = 99;
const NAME_LIMIT = 64;
const REASON_LIMIT = 200;
/** Match ids are UUIDs in practice; the cap keeps a peer from handing us an enormous one. */
export const MATCH_ID_LIMIT = 64;
const MAX_MOVES = 4;
/** How much of a peer's unknown kind or of the JSON parser's complaint is quoted back. */
const QUOTED_LIMIT = 64;

const MATCH_ID_PATTERN = /^[A-Za-z0-9-]+$/;
const HEX_64_PATTERN = /^[0-9a-f]{64}$/;

export function isMatchId(value: unknown): value is string {
  return typeof value === 'string' && MATCH_ID_PATTERN.test(value);
}

function refuse(text: string): never {
  throw new PeerProtocolError(text);
}

type Fields = Record<string, unknown>;

function text(fields: Fields, key: string, limit: number): string {
  const value = fields[key];
  if (typeof value !== 'string') refuse(`'${key}' must be a string.`);
  if (value.length < 1 || value.length > limit) refuse(`'${key}' must be 1 to ${limit} characters.`);
  return value;
}

function whole(fields: Fields, key: string, maximum: number): number {
  const value = fields[key];
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value > maximum) {
    refuse(`'${key}' must be a whole number from 0 to ${maximum}.`);
  }
  return value;
}

function hex64(fields: Fields, key: string): string {
  const value = fields[key];
  if (typeof value !== 'string' || !HEX_64_PATTERN.test(value)) refuse(`'${key}' must be 64 lower-case hex characters.`);
  return value;
}

function seatField(fields: Fields, key: 'seat' | 'hostSeat'): Seat {
  const value = fields[key];
  if (value !== 'one' && value !== 'two') refuse(`'${key}' must be 'one' or 'two'.`);
  return value;
}

function matchIdField(fields: Fields): string {
  const value = fields.matchId;
  if (!isMatchId(value)) refuse("'matchId' must be alphanumeric (A-Z, a-z, 0-9, '-').");
  if (value.length > MATCH_ID_LIMIT) refuse(`'matchId' must be 1 to ${MATCH_ID_LIMIT} characters.`);
  return value;
}

function isObject(value: unknown): value is Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function movePoint(move: Fields, index: number, key: 'from' | 'to'): number {
  const value = move[key];
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value > 25) {
    refuse(`moves[${index}].${key} must be a point from 0 to 25.`);
  }
  return value;
}

function movesField(fields: Fields): PeerMove[] {
  const value = fields.moves;
  if (!Array.isArray(value)) refuse("'moves' must be an array.");
  if (value.length > MAX_MOVES) refuse('A turn moves at most 4 checkers.');
  return value.map((move: unknown, index) => {
    if (!isObject(move)) refuse('A message must be an object.');
    const from = movePoint(move, index, 'from');
    const to = movePoint(move, index, 'to');
    const die = move.die;
    if (typeof die !== 'number' || !Number.isInteger(die) || die < 1 || die > 6) {
      refuse(`moves[${index}].die must be a die face from 1 to 6.`);
    }
    return { from, to, die };
  });
}

/** Checks a parsed value against the message table; the first failure is thrown as a `PeerProtocolError`. */
export function validatePeerMessage(value: unknown): PeerMessage {
  if (!isObject(value)) refuse('A message must be an object.');
  const kind = value.kind;
  if (typeof kind !== 'string') refuse("A message needs a 'kind'.");
  switch (kind) {
    case 'offer': {
      const protocol = text(value, 'protocol', NAME_LIMIT);
      const hostSeat = seatField(value, 'hostSeat');
      const matchId = matchIdField(value);
      const matchLength = whole(value, 'matchLength', MAX_MATCH_LENGTH);
      const hostName = text(value, 'hostName', NAME_LIMIT);
      return { kind, protocol, matchId, matchLength, hostName, hostSeat };
    }
    case 'accept':
      return { kind, protocol: text(value, 'protocol', NAME_LIMIT), matchId: matchIdField(value), guestName: text(value, 'guestName', NAME_LIMIT) };
    case 'roll-commit':
      return { kind, nonce: whole(value, 'nonce', MAX_NONCE), seat: seatField(value, 'seat'), commitment: hex64(value, 'commitment') };
    case 'roll-reveal':
      return { kind, nonce: whole(value, 'nonce', MAX_NONCE), seat: seatField(value, 'seat'), entropy: hex64(value, 'entropy') };
    case 'play':
      return { kind, nonce: whole(value, 'nonce', MAX_NONCE), seat: seatField(value, 'seat'), moves: movesField(value) };
    case 'double':
      return { kind, seat: seatField(value, 'seat') };
    case 'cube-reply': {
      const answer = value.answer;
      if (answer !== 'take' && answer !== 'drop') refuse("'answer' must be 'take' or 'drop'.");
      return { kind, answer, seat: seatField(value, 'seat') };
    }
    case 'resign': {
      const points = value.points;
      if (points !== 1 && points !== 2 && points !== 3) refuse("'points' must be one of 1, 2, 3.");
      return { kind, points, seat: seatField(value, 'seat') };
    }
    case 'bye':
      return { kind, reason: text(value, 'reason', REASON_LIMIT) };
    default:
      return refuse(`Unknown message kind '${logText(kind, QUOTED_LIMIT)}'.`);
  }
}

/** One message as one line of compact JSON. */
export function framePeerMessage(message: PeerMessage): string {
  const line = JSON.stringify(message);
  if (line.includes('\n')) throw new PeerProtocolError('A framed message must not contain a newline.');
  return line;
}

/** One received line back into a validated message. */
export function unframePeerMessage(line: string): PeerMessage {
  let value: unknown;
  try {
    value = JSON.parse(line);
  } catch (error) {
    refuse(`Not JSON: ${logText(error instanceof Error ? error.message : String(error), QUOTED_LIMIT * 3)}`);
  }
  return validatePeerMessage(value);
}
