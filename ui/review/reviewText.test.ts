import { describe, expect, it } from 'vitest';
import type { Grader } from '../analysis/engine/graders';
import type { MatchListRow } from '../library';
import { gradeButtonText, gradingStatus, libraryHeading, rowDetails } from './reviewText';

const row = (fields: Partial<MatchListRow> = {}): MatchListRow => ({
  id: 'a', savedAt: '2026-12-15T10:00:00Z', player1: 'Ann', player2: 'Bob', matchLength: 5, games: 3, engineLabel: '',
  prBottom: null, prTop: null, scoreBottom: 5, scoreTop: 2, finished: true, ungradedTurns: 0, earlierGrading: false, source: 'imported', ...fields,
});
const grader = (engineId: string, level: string, name: string): Grader =>
  ({ engineId, engineName: engineId, family: 'gnubg', level, levelLabel: level, name, canonicalDepth: 2, plyDepth: 2, evaluationEngineId: 1 });

describe('review texts', () => {
  const graded = { engineLabel: 'GNU Backgammon (2-ply)', prBottom: 4.2, prTop: 6.1 };
  it.each([
    [[row()], 0, false, 'Matches 1'],
    [[row(graded), row()], 1, false, 'Matches 2 · 1 analysed · 1 still in progress — finish it under Play to review'],
    [[], 3, false, 'Matches 0 · 3 still in progress — finish them under Play to review'],
    // A grading stopped part way is not counted as analysed.
    [[row({ ...graded, ungradedTurns: 441 })], 0, false, 'Matches 1 · 1 partly analysed'],
    // An earlier version's grading whose figures were kept is.
    [[row({ ...graded, ungradedTurns: 268, earlierGrading: true }), row({ ...graded, ungradedTurns: 3 })], 0, true, 'Matches 2+ · 1 analysed · 1 partly analysed'],
  ])('the library heading of %j with %i in play (more: %s)', (rows, inPlay, more, text) => {
    expect(libraryHeading(rows, inPlay, more)).toBe(text);
  });

  it.each([
    [row(), '5–2 · to 5 · 3 games · not analysed'],
    [row({ matchLength: 0, games: 1, ...graded }), '5–2 · money · 1 game · GNU Backgammon (2-ply)'],
    [row({ ...graded, ungradedTurns: 252 }), '5–2 · to 5 · 3 games · GNU Backgammon (2-ply) · partial: 252 turns not graded'],
    [row({ ...graded, ungradedTurns: 268, earlierGrading: true }), '5–2 · to 5 · 3 games · GNU Backgammon (2-ply) · graded by an earlier version · Re-analyze to count its decisions'],
    [row({ ...graded, earlierGrading: true }), '5–2 · to 5 · 3 games · GNU Backgammon (2-ply) · graded by an earlier version'],
    [row({ finished: false, scoreBottom: 2 }), '2–2 · to 5 · 3 games · unfinished: the file ends in game 3 · not analysed'],
    [row({ finished: false, scoreBottom: 2, source: 'transcribed', games: 1 }), '2–2 · to 5 · 1 game · unfinished: entered up to game 1 · not analysed'],
  ])('a row tells score, length, games, whether it ends, and its grading: %#', (listed, text) => {
    expect(rowDetails(listed)).toBe(text);
  });

  it('the grading button and the status line follow the state', () => {
    expect([gradeButtonText(true, 3, 40, false), gradeButtonText(false, 0, 0, true), gradeButtonText(false, 0, 0, false)]).toEqual([
      'Analyzing 3/40…', 'Re-analyze', 'Analyze match',
    ]);
    const move = grader('one', 'l2', 'One 2-ply');
    expect(gradingStatus(0, null, null, false)).toBe('No engines configured to analyze with.');
    expect(gradingStatus(1, null, 'cannot grade with X: gone', false)).toBe('cannot grade with X: gone');
    expect(gradingStatus(1, null, null, false)).toBe('Resolving the grading engine…');
    expect(gradingStatus(1, { move, cube: grader('one', 'c0', 'One cube') }, null, false)).toBe('Cube decisions at c0');
    expect(gradingStatus(2, { move, cube: grader('two', 'c', 'Two cube') }, null, false)).toBe('Cube decisions by Two cube');
    expect(gradingStatus(1, { move, cube: move }, null, false)).toBeNull();
  });
});
