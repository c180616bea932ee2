// Match documents through the real program's store: the library saves and loads inside the
// program's page, with the page's own command transport, and what comes back is compared with
// what was saved.
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { DecisionKind } from '../game';
import { type MatchDocument, MatchSource, buildMatchDocument, readMatchDocument } from '../library';
import { gradesFor, smallMatch } from '../library/testing/fixtures';
import { inPage, pageBundle, startDisplay, startSession, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

const pageEntry = join(dirname(fileURLToPath(import.meta.url)), 'library.page.ts');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let startShared: () => Promise<Session>;

beforeAll(async () => {
  display = await startDisplay();
  const bundle = pageBundle(pageEntry, 'KrLibrary');
  startShared = async () => {
    const [started, script] = await Promise.all([startSession({ display: display.display }), bundle]);
    await started.driver.executeScript(script);
    return started;
  };
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
});

/** Runs `body` (an async function body with `L`, the library) in the page; `what` names its wait. */
const inLibrary = <T>(what: string, body: string, ...args: unknown[]): Promise<T> => inPage<T>(session, what, `const L = window.KrLibrary; ${body}`, args);

/** A value as it crosses to the page and back. */
const plain = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

describe('match documents through the store', () => {
  it('save_match then load_match gives back the same review and grades', async () => {
    const loaded = await inLibrary<{ id: string; read: ReturnType<typeof readMatchDocument> }>('the match saved and loaded again', `
      const review = L.smallMatch();
      const id = await L.saveMatch({ review, evals: L.gradesFor(review, 1, 1), source: 'imported' });
      return { id, read: await L.loadMatch(id) };`);
    const review = smallMatch();
    const evals = gradesFor(review, 1, 1);
    const expected = readMatchDocument(plain(buildMatchDocument({ id: loaded.id, review, evals, source: MatchSource.Imported })));
    expect(loaded.read.review).toEqual(plain(expected.review));
    expect(loaded.read.review).toEqual(plain(review));
    expect(loaded.read.evals).toEqual(plain(expected.evals));
    expect(loaded.read).toMatchObject({ id: loaded.id, source: 'imported', engineLabel: 'GNU Backgammon (2-ply)', refused: [] });
    expect(loaded.read.seats).toEqual([
      { name: 'Ann', engine_id: null, sort_order: 0 },
      { name: 'Bob', engine_id: null, sort_order: 1 },
    ]);
    for (const side of ['bottom', 'top'] as const) {
      // The store keeps ratings to three places.
      expect(loaded.read.stats[side].pr).toBeCloseTo(expected.stats[side].pr!, 3);
      expect(loaded.read.stats[side].blunders).toBe(expected.stats[side].blunders);
    }
  });

  it('a re-save keeps the source and the rows; a newer grading by another engine is the one shown', async () => {
    const result = await inLibrary<{ first: MatchDocument; again: MatchDocument; afterImport: string; label: string; cubeLabel: string }>('the match saved three times and loaded', `
      const review = L.smallMatch();
      const id = await L.saveMatch({ review, evals: L.gradesFor(review, 1, 1), source: 'transcribed' });
      const first = await L.MatchArchive.load(id);
      await L.saveMatch({ id, review, evals: L.gradesFor(review, 1, 1), source: 'imported' });
      const again = await L.MatchArchive.load(id);
      const afterImport = (await L.loadMatch(id)).source;
      await new Promise((resolve) => setTimeout(resolve, 20));
      await L.saveMatch({ id, review, evals: L.gradesFor(review, 30, 31), source: 'imported' });
      const read = await L.loadMatch(id);
      return { first, again, afterImport, label: read.engineLabel, cubeLabel: read.evals[0][0].cubeEngine };`);
    expect(result.afterImport).toBe('transcribed');
    const rows = (doc: MatchDocument) => ({ turns: doc.turns, turnMoves: doc.turnMoves, turnEvals: doc.turnEvals, games: doc.games, hints: doc.moveHints.length });
    expect(rows(result.again)).toEqual(rows(result.first));
    expect(result.again.match.created_utc).toBe(result.first.match.created_utc);
    expect(result.label).toBe('Open Vantor (2-ply)');
    expect(result.cubeLabel).toBe('Open Vantor (3-ply)');
  });

  it('turn and move rows that leave out the keys at the store default are stored as if they were written out', async () => {
    // Every key the built rows leave out, with the value it would have been written with.
    const spelledOut = (doc: MatchDocument, id: string): MatchDocument => ({
      ...doc,
      match: { ...doc.match, id },
      turns: doc.turns.map((row) => ({
        match_id: id, player: false, cube_value_before: 1, cube_owner_before: 0, cube_action_id: 0, cube_value_after: null, die1: null, die2: null,
        notation: null, is_illegal: false, first_attempt_decision_id: null, first_attempt_notation: null, first_attempt_error_millipoints: null, ...row,
      })) as MatchDocument['turns'],
      turnMoves: doc.turnMoves.map((row) => ({ match_id: id, is_hit: false, is_bear_off: false, ...row })) as MatchDocument['turnMoves'],
    });
    const [built, full] = [crypto.randomUUID(), crypto.randomUUID()];
    const review = smallMatch();
    review.games[0]!.turns[2]!.firstAttempt = { decision: DecisionKind.CheckerPlay, notation: '13/7 13/8', equityLost: 0.05 };
    const doc = buildMatchDocument({ id: built, review, evals: [], source: MatchSource.Imported });
    const loaded = await inLibrary<[MatchDocument, MatchDocument]>(
      'both documents saved and loaded',
      `await L.MatchArchive.save(args[0]);
       await L.MatchArchive.save(args[1]);
       return [await L.MatchArchive.load(args[0].match.id), await L.MatchArchive.load(args[1].match.id)];`,
      plain(doc),
      plain(spelledOut(doc, full)),
    );
    // The rows as stored, but for the match they belong to.
    const withoutMatch = (rows: readonly object[]) => rows.map((row) => ({ ...row, match_id: undefined }) as Record<string, unknown>);
    const rows = (stored: MatchDocument) => ({ turns: withoutMatch(stored.turns), turnMoves: withoutMatch(stored.turnMoves) });
    expect(loaded[0].turns).toHaveLength(doc.turns.length);
    expect(rows(loaded[0])).toEqual(rows(loaded[1]));
    expect(rows(loaded[0]).turns.some((row) => row.first_attempt_decision_id === 1 && row.player === false)).toBe(true);
  });

  it('an id made without the platform UUID source is one the store takes', async () => {
    const source = await inLibrary<string | null>('the match saved under the id and listed', `
      const id = L.newMatchDocumentId({ getRandomValues: (bytes) => crypto.getRandomValues(bytes) });
      await L.saveMatch({ id, review: L.smallMatch(), evals: [], source: 'played' });
      const listed = await L.listMatches();
      return listed.find((row) => row.id === id)?.source ?? null;`);
    expect(source).toBe('played');
  });
});
