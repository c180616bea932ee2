// What the game benchmarks share: the slow positions and the timing of single calls.

import { type BoardSlots, Side, emptyBoard, generatePlays } from '../../ui/game/index';
import type { CorpusPosition } from '../../ui/game/testing/corpus';

/** Bottom with one checker on each of its points 1 to 15, Top stacked out of the way. */
export function spreadPosition(): BoardSlots {
  const board = emptyBoard().slice();
  for (let slot = 1; slot <= 15; slot++) board[slot] = { owner: Side.Bottom, count: 1 };
  board[20] = { owner: Side.Top, count: 8 };
  board[22] = { owner: Side.Top, count: 7 };
  return board;
}

/** The corpus's doubles roll with the most plays. */
export function worstDoubles(corpus: readonly CorpusPosition[]): { position: CorpusPosition; die: number; plays: number } {
  let worst = { position: corpus[0]!, die: 1, plays: -1 };
  for (const position of corpus) {
    for (let die = 1; die <= 6; die++) {
      const plays = generatePlays(position.points, position.side, die, die).length;
      if (plays > worst.plays) worst = { position, die, plays };
    }
  }
  return worst;
}

export interface CallTimes {
  mean: number;
  median: number;
  min: number;
  max: number;
}

/** Milliseconds of one call over `repeats` calls after a warm-up; `between` runs untimed before each. */
export function timeCall(call: () => unknown, repeats: number, between: () => void = () => {}): CallTimes {
  between();
  call();
  const times: number[] = [];
  for (let k = 0; k < repeats; k++) {
    between();
    const one = performance.now();
    call();
    times.push(performance.now() - one);
  }
  times.sort((a, b) => a - b);
  return {
    mean: times.reduce((sum, took) => sum + took, 0) / repeats,
    median: times[Math.floor(repeats / 2)]!,
    min: times[0]!,
    max: times[repeats - 1]!,
  };
}
