import { describe, expect, it } from 'vitest';
import type { Grader } from '../analysis/engine/graders';
import type { MatchListRow } from '../library';
import { gradeButtonText, gradingStatus, libraryHeading, rowDetails } from './reviewText';

const row = (fields: Partial<MatchListRow> = {}): MatchListRow => ({
  id: 'a', savedAt: '2026-12-15T10:00:00Z', player1: 'Ann', player2: 'Bob', matchLength: 5, games: 3, engineLabel: '',
  prBottom: null, prTop: null, scoreBottom: 5, scoreTop: 2, finished: true, ungradedTurns: 0, source: 'imported', ...fields,
});
const grader = (engineId: string, level: string, name: string): Grader =>
  ({ engineId, engineName: engineId, family: 'gnubg', level, levelLabel: level, name, canonicalDepth: 2, evaluationEngineId: 1 });

describe('review texts', () => {
  it.each([
    [[row()], 0, 'Finished matches 1'],
    [[row({ prBottom: 4.2 }), row()], 1, 'Finished matches 2 · 1 analysed · 1 still in progress — finish it under Play to review'],
    [[], 3, 'Finished matches 0 · 3 still in progress — finish them under Play to review'],
  ])('the library heading of %j with %i unfinished', (rows, unfinished, text) => {
    expect(libraryHeading(rows, unfinished)).toBe(text);
  });

  it('a row tells score, length, games and grader', () => {
    expect(rowDetails(row())).toBe('5–2 · to 5 · 3 games · not analysed');
    expect(rowDetails(row({ matchLength: 0, games: 1, engineLabel: 'GNU Backgammon (2-ply)' }))).toBe('5–2 · money · 1 game · GNU Backgammon (2-ply)');
    expect(rowDetails(row({ engineLabel: 'GNU Backgammon (2-ply)', ungradedTurns: 252 }))).toBe('5–2 · to 5 · 3 games · GNU Backgammon (2-ply) · partial: 252 turns not graded');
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
