import { describe, expect, test } from 'vitest';
import { type BoardSlots, Side, startPosition } from './board';
import { boardKey, continuesLegalPlay, legalNextSteps, legalStepSequences } from './legalSteps';
import type { EntryStep } from './notation';
import { generatePlays } from './plays';
import { applyStep, checkStep } from './rules';
import { boardOf } from './testing/boards';
import { ALL_ROLLS, CORPUS_TEST_TIMEOUT_MS, randomCorpus } from './testing/corpus';
import { stepsResultKey } from './testing/plays';

const named = (steps: EntryStep[]) => steps.map((step) => `${step.from}>${step.to}:${step.die}`);

function played(points: BoardSlots, side: Side, steps: EntryStep[]): BoardSlots {
  return steps.reduce((board, step) => applyStep(board, step.from, step.die, side, false, true).points, points);
}

describe('entry oracle', () => {
  test('3-1 from the start: every first step, both dice usable', () => {
    const { points } = startPosition();
    const next = legalNextSteps(points, Side.Bottom, 3, 1, points, 0);
    expect(named(next.moves).sort()).toEqual(['13>10:3', '24>21:3', '24>23:1', '6>3:3', '6>5:1', '8>5:3', '8>7:1'].sort());
    expect(next.dice).toEqual([3, 1]);
    expect(legalStepSequences(points, Side.Bottom, 3, 1).every((sequence) => sequence.length === 2)).toBe(true);
  });

  test('a first step that leaves the other die unplayable is not offered', () => {
    // 2/1 would be legal on its own, but then the 6 has nowhere to go; 10/9 lets 9/3 follow.
    const start = boardOf({ 10: 1, 2: 1 }, { 4: 2, 20: 13 });
    const first = legalNextSteps(start, Side.Bottom, 6, 1, start, 0);
    expect(named(first.moves)).toEqual(['10>9:1']);
    expect(first.dice).toEqual([6, 1]);
    const after = played(start, Side.Bottom, first.moves);
    expect(named(legalNextSteps(start, Side.Bottom, 6, 1, after, 1).moves)).toEqual(['9>3:6']);
    const astray = played(start, Side.Bottom, [{ from: 2, to: 1, die: 1, isBearOff: false }]);
    expect(legalNextSteps(start, Side.Bottom, 6, 1, astray, 1)).toEqual({ moves: [], dice: [] });
  });

  test('with a checker on the bar another checker may move first while the bar can still enter', () => {
    const open = boardOf({ 25: 1, 13: 2 }, { 1: 2 });
    expect(named(legalNextSteps(open, Side.Bottom, 6, 3, open, 0).moves)).toContain('13>7:6');
    // The 3 cannot enter, so the 6 must: 13/10 may come first, 13/7 may not.
    const blocked = boardOf({ 25: 1, 13: 2 }, { 22: 2 });
    const next = named(legalNextSteps(blocked, Side.Bottom, 6, 3, blocked, 0).moves);
    expect(next.sort()).toEqual(['13>10:3', '25>19:6']);
  });

  test('bear-offs end at 0 and the order of a double does not matter', () => {
    const start = boardOf({ 6: 2, 5: 2 }, { 20: 3 });
    const sequences = legalStepSequences(start, Side.Bottom, 6, 6);
    expect(sequences.length).toBeGreaterThan(0);
    for (const sequence of sequences) {
      expect(sequence).toHaveLength(4);
      expect(sequence.every((step) => step.isBearOff && step.to === 0)).toBe(true);
    }
    const top = boardOf({ 20: 3 }, { 19: 1 });
    expect(legalStepSequences(top, Side.Top, 6, 6)).toEqual([[{ from: 19, to: 0, die: 6, isBearOff: true }]]);
  });

  test('no dice, no steps', () => {
    const { points } = startPosition();
    expect(legalStepSequences(points, Side.Bottom, 0, 0)).toEqual([]);
    expect(legalNextSteps(points, Side.Bottom, 0, 3, points, 0)).toEqual({ moves: [], dice: [] });
  });

  test('the step sequences end exactly on the positions of the generated plays', () => {
    for (const { points, side } of randomCorpus(99, 60)) {
      for (const [d1, d2] of ALL_ROLLS) {
        const generated = new Set(generatePlays(points, side, d1, d2).map((play) => play.resultKey));
        const reached = new Set(legalStepSequences(points, side, d1, d2).map((sequence) => stepsResultKey(points, side, sequence)));
        expect(reached, `${boardKey(points, side)} ${d1}-${d2}`).toEqual(generated);
      }
    }
  }, CORPUS_TEST_TIMEOUT_MS);

  test('one walk for a chain of steps answers as the steps one by one', () => {
    for (const { points, side } of randomCorpus(31, 40)) {
      for (const die of [1, 2, 3, 4, 5, 6]) {
        for (let source = 0; source < 26; source++) {
          if (points[source]?.owner !== side) continue;
          // One checker as far as plain steps take it, checked after each step both ways.
          let board = points;
          let from = source;
          const chain: { from: number; die: number }[] = [];
          let stepwise = true;
          while (chain.length < 4 && checkStep(board, from, die, side).canMove) {
            const next = legalNextSteps(points, side, die, die, board, chain.length);
            stepwise &&= next.moves.some((step) => step.from === from && step.die === die);
            chain.push({ from, die });
            expect(continuesLegalPlay(points, side, die, die, points, 0, chain), `${boardKey(points, side)} ${die} ${source}`).toBe(stepwise);
            const made = applyStep(board, from, die, side);
            board = made.points;
            from = made.destination;
            if (made.isBearOff) break;
          }
        }
      }
    }
    const { points } = startPosition();
    expect(continuesLegalPlay(points, Side.Bottom, 6, 1, points, 0, [{ from: 13, die: 6 }, { from: 7, die: 1 }])).toBe(true);
    expect(continuesLegalPlay(points, Side.Bottom, 6, 1, points, 0, [])).toBe(false);
  }, CORPUS_TEST_TIMEOUT_MS);
});
