import fc from 'fast-check';
import { describe, expect, test } from 'vitest';
import { type PeerMessage, PeerProtocolError, framePeerMessage, unframePeerMessage, validatePeerMessage } from './messages';

const seat = fc.constantFrom('one' as const, 'two' as const);
const nonce = fc.nat({ max: Number.MAX_SAFE_INTEGER });
const name = (limit: number) => fc.string({ minLength: 1, maxLength: limit });
const hex64 = fc.string({ unit: fc.constantFrom(...'0123456789abcdef'), minLength: 64, maxLength: 64 });
const matchId = fc.string({ unit: fc.constantFrom(...'ABCXYZabcxyz0189-'), minLength: 1, maxLength: 64 });
const move = fc.record({ from: fc.integer({ min: 0, max: 25 }), to: fc.integer({ min: 0, max: 25 }), die: fc.integer({ min: 1, max: 6 }) });

/** Every message the table allows, each field anywhere in its range. */
const messageArb: fc.Arbitrary<PeerMessage> = fc.oneof(
  fc.record({ kind: fc.constant('offer' as const), protocol: name(64), matchId, matchLength: fc.integer({ min: 0, max: 99 }), hostName: name(64), hostSeat: seat }),
  fc.record({ kind: fc.constant('accept' as const), protocol: name(64), matchId, guestName: name(64) }),
  fc.record({ kind: fc.constant('roll-commit' as const), nonce, seat, commitment: hex64 }),
  fc.record({ kind: fc.constant('roll-reveal' as const), nonce, seat, entropy: hex64 }),
  fc.record({ kind: fc.constant('play' as const), nonce, seat, moves: fc.array(move, { maxLength: 4 }) }),
  fc.record({ kind: fc.constant('double' as const), seat }),
  fc.record({ kind: fc.constant('cube-reply' as const), seat, answer: fc.constantFrom('take' as const, 'drop' as const) }),
  fc.record({ kind: fc.constant('resign' as const), seat, points: fc.constantFrom(1 as const, 2 as const, 3 as const) }),
  fc.record({ kind: fc.constant('bye' as const), reason: name(200) }),
);

/** A message with one field changed to any JSON value, or with keys added: what a faulty or hostile peer sends. */
const alteredArb = fc
  .tuple(messageArb, fc.string({ maxLength: 12 }), fc.jsonValue({ maxDepth: 3 }), fc.boolean())
  .map(([message, key, value, replace]) => {
    const fields: Record<string, unknown> = { ...message };
    const keys = Object.keys(fields);
    fields[replace ? keys[key.length % keys.length]! : key] = value;
    return fields;
  });

function refusedOrValid(read: () => PeerMessage): void {
  let message: PeerMessage;
  try {
    message = read();
  } catch (error) {
    expect(error).toBeInstanceOf(PeerProtocolError);
    return;
  }
  // What was accepted travels again unchanged.
  expect(unframePeerMessage(framePeerMessage(message))).toEqual(message);
}

describe('peer messages', () => {
  test('every message of the table reads back from its line', () => {
    fc.assert(
      fc.property(messageArb, (message) => {
        const line = framePeerMessage(message);
        expect(line).not.toContain('\n');
        expect(unframePeerMessage(line)).toEqual(message);
      }),
    );
  });

  test('an altered message is refused with a protocol error or read as a message of the table', () => {
    fc.assert(fc.property(alteredArb, (fields) => refusedOrValid(() => validatePeerMessage(fields))));
  });

  test('any line is refused with a protocol error or read as a message of the table', () => {
    const line = fc.oneof(fc.string(), fc.json({ maxDepth: 3 }), alteredArb.map((fields) => JSON.stringify(fields)));
    fc.assert(fc.property(line, (text) => refusedOrValid(() => unframePeerMessage(text))));
  });
});
