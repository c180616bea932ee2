// The figures a player sees right after grading are those of the saved match's list row and of
// the match reopened, as the real store gives them back: grades and ratings are made in the form
// the store keeps them, so an error or a rating that rounds across a threshold on its way into
// the store is already on that side of it when first shown.

import { useFakeCore } from '../analysis/testing/fakeCore';
import { beforeEach, describe, expect, it } from 'vitest';
import { type Grader, type TurnGrade, gradeMatch, gradingEngineLabel, matchTotalsOf } from '../analysis';
import { positionToIds } from '../game';
import { formatFixed2 } from '../host/format';
import { loadMatch, saveMatch } from './matchArchive';
import { listMatches } from './matchList';
import { MatchSource } from './matchSource';
import { useRealStore } from './testing/realStore';
import { smallMatch } from './testing/fixtures';

const core = useFakeCore();
const store = useRealStore();
beforeEach(() => {
  core().otherCommands = (name, args) => store.call(name, args);
});

/** A grader of the engine table's first row, named by its level as the engine describes it. */
const GRADER: Grader = {
  engineId: 'g',
  engineName: 'GNU Backgammon',
  family: 'gnubg',
  level: '2ply',
  levelLabel: '2-ply',
  name: '2-ply',
  canonicalDepth: 2,
  plyDepth: 2,
  evaluationEngineId: 1,
};

/**
 * An engine that ranks every played play second, `checkerError` behind the best, and rates every
 * position's double as costing `doubleError` (no double 0.1, take 0.1 - `doubleError`, drop 1).
 * Its chances have more decimals than the store keeps.
 */
function engineAnswering(playedAt: ReadonlyMap<string, string>, checkerError: number, doubleError: number) {
  return (method: string, params: Record<string, unknown> | undefined) => {
    if (method === 'evaluateCube') {
      return { NoDoubleEquity: 0.1, TakeEquity: 0.1 - doubleError, DropEquity: 1, OurWinProb: 0.6123456, OppWinProb: 0.3876544 };
    }
    const played = playedAt.get(`${String(params?.positionId)}:${String(params?.matchId)}`) ?? '';
    return {
      Alternatives: [
        { Rank: 1, MoveNotation: '', Equity: 0.3, ErrorVsBest: 0, WinProb: 0.577504, LoseGammon: 0.1234549 },
        { Rank: 2, MoveNotation: played, Equity: 0.3 - checkerError, ErrorVsBest: checkerError, WinProb: 0.4900049 },
      ],
    };
  };
}

function shownFigures(totals: ReturnType<typeof matchTotalsOf>) {
  return (['bottom', 'top'] as const).map((side) => {
    const { pr, prChequer, prCube, blunders, errors } = totals[side];
    return { pr, prChequer, prCube, blunders, errors };
  });
}

/** The "O:" line of a ranked play as the move table writes it. */
const opponentChances = (rows: TurnGrade['moveRows']) =>
  rows.map((row) => [1 - (row.winProb ?? 0), row.loseGammon ?? 0, row.loseBackgammon ?? 0].map((chance) => (chance * 100).toFixed(1)).join(' '));

describe('the figures shown right after grading, in the list row and in the reopened match', () => {
  // The small match has eight checker plays (each a decision), two doubles, a take and a drop
  // (1 - take equity: always a blunder). The errors and blunders counted are both sides' together.
  it.each([
    // the engine's checker-play error and double's error, then the errors and blunders counted
    ['checker plays 19.97 millipoints off, kept as errors of 20', 0.01997, 0.01997, [8, 1]],
    ['checker plays 19.501 millipoints off, kept as errors of 20', 0.019501, 0.01, [8, 1]],
    ['checker plays 79.96 millipoints off, kept as blunders of 80', 0.07996, 0.01, [0, 9]],
    ['checker plays 19.49 millipoints off, kept below an error', 0.01949, 0.0001, [0, 1]],
    ['ratings that move with the rounding', 0.02349, 0.04351, [10, 1]],
    // PRs of many decimals, whose hundredths the thousandths the store keeps can carry up.
    ['ratings of many decimals', 0.014993, 0.000457, [0, 1]],
  ])('%s', async (_case, checkerError, doubleError, [errors, blunders]) => {
    const review = smallMatch();
    const turns = review.games.flatMap((game) => game.turns);
    const playedAt = new Map(
      turns.map((turn) => {
        const { positionId, matchId } = positionToIds(turn.positionBefore);
        return [`${positionId}:${matchId}`, turn.notation];
      }),
    );
    core().answers.set('g', engineAnswering(playedAt, checkerError, doubleError));

    const evals: (TurnGrade | null)[][] = [];
    for (const game of review.games) evals.push(await gradeMatch(game.turns, undefined, undefined, { move: GRADER, cube: GRADER }));
    const live = matchTotalsOf(review.games, evals, review.matchLength);

    const id = await saveMatch({ review, evals, source: MatchSource.Imported });
    const reopened = await loadMatch(id);
    const listRow = (await listMatches()).find((row) => row.id === id)!;

    const shown = shownFigures(live);
    expect(shownFigures(matchTotalsOf(reopened.review.games, reopened.evals, review.matchLength))).toEqual(shown);
    expect(shownFigures({ bottom: { ...live.bottom, ...reopened.stats.bottom }, top: { ...live.top, ...reopened.stats.top } })).toEqual(shown);
    // The list row and the scorecard, side by side, as the player reads them.
    expect([listRow.prBottom, listRow.prTop]).toEqual(shown.map((side) => side.pr));
    expect([formatFixed2(listRow.prBottom), formatFixed2(listRow.prTop)]).toEqual(shown.map((side) => formatFixed2(side.pr)));
    expect([shown[0]!.errors + shown[1]!.errors, shown[0]!.blunders + shown[1]!.blunders]).toEqual([errors, blunders]);

    // Each turn's ranked plays and cube answer, to the chance, as first shown.
    expect(reopened.evals.map((grades) => grades.map((grade) => opponentChances(grade?.moveRows ?? [])))).toEqual(
      evals.map((grades) => grades.map((grade) => opponentChances(grade?.moveRows ?? []))),
    );
    expect(reopened.evals.flat().map((grade) => grade?.cube ?? null)).toEqual(evals.flat().map((grade) => grade?.cube ?? null));

    // The scorecard names the grader as the stored match names it.
    expect(gradingEngineLabel(evals)).toBe('GNU Backgammon (2-ply)');
    expect(reopened.engineLabel).toBe(gradingEngineLabel(evals));
    expect(listRow.engineLabel).toBe(gradingEngineLabel(evals));
    expect(gradingEngineLabel(reopened.evals)).toBe(gradingEngineLabel(evals));
  });
});
