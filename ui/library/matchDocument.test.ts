import { afterEach, describe, expect, it, vi } from 'vitest';
import { matchTotalsOf } from '../analysis';
import { CubeOwner, DecisionKind, Side, type StoredDiceRecord, TurnAction, parsePlayNotation } from '../game';
import {
  MatchArchive,
  deleteMatch,
  newMatchDocumentId,
  playSessionToReview,
  saveMatch,
} from './matchArchive';
import { onMatchArchiveChange } from './matchList';
import { type MatchDocument, buildMatchDocument, matchDocumentTextSteps } from './matchDocument';
import { MatchSource } from './matchSource';
import { allPieces, writtenText } from '../host/slices';
import { DICE_RECORD_UNREADABLE, readMatchDocument } from './matchDocumentReader';
import { gradesFor, smallMatch } from './testing/fixtures';

const ID = '6f1c2a52-8d3e-4b7a-9c1d-0e2f3a4b5c6d';
const NOW = new Date('2026-12-15T08:00:00.000Z');

/** What the store hands back: the document as JSON, with the identifiers the store derives. */
function stored(doc: MatchDocument): unknown {
  return JSON.parse(JSON.stringify(doc));
}

afterEach(() => vi.restoreAllMocks());

/** A missing key is written as null, and null as the column's default where the store names one. */
const STORE_READS_MISSING = {
  turns: { player: false, cube_value_before: 1, cube_owner_before: 0, cube_action_id: 0, cube_value_after: null, die1: null, die2: null, notation: null, is_illegal: false, first_attempt_decision_id: null, first_attempt_notation: null, first_attempt_error_millipoints: null },
  turnMoves: { is_hit: false, is_bear_off: false },
};
const asStored = <T extends object>(defaults: object, row: T) => ({ ...defaults, ...row });

