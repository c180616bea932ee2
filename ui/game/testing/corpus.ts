// Seeded random positions for the differential tests against GNU Backgammon and for the
// benchmark: contact positions, positions with checkers on the bar and bear-offs.

import { type BoardSlots, type PositionRecord, type Slot, CubeOwner, Side, Turn, emptyBoard, otherSide, ownPointSlot } from '../board';

/**
 * The time-out of a test that walks a whole corpus: a few seconds on an idle machine, several
 * times that on a loaded one, far above vitest's default of 5 s either way.
 */
export const CORPUS_TEST_TIMEOUT_MS = 120_000;

export type Random = () => number;

/** A small fast generator, so a seed always gives the same corpus. */
export function seededRandom(seed: number): Random {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function below(random: Random, limit: number): number {
  return Math.floor(random() * limit);
}

export const ALL_ROLLS: readonly (readonly [number, number])[] = (() => {
  const rolls: [number, number][] = [];
  for (let high = 1; high <= 6; high++) for (let low = 1; low <= high; low++) rolls.push([high, low]);
  return rolls;
})();

export type PositionKind = 'contact' | 'bar' | 'bearoff';

export interface CorpusPosition {
  kind: PositionKind;
  side: Side;
  points: BoardSlots;
}

/**
 * Places a side's checkers one at a time on its own points lo..hi (and on its bar with the given
 * chance per checker), never on a point the other side holds.
 */
function place(
  board: Slot[],
  random: Random,
  side: Side,
  checkers: number,
  lowest: number,
  highest: number,
  barChance: number,
): void {
  const bar = side === Side.Bottom ? 25 : 0;
  for (let k = 0; k < checkers; k++) {
    if (random() < barChance) {
      board[bar] = { owner: side, count: (board[bar]?.count ?? 0) + 1 };
      continue;
    }
    for (let tries = 0; ; tries++) {
      // A range the other side fills completely widens to the whole board.
      const [low, high] = tries < 64 ? [lowest, highest] : [1, 24];
      const slot = ownPointSlot(side, low + below(random, high - low + 1));
      const held = board[slot]!;
      if (held.owner === otherSide(side)) continue;
      board[slot] = { owner: side, count: held.count + 1 };
      break;
    }
  }
}

export function randomPosition(random: Random, kind: PositionKind): CorpusPosition {
  const side = random() < 0.5 ? Side.Bottom : Side.Top;
  const opponent = otherSide(side);
  const board = emptyBoard().slice();
  if (kind === 'bearoff') {
    place(board, random, side, 1 + below(random, 15), 1, 1 + below(random, 6), 0);
    place(board, random, opponent, 1 + below(random, 15), 1, 24, random() < 0.3 ? 0.1 : 0);
  } else {
    const checkers = 15 - below(random, 4);
    if (kind === 'bar') {
      board[side === Side.Bottom ? 25 : 0] = { owner: side, count: 1 };
      place(board, random, side, checkers - 1, 1, 24, 0.2);
    } else {
      place(board, random, side, checkers, 1, 24, 0);
    }
    // Opponents are often strong in their home board, so that entering can fail.
    const opponentHome = kind === 'bar' && random() < 0.5;
    place(board, random, opponent, 15 - below(random, 4), 1, opponentHome ? 8 : 24, random() < 0.2 ? 0.1 : 0);
  }
  return { kind, side, points: board };
}

export function randomCorpus(seed: number, count: number): CorpusPosition[] {
  const random = seededRandom(seed);
  const kinds: PositionKind[] = ['contact', 'contact', 'bar', 'bearoff'];
  return Array.from({ length: count }, (_, index) => randomPosition(random, kinds[index % kinds.length]!));
}

/**
 * Positions where a roll often plays one die only: a few checkers of the side on roll, behind or
 * among the other side's made points, so that a checker moving one die is often stopped from
 * moving the other.
 */
export function blockedCorpus(seed: number, count: number): CorpusPosition[] {
  const random = seededRandom(seed);
  return Array.from({ length: count }, () => {
    const side = random() < 0.5 ? Side.Bottom : Side.Top;
    const opponent = otherSide(side);
    const board = emptyBoard().slice();
    // Outside the home board, so that bearing off never plays the die the point blocks.
    place(board, random, side, 1 + below(random, 3), 7, 24, 0.15);
    let left = 15;
    for (let made = 0; made < 7; made++) {
      const slot = ownPointSlot(side, 1 + below(random, 23));
      if (board[slot]!.count > 0) continue;
      board[slot] = { owner: opponent, count: 2 };
      left -= 2;
    }
    // The rest of the other side's checkers wait on its own bar: they block nothing.
    board[opponent === Side.Bottom ? 25 : 0] = { owner: opponent, count: left };
    return { kind: 'contact', side, points: board };
  });
}

/** Random match states with a board, in the range the match ID can hold. */
export function randomRecord(random: Random, points: BoardSlots): PositionRecord {
  const turn = random() < 0.5 ? Turn.Bottom : Turn.Top;
  // gnubg plays matches of up to 64 points.
  const matchLength = random() < 0.3 ? 0 : 1 + below(random, random() < 0.2 ? 63 : 25);
  // gnubg's cube information carries no score for a money game.
  const score = () => (matchLength === 0 ? 0 : below(random, matchLength));
  const bottomScore = score();
  const topScore = score();
  const oneShort = matchLength > 0 && (matchLength - bottomScore === 1 || matchLength - topScore === 1);
  // gnubg's match equities cover cubes up to about the match length; money cubes go to 2^15.
  const cubeValue = 2 ** below(random, matchLength === 0 ? (random() < 0.2 ? 16 : 7) : 1 + Math.ceil(Math.log2(matchLength + 1)));
  const cubeOwner = cubeValue === 1 ? CubeOwner.Center : random() < 0.5 ? CubeOwner.Bottom : CubeOwner.Top;
  const doubleOffered = random() < 0.2;
  const rolled = !doubleOffered && random() < 0.6;
  // gnubg writes the higher die first.
  const die1 = rolled ? 1 + below(random, 6) : 0;
  const die2 = rolled ? 1 + below(random, die1) : 0;
  return {
    points,
    dice: { die1, die2, needsToRoll: !rolled, movesCompleted: false, isDoubleOffered: doubleOffered },
    turn,
    cubeValue,
    cubeOwner,
    topScore,
    bottomScore,
    matchLength,
    crawford: oneShort && random() < 0.5,
  };
}
