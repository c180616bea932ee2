import { type MatchReview, positionToIds } from '../../ui/game/index';

/** What the page script below asks the engine for each turn of `review`, in match order. */
export function turnRequests(review: MatchReview): { positionId: string; matchId: string; die1: number; die2: number }[] {
  return review.games.flatMap((game) =>
    game.turns.map((turn) => {
      const { positionId, matchId } = positionToIds(turn.positionBefore);
      return { positionId, matchId, die1: turn.die1, die2: turn.die2 ?? 0 };
    }),
  );
}

/**
 * The page script that sends a graded match's engine requests straight to one engine, with no
 * grading run around them: the baseline the grading benchmarks set the program's run against.
 * Its arguments are the requests, the number of workers and the async script's callback; it
 * answers the milliseconds the requests took, or -1 when the run failed.
 */
export function engineRequestsScript(engineId: string): string {
  return `const [requests, workers, done] = arguments;
         (async () => {
           let next = 0;
           const ask = (method, params) => window.__KR_HOST__.invoke('engine_request', { engineId: ${JSON.stringify(engineId)}, method, params });
           const work = async () => {
             while (next < requests.length) {
               const r = requests[next++];
               const ids = { positionId: r.positionId, matchId: r.matchId };
               await Promise.all([
                 r.die1 > 0 && r.die2 > 0 ? ask('evaluateMoves', { ...ids, die1: r.die1, die2: r.die2, level: '2ply' }).catch(() => null) : null,
                 ask('evaluateCube', { ...ids, level: '2ply' }).catch(() => null),
               ]);
             }
           };
           const t0 = performance.now();
           await Promise.all(Array.from({ length: workers }, work));
           return performance.now() - t0;
         })().then(done, () => done(-1));`;
}
