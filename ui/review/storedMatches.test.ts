// Stored matches open as they were stored, through the real store: a match's grades are its
// own, though ranked plays and cube answers are kept by position for every match that reaches
// it; a damaged stored play is refused at its own turn, and nothing of it is deleted; and what
// an earlier version stored in a file's own shorthand still opens, after an upgrade.

// First: it sets up the fake core before the modules that reach the core are loaded.
import { ENGINES, useGradingBot } from './testing/gradingBot';
import { describe, expect, it } from 'vitest';
import { type MatchReview, Side, replayMatchText } from '../game';
import { type MatchDocument, MatchSource, buildMatchDocument, listMatches, parseMatchText } from '../library';
import { SMALL_MATCH_TEXT, gradesFor, smallMatch } from '../library/testing/fixtures';
import { ReviewSession } from './reviewSession.svelte';

const store = useGradingBot();

async function gradingSession(): Promise<ReviewSession> {
  const session = new ReviewSession();
  await session.loadBots(ENGINES);
  await session.resolveGraders(ENGINES);
  return session;
}

async function opened(id: string): Promise<ReviewSession> {
  const session = await gradingSession();
  await session.open(id);
  return session;
}

/** What the Review screen says of a match's grading: per turn, its ranked plays' notations and its errors. */
function grading(session: ReviewSession) {
  return {
    grades: session.evals.map((grades) => grades.map((grade) => (grade ? { plays: grade.moveRows.map((row) => row.notation), move: grade.moveError, cube: grade.cubeError } : null))),
    graded: session.graded,
    alreadyGraded: session.alreadyGraded,
    ungraded: session.ungraded.count,
    pr: (['bottom', 'top'] as const).map((side) => session.totals.match?.[side].pr ?? null),
  };
}

const ungradedMatch = (review: MatchReview) => ({
  grades: review.games.map((game) => game.turns.map(() => null)),
  graded: false,
  alreadyGraded: false,
  ungraded: 0,
  pr: [null, null],
});

describe('a match imported twice, one copy graded', () => {
  it('opens the other copy as never graded, and a copy graded in part with only the turns it graded', async () => {
    const graded = await gradingSession();
    await graded.importText(SMALL_MATCH_TEXT, 'small.mat');
    await graded.analyze(ENGINES);
    await graded.save();
    expect(graded.storeMessage).toBeNull();
    const gradedShown = grading(graded);
    expect(gradedShown.alreadyGraded).toBe(true);

    const copy = await gradingSession();
    await copy.importText(SMALL_MATCH_TEXT, 'small.mat');
    const copyId = copy.matchId!;
    expect(grading(await opened(copyId))).toEqual(ungradedMatch(copy.review!));
    const row = (await listMatches()).find((listed) => listed.id === copyId)!;
    expect([row.engineLabel, row.prBottom, row.prTop]).toEqual(['', null, null]);

    // The copy graded in its first game only (a run stopped there) and saved: its second game,
    // which reaches the graded copy's positions, stays ungraded.
    copy.grading!.evals = [graded.evals[0]!, copy.review!.games[1]!.turns.map(() => null)];
    await copy.save();
    const partSession = await opened(copyId);
    const part = grading(partSession);
    expect(part.grades[0]).toEqual(gradedShown.grades[0]);
    expect(part.grades[1]).toEqual(copy.review!.games[1]!.turns.map(() => null));
    // Its row counts the turns left ungraded as reopening it does.
    expect(part.ungraded).toBeGreaterThan(0);
    expect((await listMatches()).find((listed) => listed.id === copyId)!.ungradedTurns).toBe(part.ungraded);
    // The graded copy is as it was.
    expect(grading(await opened(graded.matchId!))).toEqual(gradedShown);
  });
});

