// A grading left unsaved is kept, through the real store, across the program's end: the
// window's close keeps it beside its match, the next start offers it again as it was, the match
// keeping its stored grading until the player saves this one; saved or discarded, it is let go.

// First: it sets up the fake core before the modules that reach the core are loaded.
import { ENGINES, useGradingBot } from './testing/gradingBot';
import { describe, expect, it } from 'vitest';
import { listMatches } from '../library';
import { SMALL_MATCH_TEXT } from '../library/testing/fixtures';
import { finishBeforeClose } from '../host/windowClose';
import { KeptGradings, keptGradings } from './keptGradings.svelte';
import { ReviewSession } from './reviewSession.svelte';

const store = useGradingBot();

async function gradedWith(session: ReviewSession, level: string): Promise<void> {
  await session.loadBots(ENGINES);
  session.chosenBot = `g:${level}`;
  await session.resolveGraders(ENGINES);
  await session.analyze(ENGINES);
}

const figures = (session: ReviewSession) => ({
  label: session.gradesLabel,
  pr: [session.totals.match?.bottom.pr, session.totals.match?.top.pr],
  decisions: [session.totals.match?.bottom.totalDecisions, session.totals.match?.top.totalDecisions],
});

describe('a grading left unsaved when the window closes', () => {
  it('is kept beside its match, offered after the next start as it was, and let go once saved', async () => {
    const session = new ReviewSession();
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await gradedWith(session, '2ply');
    await session.save();
    const stored = figures(session);
    await gradedWith(session, '0ply');
    const unsaved = figures(session);
    expect([session.unsaved, unsaved.label]).toEqual([true, 'GNU Backgammon (0-ply)']);

    // The window closes with the grading shown: the close keeps it.
    keptGradings.show(session);
    await finishBeforeClose();
    keptGradings.leave(session);
    // The next start: a store opened again (rebuilt, as a newer version finds it) and a new keeping.
    await store.openAsUpgraded();
    const next = new KeptGradings();
    await next.restore();
    expect(next.gradings).toHaveLength(1);
    const back = next.gradings[0]!;
    expect([back.matchId, back.unsaved, back.review?.player1]).toEqual([session.matchId, true, session.review?.player1]);
    expect(figures(back)).toEqual(unsaved);
    // The match keeps its stored grading meanwhile.
    const row = (await listMatches()).find((listed) => listed.id === session.matchId)!;
    expect([row.prBottom, row.prTop]).toEqual(stored.pr);

    // Saved from its note: the list shows what the pane showed, and the store keeps it no more.
    await back.save();
    await next.letGo(back);
    const saved = (await listMatches()).find((listed) => listed.id === session.matchId)!;
    expect([saved.prBottom, saved.prTop]).toEqual(unsaved.pr);
    expect(await store.call('kept_gradings')).toEqual([]);
  });

  it('discarded after the next start, it is gone from the store, and the stored grading stays; deleted, its match takes it along', async () => {
    const session = new ReviewSession();
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await gradedWith(session, '1ply');
    const keeping = new KeptGradings();
    keeping.show(session);
    await keeping.keepAll();
    const next = new KeptGradings();
    await next.restore();
    const back = next.gradings.find((grading) => grading.matchId === session.matchId)!;
    expect(figures(back)).toEqual(figures(session));
    await next.letGo(back);
    expect(await store.call('kept_gradings')).toEqual([]);
    const reopened = new ReviewSession();
    await reopened.open(session.matchId!);
    expect([reopened.graded, reopened.unsaved]).toEqual([false, false]);

    // A match deleted takes a grading kept for it along.
    await keeping.keepAll();
    expect(await store.call('kept_gradings')).toHaveLength(1);
    await session.remove(session.matchId!);
    expect(await store.call('kept_gradings')).toEqual([]);
  });
});