describe('building the match document', () => {
  it('writes every code of the store', () => {
    const review = smallMatch();
    // The moves rows are read from the notation: a bear-off among them.
    review.games[1]!.turns[1]!.notation = '6/off 6/5';
    const roll = review.games[0]!.turns[2]!;
    roll.firstAttempt = { decision: DecisionKind.CheckerPlay, notation: '13/7 13/8', equityLost: -0.0456 };
    const doc = buildMatchDocument({ id: ID, review, evals: gradesFor(review, 1, 1), source: MatchSource.Imported }, NOW);

    const turn = (game: number, no: number) => asStored(STORE_READS_MISSING.turns, doc.turns.find((row) => row.game_id === game && row.turn_no === no)!);
    // A long session's document is mostly turns: theirs carry no key the store would read the same without.
    expect(Object.keys(doc.turns[0]!).sort()).toEqual(['cube_value_after', 'die1', 'die2', 'game_id', 'gnubg_match_id', 'gnubg_position_id', 'gnubg_position_id_after', 'notation', 'turn_no']);
    expect(turn(1, 0)).toMatchObject({ player: false, die1: 5, die2: 3, notation: '8/3 6/3', cube_action_id: 0, cube_owner_before: 0, cube_value_before: 1 });
    expect(turn(1, 1)).toMatchObject({ player: true, die1: 6, die2: 4 });
    expect(turn(1, 2)).toMatchObject({ first_attempt_decision_id: 1, first_attempt_notation: '13/7 13/8', first_attempt_error_millipoints: 46 });
    expect(turn(1, 4)).toMatchObject({ cube_action_id: 1, die1: null, die2: null, notation: null, cube_value_after: 2 });
    expect(turn(1, 5)).toMatchObject({ cube_action_id: 2, player: true, cube_owner_before: 0 });
    // After the take the taker (top) owns the cube.
    expect(turn(1, 6)).toMatchObject({ cube_owner_before: 2, cube_value_before: 2 });
    expect(turn(1, 9)).toMatchObject({ cube_action_id: 3, player: false, first_attempt_decision_id: null });
    expect(doc.games).toEqual([
      { match_id: ID, game_id: 1, score_bottom_before: 0, score_top_before: 0, is_crawford: false, winner: true, points_won: 2, was_resign: false },
      { match_id: ID, game_id: 2, score_bottom_before: 0, score_top_before: 2, is_crawford: true, winner: false, points_won: 1, was_resign: false },
    ]);

    const moves = (game: number, no: number) =>
      doc.turnMoves.filter((row) => row.game_id === game && row.turn_no === no).map((row) => asStored(STORE_READS_MISSING.turnMoves, row));
    expect(moves(1, 2).map((m) => [m.move_no, m.from_point, m.to_point, m.is_hit, m.is_bear_off])).toEqual([
      [0, 13, 7, true, false],
      [1, 8, 7, false, false],
    ]);
    expect(moves(2, 1).map((m) => [m.from_point, m.to_point, m.is_bear_off])).toEqual([
      [6, 0, true],
      [6, 5, false],
    ]);

    // The 5-3 keeps its ranked plays with the smaller die first.
    const hints = doc.moveHints.filter((row) => row.gnubg_position_id === turn(1, 0).gnubg_position_id && row.gnubg_match_id === turn(1, 0).gnubg_match_id);
    expect(hints.map((row) => [row.die1, row.die2, row.rank, row.evaluation_engine_id, row.plies])).toEqual([
      [3, 5, 1, 1, 2],
      [3, 5, 2, 1, 2],
    ]);
    // The opening roll made no cube decision: its grade's cube error is not written.
    expect(doc.turnEvals[0]).toEqual({ match_id: ID, game_id: 1, turn_no: 0, engine_id: 1, chequer_error_millipoints: 23, cube_error_millipoints: null, luck_equity: null });
    expect(doc.cubeDecisions[0]).toMatchObject({ evaluation_engine_id: 1, plies: 2, recommended_action_id: 1, too_good_to_double: false, cube_efficiency: null, evaluated_utc: NOW.toISOString() });
    expect(doc.match).toEqual({
      id: ID, length: 3, player_bottom: 'Ann', player_top: 'Bob', crawford: true, jacoby: false,
      created_utc: NOW.toISOString(), started_at: NOW.toISOString(), source: 'imported', position_count: doc.turns.length, ended_utc: null,
    });
    expect(doc.seats).toEqual([
      { name: 'Ann', engine_id: null, sort_order: 0 },
      { name: 'Bob', engine_id: null, sort_order: 1 },
    ]);
    expect(doc.gameEvals.map((row) => [row.game_id, row.is_top_player])).toEqual([[1, false], [1, true], [2, false], [2, true]]);
    expect(doc.matchEvals.map((row) => row.is_top_player)).toEqual([false, true]);
    const bottom = doc.matchEvals[0]!;
    expect(bottom.er_chequer).toBeCloseTo(bottom.pr_chequer! * 2, 12);
    expect(bottom.unforced_error_count).toBeGreaterThan(0);
    expect('diceTranscript' in doc).toBe(false);
  });

  it('saves no grading rows for a match without grades, and leaves out a seat without a name', () => {
    const review = smallMatch();
    delete review.player2;
    const doc = buildMatchDocument({ id: ID, review, evals: [], source: MatchSource.Played }, NOW);
    expect([doc.turnEvals, doc.gameEvals, doc.matchEvals, doc.moveHints, doc.cubeDecisions]).toEqual([[], [], [], [], []]);
    expect(doc.seats).toEqual([{ name: 'Ann', engine_id: null, sort_order: 0 }]);
    expect(doc.match.length).toBe(3);
    expect(buildMatchDocument({ id: ID, review: { ...review, matchLength: 0 }, evals: [], source: MatchSource.Played }).match.length).toBeNull();
  });

  it('keeps ranked plays under the move grader and cube answers under the cube grader', () => {
    const review = smallMatch();
    const doc = buildMatchDocument({ id: ID, review, evals: gradesFor(review, 30, 31), source: MatchSource.Played }, NOW);
    expect(new Set(doc.moveHints.map((row) => `${row.evaluation_engine_id}/${row.plies}`))).toEqual(new Set(['30/2']));
    expect(new Set(doc.cubeDecisions.map((row) => `${row.evaluation_engine_id}/${row.plies}`))).toEqual(new Set(['31/3']));
    expect(new Set([...doc.turnEvals, ...doc.matchEvals].map((row) => row.engine_id))).toEqual(new Set([30]));

    const read = readMatchDocument(stored(doc));
    const grade = read.evals[0]![2]!;
    expect(grade).toMatchObject({ moveEngineId: 30, moveEngine: 'Open Vantor (2-ply)', cubeEngineId: 31, cubeEngine: 'Open Vantor (3-ply)' });
    expect(grade.cube).not.toBeNull();
  });

  it('writes a long match as one JSON text, its turn and move rows in several runs', () => {
    const small = smallMatch();
    const review = { ...small, games: Array.from({ length: 120 }, (_, index) => ({ ...small.games[index % 2]!, gameNumber: index + 1 })) };
    const text = writtenText((out) => matchDocumentTextSteps({ id: ID, review, evals: [], source: MatchSource.Imported }, out, NOW));
    const doc = JSON.parse(text) as MatchDocument;
    // As JSON.stringify writes the rows it holds: no blank, no key out of its place.
    expect(text).toBe(JSON.stringify(doc));
    expect(doc.turns.map((row) => [row.game_id, row.turn_no])).toEqual(review.games.flatMap((game) => game.turns.map((_, turnNo) => [game.gameNumber, turnNo])));
    const moves = review.games.flatMap((game) => game.turns.flatMap((turn) => parsePlayNotation(turn.notation)));
    expect(moves.length).toBeGreaterThan(1_000);
    expect(doc.turnMoves.map((row) => [row.from_point, row.to_point])).toEqual(moves.map((move) => [move.from, move.to]));
    expect(doc.match.position_count).toBe(doc.turns.length);
  });

  it('writes games still being replayed as it writes those already in the review, asking for each only when it wants it', () => {
    const small = smallMatch();
    const review = { ...small, games: Array.from({ length: 12 }, (_, index) => ({ ...small.games[index % 2]!, gameNumber: index + 1 })) };
    const turns = review.games.reduce((sum, game) => sum + game.turns.length, 0);
    // One game in hand, the rest added a game a step.
    const replayed: number[] = [];
    const growing = { ...review, games: review.games.slice(0, 1) };
    function* replaying() {
      for (const game of review.games.slice(1)) {
        replayed.push(game.gameNumber);
        growing.games.push(game);
        yield;
      }
    }
    const out: string[] = [];
    const steps = matchDocumentTextSteps({ id: ID, review: growing, evals: [], source: MatchSource.Imported, gamesToCome: { steps: replaying(), turns } }, out, NOW);
    const moved: number[][] = [];
    while (steps.next().done !== true) moved.push([...replayed]);
    expect(moved.slice(0, 3)).toEqual([[], [2], [2, 3]]);
    expect(out.join('')).toBe(writtenText((whole) => matchDocumentTextSteps({ id: ID, review, evals: [], source: MatchSource.Imported }, whole, NOW)));
  });

  it('keeps a dice record given in stored form', () => {
    const record: StoredDiceRecord = {
      transcript: { scheme: 's', commitment_hash: 'h', roll_hmac: 'm', dice_per_roll: 2 },
      rolls: [{ nonce: 0, seat_one_commitment: 'a', seat_two_commitment: 'b', seat_one_entropy: 'c', seat_two_entropy: 'd', dice: [3, 1] }],
    };
    const doc = buildMatchDocument({ id: ID, review: smallMatch(), evals: [], source: MatchSource.Played, diceRecord: record }, NOW);
    expect([doc.diceTranscript, doc.diceRolls]).toEqual([record.transcript, record.rolls]);
    const reader = vi.fn((stored: StoredDiceRecord, matchId: string) => ({ rolls: stored.rolls.length, matchId }));
    expect(readMatchDocument(stored(doc), reader).diceTranscript).toEqual({ rolls: 1, matchId: ID });
  });
});

