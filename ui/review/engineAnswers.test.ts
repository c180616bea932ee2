// What a grading run keeps of what its engine says, through an engine of the test's own: an
// answer no position can have is a failed turn with its reason; an engine's error answer and a
// description that cannot be read are told in words; a run stopped during a grading again keeps,
// where it did not reach, the grading before, and so does the match saved and reopened through
// the real store.

import { type Answer, useFakeCore } from '../analysis/testing/fakeCore';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EngineInfo } from '../host/commands';
import { positionToIds } from '../game';
import { SMALL_MATCH_TEXT, smallMatch } from '../library/testing/fixtures';
import { useRealStore } from '../library/testing/realStore';
import { listMatches } from '../library';
import { ReviewSession } from './reviewSession.svelte';
import { rowDetails } from './reviewText';

const core = useFakeCore();
const store = useRealStore();

const ENGINES: EngineInfo[] = [{ id: 'g', name: 'GNU Backgammon' } as EngineInfo];

const TURNS = smallMatch().games.flatMap((game) => game.turns);
const playedAt = new Map(
  TURNS.map((turn) => {
    const { positionId, matchId } = positionToIds(turn.positionBefore);
    return [`${positionId}:${matchId}`, turn.notation];
  }),
);
/** The turns a checker-play grade is asked for: those with a play. */
const PLAYS = TURNS.filter((turn) => turn.notation !== '').length;

const DESCRIPTION = {
  engine: { family: 'gnubg', name: 'GNU Backgammon', version: '1.0.0' },
  conventions: { plyCounting: 'gnubg' },
  levels: [{ id: '2ply', kind: 'ply', plyDepth: 2 }],
};

/** An engine that ranks the played play second, `error` behind the best; `figures` replace any of its numbers. */
function engine(error: number, figures: Record<string, unknown> = {}): Answer {
  return (method, params) => {
    if (method === 'describe') return DESCRIPTION;
    if (method === 'evaluateCube') {
      return { NoDoubleEquity: 0.2, TakeEquity: 0.15, DropEquity: 1, RecommendedAction: 0, TooGoodToDouble: false, OurWinProb: 0.55, ...figures };
    }
    const played = playedAt.get(`${String(params?.positionId)}:${String(params?.matchId)}`) ?? '';
    return {
      Alternatives: [
        { Rank: 1, MoveNotation: '', Equity: 0.4, ErrorVsBest: 0, WinProb: 0.6 },
        { Rank: 2, MoveNotation: played, Equity: 0.4 - error, ErrorVsBest: error, WinProb: 0.5, ...figures },
      ],
    };
  };
}

beforeEach(() => {
  core().engines = structuredClone(ENGINES);
  core().answers.set('g', engine(0.03));
  core().otherCommands = (name, args) => store.call(name, args);
});

async function importedAndResolved(): Promise<ReviewSession> {
  const session = new ReviewSession();
  await session.resolveGraders(ENGINES);
  await session.importText(SMALL_MATCH_TEXT, 'small.mat');
  return session;
}

describe('answers no position can have', () => {
  it.each([
    ['an equity of 1e308', { Equity: 1e308 }, 'the engine gave Equity 1e+308, an equity no position can have'],
    ['a chance above 1', { WinProb: 1.2 }, 'the engine gave WinProb 1.2, and a chance lies between 0 and 1'],
    ['a chance below 0', { WinProb: -0.01 }, 'the engine gave WinProb -0.01, and a chance lies between 0 and 1'],
    ['a number that is no number', { ErrorVsBest: Number.NaN }, 'the engine gave ErrorVsBest NaN, an equity no position can have'],
    ['an infinite error', { ErrorVsBest: Number.POSITIVE_INFINITY }, 'the engine gave ErrorVsBest Infinity, an equity no position can have'],
  ])('%s fails the turn with the reason, counted with the failed turns', async (_, figures, reason) => {
    core().answers.set('g', engine(0.03, figures));
    const session = await importedAndResolved();
    await session.analyze(ENGINES);
    expect(session.analysisMessage).toBeNull();
    expect(session.ungraded.count).toBeGreaterThanOrEqual(PLAYS);
    expect(session.ungraded.failure).toBe(`GNU Backgammon 2-ply could not answer: ${reason}`);
    expect(session.alreadyGraded).toBe(false);
    // No figure of such an answer is kept: no ranked plays, no checker error.
    expect(session.evals.flat().every((grade) => grade?.moveRows.length === 0 && grade.moveError === null)).toBe(true);
  });

  it('a cube answer with a chance above 1 fails the cube part alone', async () => {
    core().answers.set('g', (method, params) =>
      method === 'evaluateCube' ? { NoDoubleEquity: 0.2, TakeEquity: 0.15, DropEquity: 1, OppWinProb: 3 } : engine(0.03)(method, params),
    );
    const session = await importedAndResolved();
    await session.analyze(ENGINES);
    expect(session.ungraded.failure).toBe('GNU Backgammon 2-ply could not answer: the engine gave OppWinProb 3, and a chance lies between 0 and 1');
    const grades = session.evals.flat();
    expect(grades.some((grade) => grade?.moveRows.length === 2 && grade.cube === null && grade.failure !== null)).toBe(true);
  });
});

