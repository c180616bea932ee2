// Stored figures an earlier version of the program computed: when the store is rebuilt for a
// new version it marks every graded match, and the figures of each (its turns' errors, its
// games' and its own totals) are worked out again here from its stored grades, read as this
// version grades, and written back in place. The match list then shows what the match shows
// reopened; nothing else of the match changes, not even when it was saved. A figure that what
// is stored does not let this version work out keeps its stored value. `staleFigureRepair`
// runs the pass.

import { gradingEngineId } from '../analysis/figures/perspective';
import { libraryCommands, runCommand } from '../host/commands';
import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import { isOpeningTurn } from '../analysis/figures/cubeTurns';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import { numberOf, objectOf } from '../analysis/engine/shape';
import { type ReviewGame, Side } from '../game';
import { runInSlices } from '../host/slices';
import { type GameEvalRow, type MatchEvalRow, type TurnEvalRow, buildMatchDocument } from './matchDocument';
import { MatchSource } from './matchSource';
import { type ReadMatch, readMatchDocumentSteps } from './matchDocumentReader';
import { MatchArchive } from './matchArchive';

/** What `write_match_figures` writes: the rows of one engine, for the games listed. */
export interface MatchFigures {
  engine: number | null;
  games: number[];
  turnEvals: TurnEvalRow[];
  gameEvals: GameEvalRow[];
  matchEvals: MatchEvalRow[];
}

/** A stored row of figures, as the store gives it back. */
type StoredRow = Record<string, unknown>;

/** What a side's figures are worked out from: the parts whose decisions this version can tell. */
interface Knowable {
  chequer: boolean;
  cube: boolean;
}

const CHEQUER_COLUMNS = ['pr_chequer', 'er_chequer'] as const;
const CUBE_COLUMNS = ['pr_cube', 'er_cube'] as const;
/** Figures over both parts. */
const OVERALL_COLUMNS = ['pr_overall', 'unforced_error_count', 'blunder_count'] as const;

const storedRows = (doc: unknown, key: string): StoredRow[] => {
  const list = objectOf(doc)?.[key];
  return Array.isArray(list) ? list.filter((row): row is StoredRow => objectOf(row) !== null) : [];
};
const turnKey = (game: unknown, turn: unknown) => `${String(game)}:${String(turn)}`;
const sideKey = (game: unknown, top: unknown) => `${String(game)}:${top === true}`;

/**
 * Whether this version can tell the decisions each side made in a game, part by part. A turn
 * with a stored error but without what the decision rule reads (the ranked plays of a checker
 * play; the cube analysis of a cube decision, other than at the opening roll, which is none)
 * may have been a decision: figures worked out without it would count fewer decisions than
 * the stored ones did, so they are not worked out.
 */
function knowableParts(game: ReviewGame, grades: readonly (TurnGrade | null)[], stored: ReadonlyMap<string, StoredRow>) {
  const sides: Record<Side, Knowable> = { [Side.Bottom]: { chequer: true, cube: true }, [Side.Top]: { chequer: true, cube: true } };
  game.turns.forEach((turn, turnNo) => {
    if (turn.illegalEdit === true) return;
    const grade = grades[turnNo] ?? null;
    const row = stored.get(turnKey(game.gameNumber, turnNo));
    const side = sides[turn.player];
    if (grade !== null && grade.moveError !== null && grade.moveRows.length === 0) side.chequer = false;
    if (row?.cube_error_millipoints != null && !isOpeningTurn(turn) && grade?.cube == null) side.cube = false;
  });
  return sides;
}

/** `row` with the figures of the parts that cannot be worked out taken from the stored row. */
function keepingStored<T extends GameEvalRow | MatchEvalRow>(row: T, stored: StoredRow | undefined, knowable: Knowable): T {
  if (stored === undefined) return row;
  const kept: Record<string, unknown> = { ...row };
  const keep = (columns: readonly string[]) => columns.forEach((column) => (kept[column] = stored[column] ?? null));
  if (!knowable.chequer) keep(CHEQUER_COLUMNS);
  if (!knowable.cube) keep(CUBE_COLUMNS);
  if (!knowable.chequer || !knowable.cube) keep(OVERALL_COLUMNS);
  return kept as T;
}

/**
 * The turns' errors as worked out, each stored error that this version cannot work out again
 * kept as stored (an answer to a double whose doubler's analysis is not stored); the opening
 * roll's cube error goes, since the opening roll makes no cube decision.
 */
function turnEvalsKeepingStored(read: ReadMatch<unknown>, worked: readonly TurnEvalRow[], stored: ReadonlyMap<string, StoredRow>): TurnEvalRow[] {
  const byTurn = new Map(worked.map((row) => [turnKey(row.game_id, row.turn_no), row]));
  const rows: TurnEvalRow[] = [];
  for (const game of read.review.games) {
    game.turns.forEach((turn, turnNo) => {
      const key = turnKey(game.gameNumber, turnNo);
      const row = byTurn.get(key);
      const before = stored.get(key);
      if (before === undefined) {
        if (row) rows.push(row);
        return;
      }
      const storedError = (column: 'chequer_error_millipoints' | 'cube_error_millipoints') => whole(before[column]);
      const chequer = row?.chequer_error_millipoints ?? storedError('chequer_error_millipoints');
      const cube = row?.cube_error_millipoints ?? (isOpeningTurn(turn) ? null : storedError('cube_error_millipoints'));
      if (chequer === null && cube === null) return;
      rows.push({
        match_id: read.id,
        game_id: game.gameNumber,
        turn_no: turnNo,
        engine_id: whole(before.engine_id) ?? 0,
        chequer_error_millipoints: chequer,
        cube_error_millipoints: cube,
        luck_equity: null,
      });
    });
  }
  return rows;
}

