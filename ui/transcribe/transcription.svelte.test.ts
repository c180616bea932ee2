import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Grader } from '../analysis/engine/graders';
import type { GraderSources } from '../analysis/engine/graderResolver';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import { ClickKind, Side, Turn, TurnAction, schemeFor } from '../game';
import { boardOf } from '../game/testing/boards';
import type { SaveMatchInput } from '../library/matchArchive';
import { readUngradedMatch } from '../library/matchDocumentReader';
import { MatchSource } from '../library/matchSource';
import { smallMatch } from '../library/testing/fixtures';
import { finishBeforeClose } from '../host/windowClose';
import { double, enterDie, finalize, pointer, setMatchLength } from './transcriptionMachine';
import { CLOSED_OUT_MS, NO_ENGINE_TEXT, Transcription, type TranscriptionDeps } from './transcription.svelte';

/** The save delay the screen promises, as the number itself: a changed delay must fail here. */
const SAVE_DELAY_MS = 800;

const NOW = new Date('2026-12-15T10:00:00Z');
const grader = { name: 'Quick 2-ply', evaluationEngineId: 7 } as Grader;

function gradeOf(): TurnGrade {
  return { moveRows: [], moveError: 0, moveEngine: 'Quick 2-ply', moveEngineId: 7, cube: null, cubeError: null, cubeEngine: '', cubeEngineId: null, cubeAction: TurnAction.Normal, failure: null };
}

const noGraders: GraderSources = {
  moveGrader: async () => null,
  cubeGrader: async () => null,
  botGraders: () => Promise.reject(new Error('no bot grades a transcription')),
};

function setUp(overrides: Partial<TranscriptionDeps> = {}) {
  const saves: SaveMatchInput[] = [];
  const deps: TranscriptionDeps = {
    save: async (input) => void saves.push(input),
    load: () => Promise.reject(new Error('not stored')),
    newId: () => 'id-1',
    grade: async () => gradeOf(),
    graders: noGraders,
    now: () => NOW,
    ...overrides,
  };
  const t = new Transcription(deps);
  t.start({ matchLength: 5, bottomScore: 0, topScore: 0 });
  return { t, saves };
}

/** Bottom opens 3-1 with 8/5 6/5 and finalizes. */
function playOpening(t: Transcription): void {
  const tamsel = schemeFor('Tamsel');
  t.apply(enterDie(t.machine, 3));
  t.apply(enterDie(t.machine, 1));
  t.apply(pointer(t.machine, tamsel, ClickKind.LeftClick, 8));
  t.apply(pointer(t.machine, tamsel, ClickKind.LeftClick, 6));
  t.apply(finalize(t.machine));
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the Crawford flag of a new transcription', () => {
  // Only a side alone at match point plays the Crawford game.
  test.each([
    [1, 0, 0, false],
    [5, 4, 4, false],
    [5, 4, 2, true],
    [5, 1, 4, true],
    [5, 3, 2, false],
    [0, 0, 0, false],
  ])('a %i-point match at %i–%i starts with Crawford %s, also when the length is typed in', (length, bottom, top, crawford) => {
    const { t } = setUp();
    t.start({ matchLength: length, bottomScore: bottom, topScore: top });
    expect(t.machine.board.position.crawford).toBe(crawford);
    t.start({ matchLength: 9, bottomScore: bottom, topScore: top });
    t.apply(setMatchLength(t.machine, length));
    expect(t.machine.board.position.crawford).toBe(crawford);
  });
});