describe('a damaged stored play', () => {
  const review = smallMatch();
  type Move = MatchDocument['turnMoves'][number];
  // Turns counted from 1 in each game: game 1 is 53 8/3 6/3, 64 24/18 13/9, 61 13/7* 8/7, ...;
  // game 2's last turn is Ann's 61 13/7 8/7.
  const at = (game: number, turn: number, move: number) => (row: Move) => row.game_id === game && row.turn_no === turn - 1 && row.move_no === move;
  const cases: { name: string; damage: (moves: Move[]) => Move[]; game: number; refusal: string }[] = [
    {
      name: 'a wrong distance',
      damage: (moves) => moves.map((row) => (at(1, 1, 0)(row) ? { ...row, to_point: 2 } : row)),
      game: 1,
      refusal: 'at turn 1, 8/2 6/3 is not a legal play of 5-3',
    },
    {
      name: 'a wrong distance of the top player',
      damage: (moves) => moves.map((row) => (at(1, 2, 1)(row) ? { ...row, to_point: 8 } : row)),
      game: 1,
      refusal: 'at turn 2, 24/18 13/8 is not a legal play of 6-4',
    },
    {
      name: 'a move deleted',
      damage: (moves) => moves.filter((row) => !at(1, 1, 1)(row)),
      game: 1,
      refusal: 'at turn 1, 8/3 is not a legal play of 5-3',
    },
    {
      name: '13/off in the opening',
      damage: (moves) => moves.map((row) => (at(1, 1, 0)(row) ? { ...row, from_point: 13, to_point: 0, is_bear_off: true } : row)),
      game: 1,
      refusal: 'at turn 1, 13/off 6/3 is not a legal play of 5-3',
    },
    {
      name: 'a 2 played for the 1',
      damage: (moves) => moves.map((row) => (at(1, 3, 1)(row) ? { ...row, to_point: 6 } : row)),
      game: 1,
      refusal: 'at turn 3, 13/7 8/6 is not a legal play of 6-1',
    },
    {
      name: 'a damaged last play',
      damage: (moves) => moves.map((row) => (at(2, 2, 0)(row) ? { ...row, to_point: 6 } : row)),
      game: 2,
      refusal: 'at turn 2, 13/6 8/7 is not a legal play of 6-1',
    },
    {
      name: 'a last play that lost its moves',
      damage: (moves) => moves.filter((row) => !(row.game_id === 2 && row.turn_no === 1)),
      game: 2,
      refusal: 'at turn 2, 6-1 can be played, but the turn moves nothing',
    },
  ];

  it.each(cases)('is refused at its own turn, and nothing is deleted: $name', async ({ damage, game, refusal }) => {
    const id = crypto.randomUUID();
    const doc = buildMatchDocument({ id, review, evals: [], source: MatchSource.Imported, endedUtc: '2026-12-17T09:00:00.000Z' });
    doc.turnMoves = damage(doc.turnMoves);
    await store.call('save_match', { doc });
    const stored = JSON.stringify(await store.call('load_match', { id }));

    const session = await opened(id);
    const message = `Game ${game} could not be replayed: ${refusal}.`;
    expect(session.openMessage).toBe(message);
    expect(session.review!.games.map((shown) => shown.gameNumber)).toEqual([game === 1 ? 2 : 1]);
    await session.save();
    expect(session.storeMessage).toContain('Not saved');
    expect(JSON.stringify(await store.call('load_match', { id }))).toBe(stored);
  });
});

describe('what the previous version stored in a file\'s own shorthand, after an upgrade', () => {
  // Bob's 4-4 written as the file wrote it, 9/5(2): nothing of his stands on his 9, and the
  // checkers it means are on his 13.
  const text = [
    ' 3 point match',
    '',
    ' Game 1',
    ' Ann : 0                        Bob : 0',
    '  1) 53: 8/3 6/3                 44: 13/5(2)',
    '  2) 61: 13/7 8/7',
    '      Wins 1 point',
    '',
  ].join('\n');
  const SHORTHAND_ID = '6a1f0c2e-3b4d-4e5f-8a6b-7c8d9e0f1a2b';
  const UNREADABLE_ID = '6a1f0c2e-3b4d-4e5f-8a6b-7c8d9e0f1a2c';

  /** The rows that version wrote of the match and its grading: the play and its moves as the file named them. */
  function previousDocument(id: string, written: string): MatchDocument {
    const review = replayMatchText(parseMatchText(text)).review;
    expect(review.games[0]!.turns[1]!.notation).toBe('13/5(2)');
    const evals = gradesFor(review, 1, 1);
    review.games[0]!.turns[1]!.notation = written;
    return buildMatchDocument({ id, review, evals, source: MatchSource.Imported, endedUtc: '2026-12-15T17:00:00.000Z' });
  }

  it('reads the play as the legal play it makes, graded as stored; a match whose every game is refused says why', async () => {
    const shorthand = previousDocument(SHORTHAND_ID, '9/5(2)');
    expect(shorthand.turnMoves.filter((row) => row.turn_no === 1).map((row) => [row.from_point, row.to_point])).toEqual([[9, 5], [9, 5]]);
    // That version could keep a turn's ranked plays without an error for it.
    shorthand.turnEvals = shorthand.turnEvals.filter((row) => row.turn_no !== 1);
    await store.call('save_match', { doc: shorthand });
    await store.call('save_match', { doc: previousDocument(UNREADABLE_ID, '9/5(4)') });
    await store.openAsUpgraded();

    const session = await opened(SHORTHAND_ID);
    expect(session.openMessage).toBeNull();
    const turn = session.review!.games[0]!.turns[1]!;
    expect(turn.notation).toBe('13/5(2)');
    expect([turn.positionAfter.points[12], turn.positionAfter.points[20]]).toEqual([
      { owner: Side.Top, count: 3 },
      { owner: Side.Top, count: 2 },
    ]);
    const grade = session.evals[0]![1]!;
    expect(grade.moveRows.map((row) => [row.notation, row.isPlayed])).toEqual([
      ['13/5(2)', true],
      ['24/20 13/12', false],
    ]);
    expect(grade.moveError).toBeNull();
    expect(session.evals[0]![0]!.moveError).toBe(0.023);

    const unreadable = await opened(UNREADABLE_ID);
    expect(unreadable.review!.games).toEqual([]);
    expect(unreadable.openMessage).toBe('Game 1 could not be replayed: at turn 2, 9/5(4) is not a legal play of 4-4.');
  });
});