describe('what an engine says, in words', () => {
  it("an engine's error answer is shown by its message, not as JSON", async () => {
    core().answers.set('g', (method) => {
      if (method === 'describe') return DESCRIPTION;
      throw 'engine error: {"message":"g: the engine stopped without answering"}';
    });
    const session = await importedAndResolved();
    await session.analyze(ENGINES);
    expect(session.ungraded.failure).toBe('GNU Backgammon 2-ply could not answer: engine error: g: the engine stopped without answering');
  });

  it('an engine whose description cannot be read leaves the reason beside "no engine available"', async () => {
    // What the core answers when the engine's reply to describe is not UTF-8.
    const unreadable = `engine error: ${JSON.stringify({ message: "g: unparseable frame: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\uFFFD' at line 1 column 31" })}`;
    core().answers.set('g', () => {
      throw unreadable;
    });
    const session = new ReviewSession();
    await session.resolveGraders(ENGINES);
    expect(session.graders).toBeNull();
    expect(session.graderError).toBe(
      'no engine available to evaluate with: engine "GNU Backgammon" could not be asked what it can do ' +
        `(engine error: g: unparseable frame: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '"\uFFFD' at line 1 column 31)`,
    );
  });
});

describe('a partial grading in the library', () => {
  it('is marked with the turns it left out, the same count the match shows reopened', async () => {
    const session = await importedAndResolved();
    let answered = 0;
    const answer = engine(0.03);
    core().answers.set('g', (method, params) => (method === 'describe' || ++answered <= 4 ? answer(method, params) : new Promise(() => {})));
    const run = session.analyze(ENGINES);
    await vi.waitFor(() => expect(answered).toBeGreaterThan(4));
    session.stopAnalysis();
    await run;
    await session.save();
    const left = session.ungraded.count;
    expect(left).toBeGreaterThan(0);

    const row = (await listMatches()).find((listed) => listed.id === session.matchId)!;
    expect(row.ungradedTurns).toBe(left);
    expect(rowDetails(row)).toContain(`GNU Backgammon (2-ply) · partial: ${left} turns not graded`);
    const reopened = new ReviewSession();
    await reopened.open(session.matchId!);
    expect(reopened.ungraded.count).toBe(left);

    // Graded whole, the row is no longer marked.
    core().answers.set('g', engine(0.03));
    await reopened.resolveGraders(ENGINES);
    await reopened.analyze(ENGINES);
    await reopened.save();
    const whole = (await listMatches()).find((listed) => listed.id === session.matchId)!;
    expect([whole.ungradedTurns, rowDetails(whole)]).toEqual([0, expect.not.stringContaining('partial') as string]);
  });
});

describe('a grading again, stopped', () => {
  it('keeps the earlier grade of every turn it did not reach, also saved and reopened', async () => {
    const session = await importedAndResolved();
    await session.analyze(ENGINES);
    await session.save();
    const whole = session.evals;
    expect(session.ungraded.count).toBe(0);

    // The second run's engine answers three requests with other figures, then nothing more.
    let answered = 0;
    const again = engine(0.05);
    core().answers.set('g', (method, params) => (++answered <= 3 ? again(method, params) : new Promise(() => {})));
    const run = session.analyze(ENGINES);
    await vi.waitFor(() => expect(answered).toBeGreaterThan(3));
    session.stopAnalysis();
    await run;

    const errors = (evals: typeof whole) => evals.flat().map((grade) => grade?.moveError ?? null);
    const kept = errors(session.evals);
    expect(kept).toContain(0.05);
    expect(kept.filter((error, index) => error !== errors(whole)[index]).every((error) => error === 0.05)).toBe(true);
    expect(session.ungraded.count).toBe(0);

    await session.save();
    const reopened = new ReviewSession();
    await reopened.resolveGraders(ENGINES);
    await reopened.open(session.matchId!);
    expect(errors(reopened.evals)).toEqual(kept);
    expect(reopened.ungraded.count).toBe(0);
    expect((await listMatches()).find((listed) => listed.id === session.matchId)?.ungradedTurns).toBe(0);
  });
});