describe('saving', () => {
  test('nothing is saved before the first turn; then once, 800 ms after the last change of a burst', async () => {
    const { t, saves } = setUp();
    t.apply(enterDie(t.machine, 3));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(saves).toHaveLength(0);
    playOpening(t);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 100);
    t.apply(double(t.machine));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 100);
    expect(saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(saves).toHaveLength(1);
    expect(saves[0]).toMatchObject({ id: 'id-1', source: 'transcribed', endedUtc: null });
    // Empty details: the sides' own names.
    expect(saves[0]!.review).toMatchObject({ player1: 'Bottom', player2: 'Top', matchLength: 5 });
    expect(saves[0]!.review.games[0]!.turns.map((turn) => turn.action)).toEqual([TurnAction.Normal, TurnAction.Double]);
    expect(t.saveState).toBe('saved');
  });

  test('a change during a running save causes exactly one more save after it', async () => {
    let release: () => void = () => {};
    const saves: SaveMatchInput[] = [];
    const { t } = setUp({
      save: (input) => {
        saves.push(input);
        return saves.length === 1 ? new Promise<void>((done) => (release = done)) : Promise.resolve();
      },
    });
    playOpening(t);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(t.saveState).toBe('saving');
    t.details = { ...t.details, player1: 'Ann' };
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    t.apply(double(t.machine));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(saves).toHaveLength(1);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(saves).toHaveLength(2);
    expect(saves[1]!.review.player1).toBe('Ann');
    expect(saves[1]!.review.games[0]!.turns).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(saves).toHaveLength(2);
  });

  test('a renamed player saves again; a rename still waiting is saved under its own names before another is resumed', async () => {
    const { t, saves } = setUp({
      // Only the review and its grades of a stored match are read back.
      load: (async (id: string) => ({ id, review: { ...saves[0]!.review, player1: 'Cal' }, evals: saves[0]!.evals, refused: [] })) as unknown as TranscriptionDeps['load'],
    });
    playOpening(t);
    t.details = { ...t.details, player1: 'Ann' };
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(saves.map((save) => save.review.player1)).toEqual(['Ann']);
    t.details = { ...t.details, player1: 'Bea' };
    expect(await t.resume('id-2')).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(saves.map((save) => [save.id, save.review.player1])).toEqual([['id-1', 'Ann'], ['id-1', 'Bea']]);
    expect([t.id, t.names[0]]).toEqual(['id-2', 'Cal']);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(saves).toHaveLength(2);
  });

  test('a failed save says so and the next change saves again', async () => {
    let fail = true;
    const { t } = setUp({ save: async () => (fail ? Promise.reject(new Error('the store is closed')) : undefined) });
    playOpening(t);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(t.saveState).toBe('error');
    expect(t.saveError).toBe('the store is closed');
    fail = false;
    t.apply(double(t.machine));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(t.saveState).toBe('saved');
  });

  test('closing the window writes the turn still waiting for its timer, and waits for it', async () => {
    let release: () => void = () => {};
    const saves: SaveMatchInput[] = [];
    const { t } = setUp({ save: (input) => new Promise<void>((done) => (saves.push(input), (release = done))) });
    playOpening(t);
    let closed = false;
    const closing = finishBeforeClose().then(() => (closed = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(saves).toHaveLength(1);
    expect(closed).toBe(false);
    release();
    await closing;
    expect(t.saveState).toBe('saved');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(saves).toHaveLength(1);
  });

  test('Finish saves at once with an end time; Reopen clears it', async () => {
    const { t, saves } = setUp();
    playOpening(t);
    t.setFinished(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(saves.at(-1)!.endedUtc).toBe(NOW.toISOString());
    t.setFinished(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(saves.at(-1)!.endedUtc).toBeNull();
  });
});

describe('reopening', () => {
  test('a stored transcription with a game that cannot be read is not reopened, so that no save removes that game', async () => {
    const read = readUngradedMatch({ id: 'stored', review: smallMatch(), source: MatchSource.Transcribed });
    const refused = [2, 4].map((gameNumber) => ({ gameNumber, turn: 1, message: `Game ${gameNumber} could not be replayed` }));
    // The dice record's type is the caller's; a transcription has none.
    const { t, saves } = setUp({ load: (async () => ({ ...read, refused })) as TranscriptionDeps['load'] });
    expect(await t.resume('stored')).toBe('This transcription could not be reopened: Games 2 and 4 could not be read, and going on with it would remove them from your archive.');
    expect(t.id).toBe('id-1');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(saves).toEqual([]);
  });
});

describe('grading and the closed-out pass', () => {
  test('without an engine the turn stays ungraded with the no-engine message; with one it is graded', async () => {
    const { t } = setUp();
    playOpening(t);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.evaluationMessage).toBe(NO_ENGINE_TEXT);
    expect(t.machine.grades).toEqual([null]);
    expect(t.grading.size).toBe(0);

    const graded = setUp({ graders: { ...noGraders, moveGrader: async () => grader } });
    await graded.t.resolveGraders([]);
    playOpening(graded.t);
    await vi.advanceTimersByTimeAsync(0);
    expect(graded.t.machine.grades[0]).toMatchObject({ moveEngine: 'Quick 2-ply' });
    expect(graded.t.evaluationMessage).toBeNull();
  });

  test('a side closed out on the bar loses its turn 700 ms after the previous turn', async () => {
    const { t } = setUp();
    playOpening(t);
    // Top to roll with a checker on the bar against Bottom's closed board.
    const closed = { ...t.machine.board.position, points: boardOf({ 1: 2, 2: 2, 3: 2, 4: 2, 5: 2, 6: 2, 13: 3 }, { 0: 1, 12: 14 }), turn: Turn.Top };
    t.apply({ state: { ...t.machine, board: { ...t.machine.board, position: closed } } });
    await vi.advanceTimersByTimeAsync(CLOSED_OUT_MS - 50);
    expect(t.machine.turns).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(50);
    expect(t.machine.turns[1]).toMatchObject({ player: Side.Top, die1: 0, die2: 0 });
    expect(t.machine.board.position.turn).toBe(Turn.Bottom);
  });
});