function whole(value: unknown): number | null {
  const number = numberOf(value);
  return number !== null && Number.isInteger(number) ? number : null;
}

/**
 * The figures of a match read back, as a save of it would write them, worked out from every
 * error `stored` (the document the store gave) holds: a figure this version cannot work out
 * keeps its stored value. A match with games that could not be replayed keeps its stored
 * figures (null): what it is computed from is not all there.
 */
export function matchFigures(read: ReadMatch<unknown>, stored: unknown): MatchFigures | null {
  if (read.refused.length > 0) return null;
  const doc = buildMatchDocument({ id: read.id, review: read.review, evals: read.evals, source: read.source ?? MatchSource.Imported });
  const engine = gradingEngineId(read.evals);
  const ofEngine = (key: string) => storedRows(stored, key).filter((row) => whole(row.engine_id) === engine);
  const storedTurns = new Map(ofEngine('turnEvals').map((row) => [turnKey(row.game_id, row.turn_no), row]));
  const storedGames = new Map(ofEngine('gameEvals').map((row) => [sideKey(row.game_id, row.is_top_player), row]));
  const storedMatch = new Map(ofEngine('matchEvals').map((row) => [sideKey(null, row.is_top_player), row]));

  const knowable = read.review.games.map((game, index) => knowableParts(game, read.evals[index] ?? [], storedTurns));
  const inMatch = (top: boolean): Knowable => {
    const side = top ? Side.Top : Side.Bottom;
    return { chequer: knowable.every((game) => game[side].chequer), cube: knowable.every((game) => game[side].cube) };
  };
  const gameIndex = new Map(read.review.games.map((game, index) => [game.gameNumber, index]));
  const inGame = (row: GameEvalRow): Knowable =>
    knowable[gameIndex.get(row.game_id)!]![row.is_top_player ? Side.Top : Side.Bottom];
  return {
    engine,
    games: read.review.games.map((game) => game.gameNumber),
    turnEvals: engine === null ? doc.turnEvals : turnEvalsKeepingStored(read, doc.turnEvals, storedTurns),
    gameEvals: doc.gameEvals.map((row) => keepingStored(row, storedGames.get(sideKey(row.game_id, row.is_top_player)), inGame(row))),
    matchEvals: doc.matchEvals.map((row) => keepingStored(row, storedMatch.get(sideKey(null, row.is_top_player)), inMatch(row.is_top_player))),
  };
}

/** Why a match's figures were not worked out again in this run, in words for the screen. */
export const UNREAD_GAMES_REASON = 'some of its games could not be read';

/** How many of a pass's failures its log line names: enough to act on, short enough to keep. */
export const FAILURES_LOGGED = 3;

/**
 * The one log line of a pass's failures: how many, and the first few with their reasons. One
 * line, not one a match: a pass over a large library would otherwise push the rest of the log
 * out of its rotation, these lines with it.
 */
export function failuresLine(failures: readonly { id: string; reason: string }[]): string {
  const first = failures.slice(0, FAILURES_LOGGED).map(({ id, reason }) => `${id}: ${reason}`);
  const matches = failures.length === 1 ? '1 stored match' : `${failures.length} stored matches`;
  const shown = failures.length > FAILURES_LOGGED ? `the first ${FAILURES_LOGGED}: ` : '';
  return `the figures of ${matches} stay as stored, still to be worked out again (${shown}${first.join('; ')})`;
}

/**
 * Works out again the figures of the stored matches listed, one after another, telling `settled`
 * of each once it is through: with null when its figures were written, else why not. A match
 * that cannot be read whole, or whose figures cannot be written, keeps its figures and its mark,
 * so that it is tried again at the next start, by a version that may read it. The failures are
 * logged once the pass has ended, in one line.
 */
export async function refigureStaleMatches(ids: readonly string[], settled: (id: string, failure: string | null) => void): Promise<void> {
  const failures: { id: string; reason: string }[] = [];
  for (const id of ids) {
    let failure: string | null = null;
    try {
      const stored = await MatchArchive.load(id);
      const figures = matchFigures(await runInSlices(readMatchDocumentSteps(stored)), stored);
      if (figures === null) {
        failure = UNREAD_GAMES_REASON;
      } else {
        await runCommand(libraryCommands.writeMatchFigures, { id, figures });
      }
    } catch (error) {
      failure = failureText(error);
    }
    if (failure !== null) failures.push({ id, reason: failure });
    settled(id, failure);
  }
  if (failures.length > 0) uiLogger.error(failuresLine(failures));
}
