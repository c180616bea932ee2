// @vitest-environment happy-dom
// The rules of a grading run, over a scripted engine and fake timers: started, left and
// returned to, stopped (with the same grader, with another), saved, discarded, a run that fails
// turns and one that fails whole. The session is made inside an effect root that is destroyed
// as the screen that made it would be, so its figures must follow its grades on their own.
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Grader } from '../analysis/engine/graders';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import { matchTotalsOf } from '../analysis/figures/perspective';
import type { StoredDiceRecord } from '../game';
import { type ReadMatch, type SaveMatchInput, buildMatchDocument, readMatchDocument } from '../library';
import { FINISHED_MATCH_TEXT, gradeFor } from '../library/testing/fixtures';
import { ANALYSIS_STOPPED, earlierGradingKept } from './matchGrading.svelte';
import { KeptGradings } from './keptGradings.svelte';
import { ReviewSession, type ReviewServices } from './reviewSession.svelte';
import { ungradedText } from './reviewText';

const ENGINES = [{ id: 'one', name: 'One' }] as unknown as Parameters<ReviewSession['analyze']>[0];
const NOW = new Date('2026-12-15T10:00:00.000Z');
/** How long the scripted engine takes over each turn. */
const TURN_MS = 100;

const grader = (name: string, level: string, evaluationEngineId: number): Grader => ({
  engineId: 'one', engineName: 'GNU Backgammon', family: 'gnubg', level, levelLabel: level, name, canonicalDepth: 2, plyDepth: 2, evaluationEngineId,
});
const TWO_PLY = grader('GNU Backgammon 2-ply', '2', 1);
const ZERO_PLY = grader('GNU Backgammon 0-ply', '0', 7);

/**
 * An engine that grades the turns in order, one per TURN_MS, with the error `errorOf` gives
 * (null: the engine fails on that turn); it claims no turn once told to stop.
 */
function scriptedEngine(errorOf: (game: number, turn: number, grader: Grader) => number | null = (_g, _t, g) => (g === TWO_PLY ? 0.02 : 0.05)) {
  const gradeGames: ReviewServices['gradeGames'] = async (games, _engines, onProgress, graders, stopped) => {
    const results = games.map((turns) => turns.map((): TurnGrade | null => null));
    for (const [game, turns] of games.entries()) {
      for (const [index, turn] of turns.entries()) {
        await new Promise((done) => setTimeout(done, TURN_MS));
        if (stopped()) return results;
        const error = errorOf(game, index, graders.move);
        const grade = { ...gradeFor(turn, graders.move.evaluationEngineId, null, error ?? 0), moveEngine: graders.move.name };
        results[game]![index] = error === null ? { ...grade, moveRows: [], moveError: null, failure: `${graders.move.name} could not answer` } : grade;
        onProgress(game, index + 1, turns.length, results[game]!);
      }
    }
    return results;
  };
  return gradeGames;
}

function services(gradeGames = scriptedEngine()) {
  const stored = new Map<string, unknown>();
  const saves: SaveMatchInput[] = [];
  const forgotten: string[] = [];
  const base: ReviewServices = {
    loadMatch: async (id) => readMatchDocument(JSON.parse(JSON.stringify(stored.get(id)))) as ReadMatch<StoredDiceRecord>,
    saveMatch: async (input) => {
      saves.push(input);
      const id = input.id ?? '00000000-0000-4000-8000-000000000001';
      stored.set(id, buildMatchDocument({ ...input, id }, NOW));
      return id;
    },
    deleteMatch: async () => {},
    listBots: async () => [],
    graders: { moveGrader: async () => TWO_PLY, cubeGrader: async () => null, botGraders: async () => ({ move: TWO_PLY, cube: null }) },
    gradeGames,
    fetchSample: async () => new Response(''),
    now: () => new Date(),
    listenSilentEngines: () => () => {},
    forgetKeptGrading: async (id) => void forgotten.push(id),
  };
  return { services: base, saves, forgotten };
}

/** A session made inside an effect root, as a screen makes it, and the root's end, as the screen's. */
function sessionOfScreen(s: ReviewServices): { session: ReviewSession; leaveScreen: () => void } {
  let session!: ReviewSession;
  const leaveScreen = $effect.root(() => {
    $effect.pre(() => {
      session ??= new ReviewSession(s);
    });
  });
  flushSync();
  return { session, leaveScreen };
}

