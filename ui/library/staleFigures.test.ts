// A match graded and saved by the version before takes and drops were graded against the
// doubler's analysis: the fixture is the document that version's own code wrote (its grading
// asked the cube of the taker's position after the double, and counted a cube decision on the
// opening roll). Read now, and with its figures worked out again, it shows what grading it now
// gives, and its list row agrees with the match reopened.

import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { matchTotalsOf } from '../analysis';
import { TurnAction } from '../game';
import { readMatchDocument } from './matchDocumentReader';
import { matchFigures } from './staleFigures';

const PREVIOUS = JSON.parse(readFileSync(new URL('../../tests/fixtures/store/previous_graded_match.json', import.meta.url), 'utf8')) as Record<string, unknown>;

describe('a match whose figures the previous version stored', () => {
  const read = readMatchDocument(PREVIOUS);
  const turns = read.review.games[0]!.turns;
  const grades = read.evals[0]!;

  it('reads back graded as it is graded now', () => {
    // The opening roll: no cube decision, though the previous version stored one.
    expect([grades[0]?.cube, grades[0]?.cubeError]).toEqual([null, null]);
    // The take answers Bottom's double (no double 0.455, take 0.363, pass 1): right, costing
    // nothing, where the previous version stored 0.5 from the taker's own position.
    expect(turns[5]!.action).toBe(TurnAction.Take);
    expect([grades[5]?.cube?.NoDoubleEquity, grades[5]?.cube?.TakeEquity, grades[5]?.cubeError]).toEqual([0.455, 0.363, 0]);
    // The drop answers Top's redouble (take 0.085): it gives up 1 - 0.085, not the stored 0.4.
    expect(turns[8]!.action).toBe(TurnAction.Drop);
    expect([grades[8]?.cube?.NoDoubleEquity, grades[8]?.cubeError]).toEqual([0.217, 0.915]);
  });

  it('has its figures worked out again so that the list row shows what the match shows reopened', () => {
    const reopened = matchTotalsOf(read.review.games, read.evals, read.review.matchLength);
    // As stored, the list row's ratings were not those: the opening's cube decision counted.
    expect(read.stats.bottom.pr).not.toBeCloseTo(reopened.bottom.pr!, 3);

    const figures = matchFigures(read)!;
    expect(figures).toMatchObject({ engine: 1, games: [1] });
    const turnRow = (turnNo: number) => figures.turnEvals.find((row) => row.turn_no === turnNo);
    expect([turnRow(0), turnRow(5)?.cube_error_millipoints, turnRow(8)?.cube_error_millipoints]).toEqual([undefined, 0, 915]);

    // What the store holds once the figures are written in place: their rows, evaluated when they were.
    const evaluated = (rows: unknown) => (rows as { evaluated_utc: string }[])[0]!.evaluated_utc;
    const written = {
      ...PREVIOUS,
      turnEvals: figures.turnEvals,
      gameEvals: figures.gameEvals.map((row) => ({ ...row, evaluated_utc: evaluated(PREVIOUS.gameEvals) })),
      matchEvals: figures.matchEvals.map((row) => ({ ...row, evaluated_utc: evaluated(PREVIOUS.matchEvals) })),
    };
    const after = readMatchDocument(JSON.parse(JSON.stringify(written)));
    for (const side of ['bottom', 'top'] as const) {
      const { pr, prChequer, prCube, blunders, errors } = reopened[side];
      expect(after.stats[side]).toMatchObject({ pr, prChequer, prCube, blunders, errors });
      expect(figures.matchEvals.find((row) => row.is_top_player === (side === 'top'))?.pr_overall).toBe(pr);
    }
    expect(matchTotalsOf(after.review.games, after.evals, after.review.matchLength)).toEqual(reopened);
  });

  it('keeps its stored figures when some of its games cannot be read', () => {
    expect(matchFigures({ ...read, refused: [{ gameNumber: 2, turn: 3, message: 'a move from an empty point' }] })).toBeNull();
  });
});
