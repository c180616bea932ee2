// A grading run as Review makes it, against an engine that looks deeply only at the plays it
// ranks first: every play made is still graded at the grading level, saved and read back so.
import { useFakeCore, plyDescription, testEngineAnswer } from '../analysis/testing/fakeCore';
import { describe, expect, it } from 'vitest';
import { Side, generatePlays, idsToPosition, otherSide, pipCounts, type BoardSlots, type TurnRecord } from '../game';
import { applyPlay, newLiveBoard } from '../game/moveEntry';
import { formatPlayNotation } from '../game/notation';
import { notationResultKey } from '../analysis/figures/rankedPlays';
import { keptError } from '../analysis/figures/keptGrade';
import { buildMatchDocument, readMatchDocument, type ReadMatch } from '../library';
import { SMALL_MATCH_TEXT } from '../library/testing/fixtures';
import type { StoredDiceRecord } from '../game';
import { ReviewSession, defaultReviewServices } from './reviewSession.svelte';

const core = useFakeCore();
const NOW = new Date('2026-12-17T10:00:00.000Z');

/** The mover's worth of a board, in points: a hundredth per pip of lead, less two per blot. */
function worth(points: BoardSlots, mover: Side): number {
  const [bottom, top] = pipCounts(points);
  const blots = points.filter((slot) => slot.owner === mover && slot.count === 1).length;
  return ((mover === Side.Bottom ? top - bottom : bottom - top) - 2 * blots) / 100;
}

/** The plays of a roll with their worth, best first. */
function rankedPlays(positionId: string, matchId: string, die1: number, die2: number) {
  const position = idsToPosition(positionId, matchId);
  const side = position.turn === Side.Top ? Side.Top : Side.Bottom;
  return generatePlays(position.points, side, die1, die2)
    .map((play) => ({
      notation: formatPlayNotation(position.points, side, play),
      worth: worth(applyPlay(newLiveBoard(position), play.moves).position.points, side),
    }))
    .sort((a, b) => b.worth - a.worth || a.notation.localeCompare(b.notation));
}

const DEEP = 2;
const SHALLOW = 0.1;

/**
 * An engine that looks two plies deep at its first `deep` plays only: the others carry a shallow
 * figure, SHALLOW below their worth (with `deep` 0, its filter kept no play for the deeper look,
 * the best among them), and says so unless `statesDepth` is false. Asked about a position, it
 * gives the worth of the side that just moved, from the side on roll's view, as deeply as the
 * level asks.
 */
const pruningEngine = (deep: number, statesDepth: boolean) => (method: string, params: Record<string, unknown> | undefined) => {
  const p = params ?? {};
  if (method === 'describe') return plyDescription('gnubg', [DEEP]);
  if (method === 'evaluatePosition') {
    const position = idsToPosition(String(p.positionId), String(p.matchId));
    const moved = otherSide(position.turn === Side.Top ? Side.Top : Side.Bottom);
    const equity = -worth(position.points, moved);
    return { Equity: equity, CubefulEquity: equity, WinProb: 0.4, WinGammon: 0.1, WinBackgammon: 0, LoseGammon: 0.2, LoseBackgammon: 0 };
  }
  if (method !== 'evaluateMoves') return testEngineAnswer(method, params);
  const plays = rankedPlays(String(p.positionId), String(p.matchId), Number(p.die1), Number(p.die2));
  const figures = plays.map((play, index) => (index < deep ? play.worth : play.worth - SHALLOW));
  return {
    Alternatives: plays.map((play, index) => ({
      Rank: index + 1,
      MoveNotation: play.notation,
      Equity: figures[index],
      ErrorVsBest: figures[0]! - figures[index]!,
      ...(statesDepth ? { PlyDepth: index < deep ? DEEP : 0 } : {}),
    })),
  };
};

/** What the play made gives up against the best at the engine's full depth. */
function deepError(turn: TurnRecord): number | null {
  if (turn.die1 === 0 || turn.notation === '') return null;
  const { points } = turn.positionBefore;
  const side = turn.player;
  const played = notationResultKey(points, side, turn.notation);
  const plays = generatePlays(points, side, turn.die1, turn.die2).map((play) => ({
    key: play.resultKey,
    worth: worth(applyPlay(newLiveBoard(turn.positionBefore), play.moves).position.points, side),
  }));
  const best = Math.max(...plays.map((play) => play.worth));
  const made = plays.find((play) => play.key === played);
  return made === undefined ? null : keptError(best - made.worth);
}

describe('grading against an engine that prunes its plays', () => {
  it.each([
    ['the first two plays looked at deeply', 2, true],
    ['no play looked at deeply, the best among them', 0, true],
    ['no play looked at deeply, and no depth stated', 0, false],
  ])('grades each play made at the full depth, %s: a pruned one no blunder for its shallow figure, saved and reopened', async (_, deep, statesDepth) => {
    core().engines = [{ id: 'pruning', name: 'Pruning', instances: 2 }];
    core().answers.set('pruning', pruningEngine(deep, statesDepth));
    const stored = new Map<string, unknown>();
    const session = new ReviewSession({
      ...defaultReviewServices,
      saveMatch: async (input) => {
        const id = input.id ?? '00000000-0000-4000-8000-000000000001';
        stored.set(id, buildMatchDocument({ ...input, id }, NOW));
        return id;
      },
      loadMatch: async (id) => readMatchDocument(JSON.parse(JSON.stringify(stored.get(id)))) as ReadMatch<StoredDiceRecord>,
      now: () => NOW,
    });
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.resolveGraders(core().engines);
    await session.analyze(core().engines);

    const turns = session.review!.games.flatMap((game) => game.turns);
    const errors = () => session.evals.flat().map((grade) => grade?.moveError ?? null);
    const expected = turns.map(deepError);
    // The fixture holds plays the engine pruned, whose shallow figure alone would be a blunder.
    const asked = core().requests.filter((request) => request.method === 'evaluatePosition');
    expect(asked.length).toBeGreaterThan(0);
    expect(expected.some((error) => error !== null && error < 0.08 && error + SHALLOW >= 0.08)).toBe(true);
    expect(errors()).toEqual(expected);

    await session.save();
    await session.open(session.matchId!);
    expect(errors()).toEqual(expected);
  });
});
