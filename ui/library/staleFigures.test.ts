// A match graded and saved by the version before takes and drops were graded against the
// doubler's analysis: the fixture is the document that version's own code wrote (its grading
// asked the cube of the taker's position after the double, and counted a cube decision on the
// opening roll). Read now, and with its figures worked out again in a real store after the
// upgrade, it shows what grading it now gives, and its list row agrees with the match reopened.
import { useFakeCore } from '../analysis/testing/fakeCore';
import { readFileSync } from 'node:fs';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { matchTotalsOf } from '../analysis';
import { TurnAction } from '../game';
import type { MatchDocument, TurnEvalRow } from './matchDocument';
import { readMatchDocument } from './matchDocumentReader';
import type { MatchListRow } from './matchList';
import { MatchListStore } from './matchListStore.svelte';
import { FAILURES_LOGGED, failuresLine, matchFigures } from './staleFigures';
import { staleFigureRepair, unfinishedFiguresText } from './staleFigureRepair.svelte';
import { STORE_START_MS, useRealStore } from './testing/realStore';

const core = useFakeCore();
const store = useRealStore();
beforeEach(() => {
  core().otherCommands = (name, args) => store.call(name, args);
});

const PREVIOUS_TEXT = readFileSync(new URL('../../tests/fixtures/store/previous_graded_match.json', import.meta.url), 'utf8');
const PREVIOUS = JSON.parse(PREVIOUS_TEXT) as MatchDocument;
const ID = PREVIOUS.match.id;

// The same match stored with a damaged first play (6/1 onto the other side's point): its game
// cannot be replayed, so what its figures are worked out from is not all there.
const UNREADABLE_ID = '3c9d7e21-5a4b-4f6e-8d2c-1b0a9f8e7d6c';
const UNREADABLE = JSON.parse(PREVIOUS_TEXT.replaceAll(ID, UNREADABLE_ID)) as MatchDocument;
Object.assign(UNREADABLE.turnMoves[0]!, { from_point: 6, to_point: 1 });

// A match the previous version graded at 1 ply: it stored the turns' errors and the totals (its
// checker plays counted as decisions from the ranked plays it had then), but not the ranked
// plays, since its engine table named no 1-ply grader; the cube analyses it stored under the
// 2-ply grader, which the match's rows are filed under. Written by that version's own code.
const ONE_PLY = JSON.parse(readFileSync(new URL('../../tests/fixtures/store/previous_one_ply_match.json', import.meta.url), 'utf8')) as MatchDocument;
const ONE_PLY_ID = ONE_PLY.match.id;

// The same match again, whose figures the store cannot write (its id sorts first, so its
// failure is the first the pass meets).
const UNWRITABLE_ID = '1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d';
const UNWRITABLE = JSON.parse(PREVIOUS_TEXT.replaceAll(ID, UNWRITABLE_ID)) as MatchDocument;
const DISK_FULL = 'the disk that holds the local store is full';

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

  it('keeps its stored figures when some of its games cannot be read', () => {
    expect(readMatchDocument(UNREADABLE).refused).toHaveLength(1);
    expect(matchFigures(readMatchDocument(UNREADABLE), UNREADABLE)).toBeNull();
  });

  it('keeps every stored figure and turn error it cannot work out: without the cube analyses, no cube decision can be told', () => {
    const doc = { ...ONE_PLY, cubeDecisions: [] };
    const figures = matchFigures(readMatchDocument(doc), doc)!;
    const errors = (rows: readonly TurnEvalRow[]) => rows.map(({ game_id, turn_no, chequer_error_millipoints, cube_error_millipoints }) => [game_id, turn_no, chequer_error_millipoints, cube_error_millipoints]);
    expect(errors(figures.turnEvals)).toEqual(errors(ONE_PLY.turnEvals));
    expect(figures.gameEvals).toEqual(ONE_PLY.gameEvals.map((row) => expect.objectContaining(ratingsOf(row))));
    expect(figures.matchEvals).toEqual(ONE_PLY.matchEvals.map((row) => expect.objectContaining(ratingsOf(row))));
  });
});

/** The figures of a side's row, those a repair may write. */
function ratingsOf(row: object | undefined) {
  const { pr_chequer, pr_cube, pr_overall, er_chequer, er_cube, unforced_error_count, blunder_count } = row as Record<string, number>;
  return { pr_chequer, pr_cube, pr_overall, er_chequer, er_cube, unforced_error_count, blunder_count };
}