async function importedMatch(s: ReviewServices, graders: Grader = TWO_PLY) {
  const made = sessionOfScreen(s);
  await made.session.importText(FINISHED_MATCH_TEXT, 'small.mat');
  made.session.graders = { move: graders, cube: null };
  return made;
}

const turnCount = (session: ReviewSession) => session.review!.games.reduce((sum, game) => sum + game.turns.length, 0);
const gradedBy = (evals: SaveMatchInput['evals']) => evals.flatMap((grades) => grades ?? []).map((grade) => grade?.moveEngine ?? null);
/** The figures the Match pane shows, and those worked out afresh from the same grades. */
function figures(session: ReviewSession) {
  const review = session.review!;
  const fresh = matchTotalsOf(review.games, session.evals, review.matchLength);
  const shown = session.totals.match!;
  return {
    shown: [shown.bottom.pr, shown.top.pr, shown.bottom.totalDecisions, shown.top.totalDecisions],
    fresh: [fresh.bottom.pr, fresh.top.pr, fresh.bottom.totalDecisions, fresh.top.totalDecisions],
  };
}

/** A session whose match the scripted engine graded whole with `first`, then saved. */
async function gradedAndSaved(first: Grader, s: ReviewServices) {
  const made = await importedMatch(s, first);
  const run = made.session.analyze(ENGINES);
  await vi.runAllTimersAsync();
  await run;
  await made.session.save();
  return made;
}

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe('a grading run', () => {
  it('started, left while it runs and returned to: the figures are those of the grades as they are now', async () => {
    const s = services();
    const kept = new KeptGradings({ keep: async () => {}, stored: async () => ({ kept: [], refused: [] }), forget: async () => {}, newSession: () => new ReviewSession(s.services) });
    const { session, leaveScreen } = await importedMatch(s.services);
    kept.show(session);
    const run = session.analyze(ENGINES);
    await vi.advanceTimersByTimeAsync(TURN_MS * 3);
    expect([session.analyzing, session.turnsTotal, session.unsaved]).toEqual([true, turnCount(session), true]);
    expect(session.turnsDone).toBeGreaterThan(0);
    const early = figures(session);
    expect(early.shown).toEqual(early.fresh);

    // The player leaves Review: the screen that made the session is gone, the run goes on.
    kept.leave(session);
    leaveScreen();
    expect(kept.gradings).toEqual([session]);
    await vi.runAllTimersAsync();
    await run;

    // Back, the kept grading is the one whose match is opened, with the figures of every grade.
    const back = kept.of(session.matchId)!;
    expect(back).toBe(session);
    expect([back.analyzing, back.turnsDone, back.graded, back.gradesLabel]).toEqual([false, turnCount(back), true, TWO_PLY.name]);
    const late = figures(back);
    expect(late.shown).toEqual(late.fresh);
    expect(late.shown).not.toEqual(early.shown);
    expect(back.progression.length).toBeGreaterThan(0);

    // Saved, the stored match is what the pane showed.
    await back.save();
    expect(back.unsaved).toBe(false);
    const reopened = new ReviewSession(s.services);
    await reopened.open(back.matchId!);
    expect(figures(reopened).shown).toEqual(late.shown);
  });

  it.each([
    {
      name: 'with the same grader: the turns not reached keep their earlier grades',
      first: TWO_PLY as Grader | null,
      again: TWO_PLY,
      message: ANALYSIS_STOPPED,
      shownBy: (_reached: boolean) => TWO_PLY.name,
      unsaved: true,
      offered: false,
      stoppedTurns: 0,
    },
    {
      name: 'with another grader: the earlier grading stays what is shown and saved, the run offered apart',
      first: TWO_PLY,
      again: ZERO_PLY,
      message: earlierGradingKept(TWO_PLY.name),
      shownBy: (_reached: boolean) => TWO_PLY.name,
      unsaved: false,
      offered: true,
      stoppedTurns: 0,
    },
    {
      name: 'over no grading: the turns not reached are not graded (stopped)',
      first: null,
      again: ZERO_PLY,
      message: ANALYSIS_STOPPED,
      shownBy: (reached: boolean) => (reached ? ZERO_PLY.name : null),
      unsaved: true,
      offered: false,
      stoppedTurns: -1,
    },
  ])('stopped $name', async ({ first, again, message, shownBy, unsaved, offered, stoppedTurns }) => {
    const s = services();
    const { session } = first === null ? await importedMatch(s.services, again) : await gradedAndSaved(first, s.services);
    const savedBefore = s.saves.length;
    session.graders = { move: again, cube: null };
    const run = session.analyze(ENGINES);
    await vi.advanceTimersByTimeAsync(TURN_MS * 3);
    await session.stopAnalysis();
    await run;
    const total = turnCount(session);
    expect([session.analyzing, session.analysisMessage, session.unsaved]).toEqual([false, message, unsaved]);
    // Reached: the first three turns.
    expect(gradedBy(session.evals)).toEqual(Array.from({ length: total }, (_, at) => shownBy(at < 3)));
    const playedLeft = session.review!.games.flatMap((game) => game.turns).filter((turn, at) => at >= 3 && turn.die1 > 0 && turn.notation !== '').length;
    expect(session.ungraded.stopped).toBe(stoppedTurns < 0 ? playedLeft : stoppedTurns);
    expect(session.stoppedGrading !== null).toBe(offered);

    // Saved, the store holds what was shown.
    await session.save();
    expect(gradedBy(s.saves.at(-1)!.evals)).toEqual(gradedBy(session.evals));
    expect(s.saves.length).toBe(savedBefore + 1);
  });

  it('stopped over another grader, its grades are a new grading the player takes and saves on purpose', async () => {
    const s = services();
    const { session } = await gradedAndSaved(TWO_PLY, s.services);
    session.graders = { move: ZERO_PLY, cube: null };
    const run = session.analyze(ENGINES);
    await vi.advanceTimersByTimeAsync(TURN_MS * 2);
    await session.stopAnalysis();
    await run;
    expect(session.stoppedGrading?.graderName).toBe(ZERO_PLY.name);
    session.takeStoppedGrading();
    const total = turnCount(session);
    expect(gradedBy(session.evals)).toEqual(Array.from({ length: total }, (_, at) => (at < 2 ? ZERO_PLY.name : null)));
    expect([session.unsaved, session.stoppedGrading, session.graded]).toEqual([true, null, true]);
    expect(session.ungraded.count - session.ungraded.stopped).toBe(0);
    expect(ungradedText(session.ungraded)).toMatch(/^\d+ turns not graded \(stopped\): the figures leave them out\. Analyze the match again to fill them\.$/);
  });

  it('a run that fails turns says they could not be graded, apart from the turns a stop left', async () => {
    const s = services(scriptedEngine((game, turn) => (game === 0 && turn === 0 ? null : 0.03)));
    const { session } = await importedMatch(s.services);
    const run = session.analyze(ENGINES);
    await vi.advanceTimersByTimeAsync(TURN_MS * 3);
    await session.stopAnalysis();
    await run;
    const { count, stopped, failure } = session.ungraded;
    expect([count - stopped, failure]).toEqual([1, `${TWO_PLY.name} could not answer`]);
    expect(ungradedText(session.ungraded)).toBe(`1 turn could not be graded and ${stopped} not graded (stopped): the figures leave them out. Analyze the match again to fill them.`);
  });

  it('a run that fails whole keeps the earlier grading and says why it ended', async () => {
    const s = services();
    const { session } = await gradedAndSaved(TWO_PLY, s.services);
    const before = session.evals;
    session.graders = { move: ZERO_PLY, cube: null };
    s.services.gradeGames = async () => {
      throw new Error('the engine went away');
    };
    await session.analyze(ENGINES);
    expect([session.analysisMessage, session.analyzing, session.unsaved]).toEqual(['the engine went away', false, false]);
    expect(gradedBy(session.evals)).toEqual(gradedBy(before));
  });

  it('saved while it runs, it is still unsaved; discarded from its note, it is let go of in the store too', async () => {
    const s = services();
    const forgotten: string[] = [];
    const kept = new KeptGradings({ keep: async () => {}, stored: async () => ({ kept: [], refused: [] }), forget: async (id) => void forgotten.push(id), newSession: () => new ReviewSession(s.services) });
    const { session } = await importedMatch(s.services);
    kept.show(session);
    const run = session.analyze(ENGINES);
    await vi.advanceTimersByTimeAsync(TURN_MS * 2);
    await session.save();
    expect(session.unsaved).toBe(true);
    kept.leave(session);
    await vi.runAllTimersAsync();
    await run;
    expect(kept.gradings).toEqual([session]);
    await kept.letGo(session);
    expect([kept.gradings, forgotten]).toEqual([[], [session.matchId]]);
  });
});
