// A grading bot for tests of the Review screen over the small match of the library's fixtures:
// GNU Backgammon as it describes itself, with a 0-, 1- and 2-ply level, answering through the
// fake core, whose library commands go to a real store.

import { beforeEach } from 'vitest';
import { useFakeCore } from '../../analysis/testing/fakeCore';
import { positionToIds } from '../../game';
import type { EngineInfo } from '../../host/commands';
import { smallMatch } from '../../library/testing/fixtures';
import { type RealStore, useRealStore } from '../../library/testing/realStore';

export const ENGINES: EngineInfo[] = [{ id: 'g', name: 'GNU Backgammon', instances: 2 } as EngineInfo];
export const LEVELS = ['0ply', '1ply', '2ply'] as const;

const playedAt = new Map(
  smallMatch()
    .games.flatMap((game) => game.turns)
    .map((turn) => {
      const { positionId, matchId } = positionToIds(turn.positionBefore);
      return [`${positionId}:${matchId}`, turn.notation];
    }),
);

/**
 * The bot's answers: each level ranks the small match's played play behind a different number
 * of others, by errors of its own.
 */
export function gnubg(method: string, params: Record<string, unknown> | undefined): unknown {
  if (method === 'describe') {
    return {
      engine: { family: 'gnubg', name: 'GNU Backgammon', version: '1.0.0' },
      conventions: { plyCounting: 'gnubg' },
      levels: LEVELS.map((id, depth) => ({ id, kind: 'ply', plyDepth: depth })),
    };
  }
  const depth = LEVELS.indexOf(params?.level as (typeof LEVELS)[number]);
  if (method === 'evaluateCube') {
    return { NoDoubleEquity: 0.2 + depth / 100, TakeEquity: 0.15, DropEquity: 1, RecommendedAction: 0, TooGoodToDouble: false, OurWinProb: 0.5512345 };
  }
  const played = playedAt.get(`${String(params?.positionId)}:${String(params?.matchId)}`) ?? '';
  const better = Array.from({ length: depth + 1 }, (_, rank) => ({
    Rank: rank + 1,
    MoveNotation: '',
    Equity: 0.4 - rank * 0.011,
    ErrorVsBest: rank * 0.011,
    WinProb: 0.6 - rank / 100,
  }));
  const error = 0.0137 * (depth + 1);
  return { Alternatives: [...better, { Rank: depth + 2, MoveNotation: played, Equity: 0.4 - error, ErrorVsBest: error, WinProb: 0.5 }] };
}

/** The fake core with the bot and a real store of the test file's own, set up before each test. */
export function useGradingBot(): RealStore {
  const core = useFakeCore();
  const store = useRealStore();
  beforeEach(() => {
    core().engines = structuredClone(ENGINES);
    core().answers.set('g', gnubg);
    core().otherCommands = (name, args) => store.call(name, args);
  });
  return store;
}
