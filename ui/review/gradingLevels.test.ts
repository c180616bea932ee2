// A match graded at any level the Review screen offers is saved and reopened, through the real
// store, with the same decisions, ranked plays, grader's name and ratings; grading it again at
// another level replaces every figure of the grading before.

// First: it sets up the fake core before the modules that reach the core are loaded.
import { ENGINES, LEVELS, useGradingBot } from './testing/gradingBot';
import { describe, expect, it } from 'vitest';
import { listMatches } from '../library';
import { SMALL_MATCH_TEXT } from '../library/testing/fixtures';
import { ReviewSession } from './reviewSession.svelte';

useGradingBot();

/** A session with the bot list loaded and `level` chosen to grade with. */
async function sessionGradingWith(level: string, session = new ReviewSession()): Promise<ReviewSession> {
  await session.loadBots(ENGINES);
  session.chosenBot = `g:${level}`;
  await session.resolveGraders(ENGINES);
  return session;
}

/** What the Review screen shows of a graded match. */
function shown(session: ReviewSession) {
  const { match } = session.totals;
  return {
    label: session.gradesLabel,
    sides: (['bottom', 'top'] as const).map((side) => ({ pr: match?.[side].pr, decisions: match?.[side].totalDecisions })),
    plays: session.evals.map((grades) => grades.map((grade) => grade?.moveRows.map((row) => [row.notation, row.equity, row.isPlayed]) ?? null)),
    cubes: session.evals.map((grades) => grades.map((grade) => grade?.cube?.NoDoubleEquity ?? null)),
  };
}

async function reopened(id: string, level: string): Promise<ReviewSession> {
  const session = await sessionGradingWith(level);
  await session.open(id);
  return session;
}

describe('grading at each offered level', () => {
  it.each(LEVELS)('a match graded at %s reopens as graded, with the same figures and name', async (level) => {
    const session = await sessionGradingWith(level);
    expect(session.bots.map((bot) => bot.levelId)).toEqual(LEVELS);
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.analyze(ENGINES);
    const live = shown(session);
    expect(live.label).toBe(`GNU Backgammon (${level[0]}-ply)`);
    expect(live.sides.every((side) => side.decisions! > 0)).toBe(true);
    await session.save();
    expect(session.storeMessage).toBeNull();

    const again = await reopened(session.matchId!, level);
    expect(shown(again)).toEqual(live);
    expect(again.alreadyGraded).toBe(true);
    const row = (await listMatches()).find((listed) => listed.id === session.matchId)!;
    expect([row.engineLabel, row.prBottom, row.prTop]).toEqual([live.label, live.sides[0]!.pr, live.sides[1]!.pr]);
  });

  it('a grading at another level replaces every figure of the one before', async () => {
    const session = await sessionGradingWith('2ply');
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.analyze(ENGINES);
    await session.save();
    const before = shown(session);

    await sessionGradingWith('1ply', session);
    expect(session.alreadyGraded).toBe(false);
    await session.analyze(ENGINES);
    await session.save();
    const after = shown(session);
    expect(after.plays).not.toEqual(before.plays);

    const again = await reopened(session.matchId!, '1ply');
    expect(shown(again)).toEqual(after);
    const row = (await listMatches()).find((listed) => listed.id === session.matchId)!;
    expect([row.engineLabel, row.prBottom, row.prTop]).toEqual([after.label, after.sides[0]!.pr, after.sides[1]!.pr]);
  });
});