describe('reading the match document', () => {
  it('gives back the review, the grades and the totals that were saved', () => {
    const review = smallMatch();
    review.games[0]!.turns[2]!.firstAttempt = { decision: DecisionKind.Take, notation: '', equityLost: -0.0456 };
    const evals = gradesFor(review, 1, 1);
    const read = readMatchDocument(stored(buildMatchDocument({ id: ID, review, evals, source: MatchSource.Transcribed }, NOW)));

    // The loss comes back as the store rounds it: 46 millipoints.
    expect(read.review.games[0]!.turns[2]!.firstAttempt).toEqual({ decision: DecisionKind.Take, notation: '', equityLost: 0.046 });
    review.games[0]!.turns[2]!.firstAttempt!.equityLost = 0.046;
    expect(read.review).toEqual(review);
    expect(read.source).toBe('transcribed');
    expect(read.engineLabel).toBe('GNU Backgammon (2-ply)');
    expect(read.refused).toEqual([]);
    const first = read.evals[0]![0]!;
    expect(first).toMatchObject({ moveError: 0.023, cubeError: null, cube: null, moveEngineId: 1, cubeAction: TurnAction.Normal, failure: null });
    expect(first.moveRows.map((row) => [row.rank, row.isPlayed])).toEqual([[1, true], [2, false]]);
    // A double's turn carries its cube answer; its checker part is empty.
    expect(read.evals[0]![4]).toMatchObject({ moveRows: [], moveError: null, cubeError: 0.1, cubeAction: TurnAction.Double });
    // The stored totals (what the match list shows) are those of the grades read back, whose
    // errors the store keeps in whole millipoints (0.0234 comes back as 0.023).
    const totals = matchTotalsOf(read.review.games, read.evals, review.matchLength);
    expect(totals.bottom.pr).not.toBeCloseTo(matchTotalsOf(review.games, evals, review.matchLength).bottom.pr!, 6);
    for (const side of ['bottom', 'top'] as const) {
      const { pr, prChequer, prCube, blunders, errors } = totals[side];
      expect(read.stats[side]).toMatchObject({ side, pr, prChequer, prCube, blunders, errors });
    }
    expect(read.stats.bottom.pr).not.toBeNull();
    expect(read.stats.bottom.errorRate).toBeCloseTo(read.stats.bottom.pr! * 2, 12);
    expect(read.diceTranscript).toBeNull();
  });

  it('marks the played play however its notation is spelled, and files an answer to a double with the double', () => {
    const review = smallMatch();
    const evals = gradesFor(review, 1, 1);
    // The played 8/3 6/3 and 13/7* 8/7 ranked as the engine writes them, in another order or per checker.
    evals[0]![0]!.moveRows[0]!.notation = '6/3 8/3';
    evals[0]![2]!.moveRows[0]!.notation = '8/7 13/7*';
    const takeCube = { ...evals[0]![4]!.cube!, NoDoubleEquity: 0.3 };
    evals[0]![4]!.cube = takeCube;
    evals[0]![5]!.cube = takeCube;
    const doc = buildMatchDocument({ id: ID, review, evals, source: MatchSource.Imported }, NOW);
    const read = readMatchDocument(stored(doc));
    expect([0, 2].map((turn) => read.evals[0]![turn]!.moveRows.map((row) => row.isPlayed))).toEqual([[true, false], [true, false]]);
    // The take is kept under the doubler's position, the double's own turn, and read back from there.
    const doubleTurn = doc.turns.find((row) => row.turn_no === 4)!;
    expect(doc.cubeDecisions.filter((row) => row.gnubg_position_id === doubleTurn.gnubg_position_id && row.gnubg_match_id === doubleTurn.gnubg_match_id)).toHaveLength(2);
    expect(read.evals[0]![5]!.cube?.NoDoubleEquity).toBe(0.3);
    // The opening roll has no cube decision to show.
    expect(read.evals[0]![0]!.cube).toBeNull();
  });

  it('refuses a damaged play at its own turn, naming the moves it holds', () => {
    const doc = stored(buildMatchDocument({ id: ID, review: smallMatch(), evals: [], source: MatchSource.Imported }, NOW)) as MatchDocument;
    // Ann's 13/7* 8/7 with its 8/7 damaged into 4/3: nothing of hers stands on 4, and her
    // checker taken from 6 (two steps further back) makes no play of 6-1.
    const damaged = doc.turnMoves.find((row) => row.game_id === 1 && row.turn_no === 2 && row.move_no === 1)!;
    Object.assign(damaged, { from_point: 4, to_point: 3 });
    const read = readMatchDocument(doc);
    expect(read.refused).toEqual([
      { gameNumber: 1, turn: 3, message: 'Game 1 could not be replayed: at turn 3, 13/7 4/3 is not a legal play of 6-1.' },
    ]);
    expect(read.review.games.map((game) => game.gameNumber)).toEqual([2]);
  });

  it('reads rows in any order the store gives them, and leaves out rows that are no rows', () => {
    const review = smallMatch();
    const evals = gradesFor(review, 1, 1);
    const doc = stored(buildMatchDocument({ id: ID, review, evals, source: MatchSource.Transcribed }, NOW)) as Record<string, unknown[]>;
    const inOrder = readMatchDocument(structuredClone(doc));
    for (const key of ['turns', 'turnMoves', 'turnEvals', 'moveHints', 'cubeDecisions']) doc[key]!.reverse();
    doc.turnMoves!.push(null, 'move', { game_id: 1, turn_no: 'two', move_no: 0, from_point: 24, to_point: 1 });
    doc.turns!.push(7);
    const shuffled = readMatchDocument(doc);
    expect(shuffled.review).toEqual(inOrder.review);
    expect(shuffled.evals).toEqual(inOrder.evals);
    expect(shuffled.refused).toEqual([]);
  });

  it('chooses the engine with the newest match evaluation, a tie going to the larger id', () => {
    const review = smallMatch();
    const one = buildMatchDocument({ id: ID, review, evals: gradesFor(review, 1, 1), source: MatchSource.Played }, new Date('2026-01-01T00:00:00Z'));
    const two = buildMatchDocument({ id: ID, review, evals: gradesFor(review, 2, 2), source: MatchSource.Played }, new Date('2026-02-01T00:00:00Z'));
    const merged = (a: MatchDocument, b: MatchDocument) => ({
      ...a,
      turnEvals: [...a.turnEvals, ...b.turnEvals],
      matchEvals: [...a.matchEvals, ...b.matchEvals],
      moveHints: [...a.moveHints, ...b.moveHints],
      cubeDecisions: [...a.cubeDecisions, ...b.cubeDecisions],
    });
    expect(readMatchDocument(stored(merged(two, one))).engineLabel).toBe('GNU Backgammon (3-ply)');
    const sameTime = buildMatchDocument({ id: ID, review, evals: gradesFor(review, 2, 2), source: MatchSource.Played }, new Date('2026-01-01T00:00:00Z'));
    const read = readMatchDocument(stored(merged(one, sameTime)));
    expect(read.engineLabel).toBe('GNU Backgammon (3-ply)');
    expect(read.evals[0]![0]!.moveRows.length).toBe(2);
  });

  it('reads unknown sources as none, a damaged dice record as an error, and nothing as an empty match', () => {
    const doc = stored(buildMatchDocument({ id: ID, review: smallMatch(), evals: [], source: MatchSource.Played }, NOW)) as Record<string, Record<string, unknown>>;
    doc.match!.source = 'downloaded';
    doc.diceTranscript = { scheme: 'x' };
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const read = readMatchDocument(doc, () => {
      throw new Error('roll 3 was never finished');
    });
    expect(read.source).toBeNull();
    expect(read.diceTranscript).toBeNull();
    expect(read.diceTranscriptError).toBe('roll 3 was never finished');
    expect(logged).toHaveBeenCalledWith('[kr]', DICE_RECORD_UNREADABLE, expect.any(Error));
    expect(read.review.games).toHaveLength(2);
    expect(readMatchDocument(null)).toMatchObject({ id: '', review: { matchLength: 0, games: [] }, evals: [], seats: [], source: null });
  });
});