describe('the figures of stored matches after an upgrade, in a real store', () => {
  const reopened = (() => {
    const read = readMatchDocument(PREVIOUS);
    return matchTotalsOf(read.review.games, read.evals, read.review.matchLength);
  })();
  const figures = matchFigures(readMatchDocument(PREVIOUS), PREVIOUS)!;
  const load = async (id: string) => (await store.call('load_match', { id })) as MatchDocument;
  const rowOf = (rows: readonly MatchListRow[], id: string) => rows.find((row) => row.id === id)!;
  let storedBefore: MatchListRow[];
  let repairedBefore: MatchDocument;
  let unreadableBefore: MatchDocument;
  let oneplyBefore: MatchDocument;
  let markedAtUpgrade: unknown;
  let firstListed: MatchListRow[];
  let firstPending: ReadonlySet<string>;
  let listed: MatchListRow[];
  let pendingAfter: ReadonlySet<string>;

  beforeAll(async () => {
    for (const doc of [PREVIOUS, UNREADABLE, ONE_PLY, UNWRITABLE]) await store.call('save_match', { doc });
    oneplyBefore = await load(ONE_PLY_ID);
    storedBefore = (await store.call('list_matches')) as MatchListRow[];
    repairedBefore = await load(ID);
    unreadableBefore = await load(UNREADABLE_ID);
    await store.openAsUpgraded();
    markedAtUpgrade = await store.call('stale_match_figures');
    // One match's figures meet a full disk when they are written.
    core().otherCommands = (name, args) =>
      name === 'write_match_figures' && args.id === UNWRITABLE_ID ? Promise.reject(DISK_FULL) : store.call(name, args);
    // The pass as the frame starts it, and the page's first list, as every screen reads it,
    // then the list the pass's end has it read again.
    const pass = staleFigureRepair.settled();
    const list = new MatchListStore();
    await list.read();
    [firstListed, firstPending] = [list.matches, list.figuresPending];
    await pass;
    await list.read();
    [listed, pendingAfter] = [list.matches, list.figuresPending];
  }, STORE_START_MS);

  it('lists the matches at once, marking each row until it is read with its figures worked out again', () => {
    expect(markedAtUpgrade).toEqual([ID, UNREADABLE_ID, ONE_PLY_ID, UNWRITABLE_ID].sort());
    expect(firstListed.map((row) => row.id).sort()).toEqual([ID, UNREADABLE_ID, ONE_PLY_ID, UNWRITABLE_ID].sort());
    expect([...firstPending].sort()).toEqual([ID, UNREADABLE_ID, ONE_PLY_ID, UNWRITABLE_ID].sort());
    // As stored, the ratings were not those: the opening's cube decision counted.
    expect(rowOf(storedBefore, ID).prBottom).not.toBeCloseTo(reopened.bottom.pr!, 2);
    const row = rowOf(listed, ID);
    expect([row.prBottom, row.prTop]).toEqual([reopened.bottom.pr, reopened.top.pr].map((pr) => Number(pr!.toFixed(3))));
    expect(row.savedAt).toBe(rowOf(storedBefore, ID).savedAt);
    expect(staleFigureRepair.progress).toBeNull();
    // Every graded match reads as graded by an earlier version; the 1-ply one, whose figures
    // are kept, with the turns its grading left without ranked plays.
    expect(listed.map((listedRow) => listedRow.earlierGrading)).toEqual(listed.map(() => true));
    expect(rowOf(listed, ONE_PLY_ID).ungradedTurns).toBeGreaterThan(0);
    // The matches not worked out again stay marked, and the screens say how many and why.
    expect([...pendingAfter].sort()).toEqual([UNWRITABLE_ID, UNREADABLE_ID].sort());
    expect(unfinishedFiguresText(staleFigureRepair.unfinished!)).toBe(
      'The figures of 2 stored matches are still to be worked out for this version: the disk that holds the local store is full. They are tried again at the next start.',
    );
  });

  it('holds the worked-out figures in place: each turn, and each side of every game and of the match', async () => {
    const stored = await load(ID);
    expect(await store.call('stale_match_figures')).not.toContain(ID);
    // The turns' errors: the opening loses its cube error, the take costs nothing, the drop 0.915.
    const cubeErrors = stored.turnEvals.map((row) => [row.turn_no, row.cube_error_millipoints]);
    expect(cubeErrors).toEqual(figures.turnEvals.map((row) => [row.turn_no, row.cube_error_millipoints]));
    expect(cubeErrors).toEqual(expect.arrayContaining([[5, 0], [8, 915]]));
    expect(cubeErrors.map(([turn]) => turn)).not.toContain(0);

    // Both sides' rows, per game and for the match, each as worked out for that side (the store
    // keeps ratings to three places) and still dated as when the match was graded.
    const sides = (rows: readonly { is_top_player: boolean }[]) => [false, true].map((top) => rows.find((row) => row.is_top_player === top));
    const kept = ratingsOf;
    const inStore = (row: Record<string, unknown> | undefined) =>
      Object.fromEntries(Object.entries(kept(row)).map(([key, value]) => [key, Number(value!.toFixed(3))]));
    for (const [rows, wrote, before] of [
      [stored.gameEvals, figures.gameEvals, PREVIOUS.gameEvals],
      [stored.matchEvals, figures.matchEvals, PREVIOUS.matchEvals],
    ] as const) {
      expect(sides(rows).map(kept)).toEqual(sides(wrote).map(inStore));
      const when = (list: readonly { evaluated_utc: string }[]) => list.map((row) => Date.parse(row.evaluated_utc));
      expect(when(rows)).toEqual(when(before));
    }
    // The two sides' figures differ, so a row written with the other side's would show.
    expect(kept(sides(figures.gameEvals)[0])).not.toEqual(kept(sides(figures.gameEvals)[1]));

    // Read back, the match shows what it showed reopened, and its list row agrees.
    const after = readMatchDocument(stored);
    for (const side of ['bottom', 'top'] as const) {
      const { pr, prChequer, prCube, blunders, errors } = reopened[side];
      expect(after.stats[side].pr).toBeCloseTo(pr!, 3);
      expect(after.stats[side]).toMatchObject({ blunders, errors });
      expect([after.stats[side].prChequer, after.stats[side].prCube]).toEqual([prChequer, prCube].map((value) => Number(value!.toFixed(3))));
    }
    expect(matchTotalsOf(after.review.games, after.evals, after.review.matchLength)).toEqual(reopened);
    expect([stored.turns, stored.turnMoves]).toEqual([repairedBefore.turns, repairedBefore.turnMoves]);
  });

  it('works out a match graded at a level whose ranked plays were not stored from every turn error, keeping the figures it cannot', async () => {
    expect(await store.call('stale_match_figures')).not.toContain(ONE_PLY_ID);
    const stored = await load(ONE_PLY_ID);
    // Every turn keeps its errors; the checker plays' errors are as stored.
    const errors = (doc: MatchDocument, column: 'chequer_error_millipoints' | 'cube_error_millipoints') =>
      doc.turnEvals.map((row) => [row.game_id, row.turn_no, row[column]]);
    expect(stored.turnEvals).toHaveLength(oneplyBefore.turnEvals.length);
    expect(errors(stored, 'chequer_error_millipoints')).toEqual(errors(oneplyBefore, 'chequer_error_millipoints'));

    // Without ranked plays, which checker plays were decisions cannot be told: the checker
    // figures and those over both parts stay as stored, in the match and in every game, so the
    // ratings are not made over the cube decisions alone. The cube figures are worked out.
    const read = readMatchDocument(stored);
    const reopened = matchTotalsOf(read.review.games, read.evals, read.review.matchLength);
    for (const [rows, before] of [
      [stored.matchEvals, oneplyBefore.matchEvals],
      [stored.gameEvals, oneplyBefore.gameEvals],
    ] as const) {
      expect(rows.map(({ pr_chequer, er_chequer, pr_overall, unforced_error_count, blunder_count }) => ({ pr_chequer, er_chequer, pr_overall, unforced_error_count, blunder_count }))).toEqual(
        before.map(({ pr_chequer, er_chequer, pr_overall, unforced_error_count, blunder_count }) => ({ pr_chequer, er_chequer, pr_overall, unforced_error_count, blunder_count })),
      );
    }
    const side = (top: boolean) => stored.matchEvals.find((row) => row.is_top_player === top)!;
    expect([side(false).pr_cube, side(true).pr_cube]).toEqual([reopened.bottom.prCube, reopened.top.prCube].map((pr) => Number(pr!.toFixed(3))));
    // Listed as it was, but as an earlier version's grading.
    expect(rowOf(listed, ONE_PLY_ID)).toEqual({ ...rowOf(storedBefore, ONE_PLY_ID), earlierGrading: true });
  });

  it('leaves a match it cannot replay or write marked, with every figure it held', async () => {
    expect(await store.call('stale_match_figures')).toEqual([UNWRITABLE_ID, UNREADABLE_ID].sort());
    const stored = await load(UNREADABLE_ID);
    const figuresOf = (doc: MatchDocument) => ({ turnEvals: doc.turnEvals, gameEvals: doc.gameEvals, matchEvals: doc.matchEvals });
    expect(figuresOf(stored)).toEqual(figuresOf(unreadableBefore));
    expect(rowOf(listed, UNREADABLE_ID)).toEqual({ ...rowOf(storedBefore, UNREADABLE_ID), earlierGrading: true });
  });
});

describe('the log line of a pass\'s failures', () => {
  it.each([
    [1, 'the figures of 1 stored match stay as stored, still to be worked out again (m1: the disk is full)'],
    [FAILURES_LOGGED, 'the figures of 3 stored matches stay as stored, still to be worked out again (m1: the disk is full; m2: the disk is full; m3: the disk is full)'],
    [26, 'the figures of 26 stored matches stay as stored, still to be worked out again (the first 3: m1: the disk is full; m2: the disk is full; m3: the disk is full)'],
  ])('names how many of %i and the first few', (count, line) => {
    const failures = Array.from({ length: count }, (_, index) => ({ id: `m${index + 1}`, reason: 'the disk is full' }));
    expect(failuresLine(failures)).toBe(line);
  });
});
