// What gnubg_totals.mts runs inside the program's page: a saved match read back as the Review
// screen reads it, and its grading totals as the scorecard computes them, bundled into one
// script that sets `window.KrTotals`.
import { type SideSummary } from '../../ui/analysis/figures/metrics';
import { gameTotals, matchTotalsOf } from '../../ui/analysis/figures/perspective';
import { Side, TurnAction } from '../../ui/game';
import { loadMatch } from '../../ui/library/matchArchive';

const errors = (side: SideSummary) => ({ checker: side.chequerError, cube: side.cubeError, checkerDecisions: side.chequerDecisions, cubeDecisions: side.cubeDecisions });

/** The stored match `id`: its players, each side's error totals for the match and each game, and every checker play's error. */
export async function gradedTotals(id: string) {
  const read = await loadMatch(id);
  const { review, evals } = read;
  const match = matchTotalsOf(review.games, evals, review.matchLength);
  return {
    players: { bottom: review.player1, top: review.player2 },
    matchLength: review.matchLength,
    ungraded: review.games.reduce((sum, game, at) => sum + game.turns.filter((_, turn) => !evals[at]?.[turn]).length, 0),
    totals: { bottom: errors(match.bottom), top: errors(match.top) },
    games: review.games.map((game, at) => {
      const totals = gameTotals(game.turns, evals[at] ?? [], review.matchLength);
      return {
        totals: { bottom: errors(totals.bottom), top: errors(totals.top) },
        plays: game.turns.flatMap((turn, index) =>
          turn.action === TurnAction.Normal && turn.die1 > 0
            ? [{ side: turn.player === Side.Top ? 'top' : 'bottom', dice: [turn.die1, turn.die2], notation: turn.notation, error: evals[at]?.[index]?.moveError ?? null }]
            : [],
        ),
      };
    }),
  };
}