describe('the match archive', () => {
  it('saves through the command, then tells every listener, even after one throws', async () => {
    const save = vi.spyOn(MatchArchive, 'saveText').mockResolvedValue(null);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const heard: string[] = [];
    const stopThrowing = onMatchArchiveChange(() => {
      throw new Error('a broken list');
    });
    const stop = onMatchArchiveChange((change) => heard.push(`${change.kind} ${change.id}`));

    const id = await saveMatch({ review: smallMatch(), evals: [], source: MatchSource.Played });
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect((JSON.parse((await allPieces(save.mock.calls[0]![0])).join('')) as MatchDocument).match.id).toBe(id);
    vi.spyOn(MatchArchive, 'remove').mockResolvedValue(null);
    await deleteMatch(id);
    expect(heard).toEqual([`saved ${id}`, `deleted ${id}`]);

    save.mockRejectedValueOnce('match_save: the document has no match id');
    await expect(saveMatch({ id, review: smallMatch(), evals: [], source: MatchSource.Played })).rejects.toBe('match_save: the document has no match id');
    expect(heard).toHaveLength(2);
    stop();
    stopThrowing();
  });

  it('makes version-4 UUIDs also where the platform has no UUID source', () => {
    const bytes = { getRandomValues: (array: Uint8Array) => array.fill(0) };
    expect(newMatchDocumentId(bytes)).toBe('00000000-0000-4000-8000-000000000000');
  });

  it('turns a play session into a review with its grades', () => {
    const turns = smallMatch().games[0]!.turns;
    const { review, evals } = playSessionToReview('Ann', undefined, 5, [
      { turns, evals: [null], result: { winner: Side.Top, points: 2 } },
      { turns: [], evals: [] },
    ]);
    expect(review).toEqual({
      matchLength: 5,
      player1: 'Ann',
      games: [
        { gameNumber: 1, turns, winner: Side.Top, pointsWon: 2 },
        { gameNumber: 2, turns: [], pointsWon: 0 },
      ],
    });
    expect(evals).toEqual([[null], []]);
    expect(turns[0]!.positionBefore.cubeOwner).toBe(CubeOwner.Center);
  });
});
