import fc from 'fast-check';
import { describe, expect, test } from 'vitest';
import { Side } from './board';
import { generatePlays, isLegalPlay, playResultKey } from './plays';
import { type PositionKind, randomPosition, seededRandom } from './testing/corpus';

type Pair = readonly [number, number];

/** A slot as the mover numbers its own points (25 its bar, 0 borne off). */
const own = (side: Side, slot: number) => (side === Side.Bottom || slot === 0 || slot === 25 ? slot : 25 - slot);

/** The rule itself: the play leaves the board of a generated play, or moves nothing when none can move. */
function legalByGenerator(points: Parameters<typeof generatePlays>[0], side: Side, die1: number, die2: number, pairs: readonly Pair[]): boolean {
  const key = playResultKey(points, side, pairs);
  if (key === null) return false;
  const plays = generatePlays(points, side, die1, die2);
  return plays.length === 0 ? key === playResultKey(points, side, []) : plays.some((play) => play.resultKey === key);
}

/**
 * Plays near the legal ones, where a quick test would go wrong: generated plays whole, cut
 * short, with one move nudged, with two moves of one checker joined, and pairs at random.
 */
function candidates(points: Parameters<typeof generatePlays>[0], side: Side, die1: number, die2: number, random: () => number): Pair[][] {
  const pick = (n: number) => Math.floor(random() * n);
  const plays = generatePlays(points, side, die1, die2).map((play) => play.moves.map((move) => [own(side, move.from), own(side, move.to)] as Pair));
  const out: Pair[][] = [[]];
  for (const play of plays.slice(0, 6)) {
    out.push(play, play.slice(0, -1), play.slice(1));
    const at = pick(play.length);
    const [from, to] = play[at]!;
    out.push(play.map((pair, k) => (k === at ? ([from, Math.max(0, to - 1)] as Pair) : pair)));
    out.push(play.map((pair, k) => (k === at ? ([Math.min(25, from + 1), to] as Pair) : pair)));
    const joined = play.findIndex((pair, k) => play.slice(k + 1).some((later) => later[0] === pair[1]));
    if (joined >= 0) {
      const next = play.findIndex((later, k) => k > joined && later[0] === play[joined]![1]);
      out.push([...play.filter((_, k) => k !== joined && k !== next), [play[joined]![0], play[next]![1]]]);
    }
  }
  for (let n = 0; n < 4; n++) {
    out.push(Array.from({ length: 1 + pick(4) }, () => {
      const from = 1 + pick(25);
      return [from, Math.max(0, from - 1 - pick(12))] as Pair;
    }));
  }
  return out;
}

describe('legal play test', () => {
  test('accepts and refuses exactly what the generated plays of the roll allow', () => {
    const kinds: PositionKind[] = ['contact', 'bar', 'bearoff'];
    fc.assert(
      fc.property(fc.integer(), fc.constantFrom(...kinds), fc.integer({ min: 1, max: 6 }), fc.integer({ min: 1, max: 6 }), (seed, kind, die1, die2) => {
        const random = seededRandom(seed);
        const { points, side } = randomPosition(random, kind);
        for (const pairs of candidates(points, side, die1, die2, random)) {
          expect(isLegalPlay(points, side, die1, die2, pairs), JSON.stringify({ points, side, die1, die2, pairs })).toBe(legalByGenerator(points, side, die1, die2, pairs));
        }
      }),
      { numRuns: 400 },
    );
  });
});
