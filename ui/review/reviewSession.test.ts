import { describe, expect, it, onTestFinished, vi } from 'vitest';
import type { BotOption } from '../analysis/engine/bots';
import type { EngineInfo } from '../host/commands';
import type { Grader } from '../analysis/engine/graders';
import type { SilentEngine } from '../analysis/engine/engines';
import type { GamesProgress } from '../analysis/runs/grading';
import type { GraderSources } from '../analysis/engine/graderResolver';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import type { StoredDiceRecord } from '../game';
import { type MatchDocument, type ReadMatch, type SaveMatchInput, buildMatchDocument, readMatchDocument } from '../library';
import { FINISHED_MATCH_TEXT, SMALL_MATCH_TEXT, gradeFor, smallMatch } from '../library/testing/fixtures';
import { MAX_MATCH_TEXT_BYTES } from './matchImport';
import { ANALYSIS_STOPPED, GRADES_SHOWN_MS, NO_GRADER_YET, ReviewSession, type ReviewServices } from './reviewSession.svelte';
import { ungradedText } from './reviewText';

const ENGINES: EngineInfo[] = [{ id: 'one', name: 'One' } as EngineInfo];
const NOW = new Date('2026-12-15T10:00:00.000Z');

function grader(name: string, level = 'l2'): Grader {
  return { engineId: 'one', engineName: 'One', family: 'gnubg', level, levelLabel: level, name, canonicalDepth: 2, plyDepth: 2, evaluationEngineId: 1 };
}

function graderSources(): GraderSources {
  return services().services.graders;
}

/** An archive in memory that keeps documents as the store would, and services around it. */
function services(overrides: Partial<ReviewServices> = {}) {
  const stored = new Map<string, unknown>();
  const saves: SaveMatchInput[] = [];
  let next = 0;
  const base: ReviewServices = {
    loadMatch: async (id) => {
      const doc = stored.get(id);
      if (doc === undefined) throw new Error(`no match ${id}`);
      return readMatchDocument(JSON.parse(JSON.stringify(doc))) as ReadMatch<StoredDiceRecord>;
    },
    saveMatch: async (input) => {
      saves.push(input);
      const id = input.id ?? `00000000-0000-4000-8000-${String(++next).padStart(12, '0')}`;
      stored.set(id, buildMatchDocument({ ...input, id }, NOW));
      return id;
    },
    deleteMatch: async (id) => void stored.delete(id),
    listBots: async () => [],
    graders: {
      moveGrader: async () => grader('One 2-ply'),
      cubeGrader: async () => grader('One cube', 'c'),
      botGraders: async (bot) => ({ move: grader(bot.name, bot.levelId), cube: null }),
    },
    gradeGames: async (games, _engines, onProgress) =>
      games.map((turns, game) => {
        const grades = turns.map((turn) => ({ ...gradeFor(turn, 1, null), moveEngine: 'One 2-ply' }));
        grades.forEach((_, index) => onProgress(game, index + 1, turns.length, grades.slice(0, index + 1)));
        return grades;
      }),
    fetchSample: async () => new Response(SMALL_MATCH_TEXT),
    now: () => NOW,
    listenSilentEngines: () => () => {},
    forgetKeptGrading: async () => {},
    ...overrides,
  };
  return { services: base, stored, saves };
}

describe('importing a match text', () => {
  it('saves it as imported with an end time and opens it at once', async () => {
    const { services: s, saves, stored } = services();
    const session = new ReviewSession(s);
    await session.importText(FINISHED_MATCH_TEXT, 'small.mat');
    expect(saves).toHaveLength(1);
    expect(saves[0]).toMatchObject({ source: 'imported', endedUtc: NOW.toISOString(), evals: [] });
    expect(session.review?.games).toHaveLength(2);
    const doc = stored.get(session.matchId!) as MatchDocument;
    expect([doc.match.ended_utc, doc.match.position_count]).toEqual([NOW.toISOString(), doc.turns.length]);
    expect(session.matchId).not.toBeNull();
    expect([session.source, session.endedUtc, session.openMessage, session.importNotes, session.importing]).toEqual(['imported', NOW.toISOString(), null, null, false]);
  });

  it('stores a match that stops short of its length as unfinished, and says so', async () => {
    const { services: s, saves } = services();
    const session = new ReviewSession(s);
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    expect(saves[0]).toMatchObject({ endedUtc: null });
    expect(session.importNotes).toBe('The match to 3 stands at 1–2 where the file ends, so it is stored as unfinished.');
  });

  it('opens the match in hand as reading it back from the store would, without reading it', async () => {
    const { services: s } = services();
    const loads = vi.spyOn(s, 'loadMatch');
    const imported = new ReviewSession(s);
    await imported.importText(FINISHED_MATCH_TEXT, 'small.mat');
    expect(loads).not.toHaveBeenCalled();
    const reopened = new ReviewSession(s);
    await reopened.open(imported.matchId!);
    const state = (session: ReviewSession) => ({
      review: session.review,
      evals: session.evals,
      seats: session.seats,
      source: session.source,
      endedUtc: session.endedUtc,
      diceRecord: session.diceRecord,
      storedTotals: session.storedTotals,
      openMessage: session.openMessage,
      graded: session.graded,
    });
    expect(state(imported)).toEqual(state(reopened));
  });

  it('saves a file whose last game is left out once, without it, as the match the games kept show', async () => {
    const { services: s, saves, stored } = services();
    const session = new ReviewSession(s);
    // The last play cannot be made with 2-1: the file's match is finished, the games kept are not.
    await session.importText(FINISHED_MATCH_TEXT.replace('2) 61: 13/7 8/7', '2) 21: 13/7 8/7'), 'left.mat');
    // The save begun as the games were replayed was given up at that game, and nothing of it kept.
    expect(saves.map((save) => save.endedUtc)).toEqual([NOW.toISOString(), null]);
    expect(stored.size).toBe(1);
    const doc = [...stored.values()][0] as MatchDocument;
    expect([doc.games.map((game) => game.game_id), doc.match.ended_utc, doc.match.position_count]).toEqual([[1], null, doc.turns.length]);
    expect(session.review?.games.map((game) => game.gameNumber)).toEqual([1]);
    expect(session.importNotes).toBe(
      'Game 2 could not be replayed: at turn 2, 13/7 8/7 is not a legal play of 2-1. It was left out. The match to 3 stands at 0–2 where the file ends, so it is stored as unfinished.',
    );
  });

  it('keeps a game given up after a roll, with the points its cube allows, and the match finished', async () => {
    const { services: s, saves } = services();
    const session = new ReviewSession(s);
    // Ann rolls 3-2 and gives up; the file claims more points than a game at a cube of 2 can be worth.
    const text = [
      ' 3 point match',
      '',
      ' Game 1',
      ' Ann : 0                        Bob : 0',
      '  1) 31: 8/5 6/5                 64: 24/18 13/9',
      '  2)  Doubles => 2                Drops',
      '      Wins 1 point',
      '',
      ' Game 2',
      ' Ann : 1                        Bob : 0',
      '  1) 42: 8/4 6/4                 61: 13/7 8/7',
      '  2)  Doubles => 2                Takes',
      '  3) 32: ????                     Wins 4016 point',
      '  4)',
      '',
    ].join('\n');
    await session.importText(text, 'given-up.mat');
    expect(saves[0]).toMatchObject({ endedUtc: NOW.toISOString() });
    const game = session.review!.games[1]!;
    expect([game.turns.length, game.winner, game.pointsWon]).toEqual([5, 'top', 6]);
    expect(game.turns[4]).toMatchObject({ player: 'bottom', die1: 3, die2: 2, notation: '' });
    expect(session.importNotes).toBe(
      'Game 2 says it was won for 4016 points at a cube of 2; a game is worth at most 6 points there, so 6 are kept. ' +
        'Game 2 ends with a roll of 3-2 that Ann did not play: the game was given up there, won by Bob.',
    );
    const reopened = new ReviewSession(s);
    await reopened.open(session.matchId!);
    expect(reopened.review).toEqual(session.review);
    expect(reopened.endedUtc).toBe(NOW.toISOString());

    // A result that says it won the match keeps the match finished, though the points it may keep do not reach the length.
    const claimed = new ReviewSession(s);
    await claimed.importText(
      [' 5 point match', '', ' Game 1', ' Ann : 0                        Bob : 0', '  1) 31: 8/5 6/5                 64: 24/18 13/9', '  2) 52: ????', '                                  Wins 5 point and the match', ''].join('\n'),
      'claimed.mat',
    );
    expect([claimed.review!.games[0]!.pointsWon, claimed.endedUtc]).toEqual([3, NOW.toISOString()]);
    expect(claimed.importNotes).toBe(
      'Game 1 says it was won for 5 points at a cube of 1; a game is worth at most 3 points there, so 3 are kept. ' +
        'Game 1 ends with a roll of 5-2 that Ann did not play: the game was given up there, won by Bob.',
    );
  });

  it('the sample twice gives two matches with different ids', async () => {
    const { services: s, stored } = services();
    const session = new ReviewSession(s);
    await session.importSample();
    const first = session.matchId;
    await session.importSample();
    expect(stored.size).toBe(2);
    expect(session.matchId).not.toBe(first);
  });

  it('a failing sample fetch shows its status and stores nothing', async () => {
    const { services: s, saves } = services({ fetchSample: async () => new Response('', { status: 404 }) });
    const session = new ReviewSession(s);
    await session.importSample();
    expect(session.openMessage).toBe('sample.mat: 404');
    expect(saves).toEqual([]);
  });

  const file = (name: string, parts: BlobPart[], size?: number) => {
    const made = new File(parts, name);
    return size === undefined ? made : Object.defineProperty(made, 'size', { value: size });
  };

  it.each([
    ['a text without games', file('notes.txt', ['just some words\nand more\n']), 'No games found in notes.txt'],
    ['an empty file', file('empty.mat', []), 'empty.mat is empty — there is no match in it.'],
    ['a file of blanks', file('blank.mat', ['  \n\n ']), 'blank.mat is empty — there is no match in it.'],
    ['a binary file', file('photo.mat', [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0, 0xff, 0xfe, 0x20])]), 'photo.mat is not a match text file.'],
    ['a 50 MB file', file('huge.mat', ['x'], 50 * 1024 * 1024), 'huge.mat is too large to be a match text (50.0 MB; at most 4.0 MB).'],
  ])('%s gives a clear message and changes nothing', async (_what, chosen, message) => {
    const { services: s, saves } = services();
    const session = new ReviewSession(s);
    const read = vi.spyOn(chosen, 'text');
    await session.importFile(chosen);
    expect(session.openMessage).toBe(message);
    expect(saves).toEqual([]);
    expect(session.review).toBeNull();
    if (chosen.size > MAX_MATCH_TEXT_BYTES) expect(read).not.toHaveBeenCalled();
  });

  it('a failed save shows the store text and opens nothing', async () => {
    const { services: s } = services({ saveMatch: async () => Promise.reject(new Error('the store is full')) });
    const session = new ReviewSession(s);
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    expect([session.openMessage, session.review, session.importing]).toEqual(['the store is full', null, false]);
  });
});

describe('browsing the open match', () => {
  it('another game, or another match, is shown from its first turn', async () => {
    const { services: s } = services();
    const session = new ReviewSession(s);
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    session.browsing.navigate('nav.lastTurn');
    expect(session.browsing.index).toBe(smallMatch().games[0]!.turns.length - 1);
    session.selectGame(1);
    expect(session.browsing.index).toBe(0);
    session.browsing.navigate('nav.nextTurn');
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    expect([session.selectedGame, session.browsing.index]).toEqual([0, 0]);
  });
});

describe('saving from Review', () => {
  it('keeps the loaded end time, the source and the id, so a finished match stays finished', async () => {
    const { services: s, saves } = services();
    const session = new ReviewSession(s);
    await session.importText(FINISHED_MATCH_TEXT, 'small.mat');
    const id = session.matchId;
    await session.save();
    expect(saves[1]).toMatchObject({ id, endedUtc: NOW.toISOString(), source: 'imported' });
    await session.open(id!);
    expect(session.endedUtc).toBe(NOW.toISOString());
  });

  it('a failed open keeps the match that was open', async () => {
    const { services: s } = services();
    const session = new ReviewSession(s);
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    const review = session.review;
    await session.open('missing');
    expect(session.storeMessage).toBe('no match missing');
    expect(session.review).toBe(review);
  });
});

describe('grading the match', () => {
  it('grades game by game, turns done rising to the total, and the grades save and read back', async () => {
    const progress: number[] = [];
    // A report a showing apart: each one is shown.
    let clock = NOW.getTime();
    const { services: s } = services({ now: () => new Date((clock += GRADES_SHOWN_MS)) });
    const session = new ReviewSession({
      ...s,
      gradeGames: async (games, engines, onProgress, graders, stopped) =>
        s.gradeGames(games, engines, (game, done, total, results) => {
          onProgress(game, done, total, results);
          progress.push(session.turnsDone);
        }, graders, stopped),
    });
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.resolveGraders(ENGINES);
    expect(session.graded).toBe(false);
    // The PR graph is hidden until the grades rank plays: no points are worked out for it.
    expect(session.progression).toEqual([]);
    await session.analyze(ENGINES);
    expect(session.graded).toBe(true);
    expect(session.progression.length).toBeGreaterThan(0);
    const total = smallMatch().games.reduce((sum, game) => sum + game.turns.length, 0);
    expect(progress).toEqual(Array.from({ length: total }, (_, index) => index + 1));
    expect([session.turnsDone, session.turnsTotal, session.analyzing]).toEqual([total, total, false]);
    expect(session.totals.computed).toBe(true);
    expect(session.gradesLabel).toBe('One 2-ply');
    expect(session.alreadyGraded).toBe(true);
    // Until it is saved the grading is not the stored one: leaving the screen keeps it.
    expect(session.unsaved).toBe(true);

    await session.save();
    expect(session.unsaved).toBe(false);
    await session.open(session.matchId!);
    const graded = session.evals.flat().filter((grade): grade is TurnGrade => grade !== null);
    expect(graded.length).toBeGreaterThan(0);
    expect(graded.every((grade) => grade.moveRows.length > 0)).toBe(true);
    // Reopened, the grades bear the stored engine's name, and are still known as this bot's.
    expect(session.gradesLabel).toBe('GNU Backgammon (2-ply)');
    expect(session.alreadyGraded).toBe(true);
    // The ratings the match list shows (the stored ones) are those the reopened match computes.
    const stored = session.storedTotals!;
    expect([session.totals.match?.bottom.pr, session.totals.match?.top.pr]).toEqual([stored.bottom.pr, stored.top.pr]);
  });

  it("a fast engine's reports are shown at most once per interval, the finished grades always", async () => {
    const shown: number[] = [];
    const { services: s } = services();
    const session = new ReviewSession({
      ...s,
      gradeGames: async (games, engines, onProgress, graders, stopped) =>
        s.gradeGames(games, engines, (game, done, total, results) => {
          onProgress(game, done, total, results);
          shown.push(session.evals[0]!.length);
        }, graders, stopped),
    });
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.resolveGraders(ENGINES);
    await session.analyze(ENGINES);
    // The clock stands still: the first report of the first game is shown, then the whole game.
    expect(shown.slice(0, 6)).toEqual([1, 1, 1, 1, 1, 1]);
    expect(session.evals.map((grades) => grades.length)).toEqual(smallMatch().games.map((game) => game.turns.length));
  });

  it('says how many turns an engine failed on, and does not call the match graded, before and after a save', async () => {
    const { services: s } = services();
    const failing = 'One 2-ply could not answer: the engine process ended';
    const session = new ReviewSession({
      ...s,
      // The engine fails on the second game's one play, and unexpectedly on the first game's second.
      gradeGames: async (games, engines, onProgress, graders, stopped) =>
        (await s.gradeGames(games, engines, onProgress, graders, stopped)).map((grades, game) =>
          grades.map((grade, turn) => {
            if (game === 0 && turn === 1) return null;
            if (game === 1 && turn === 1) return { ...grade!, moveRows: [], moveError: null, failure: failing };
            return grade;
          }),
        ),
    });
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.resolveGraders(ENGINES);
    await session.analyze(ENGINES);
    expect(session.ungraded).toEqual({ count: 2, stopped: 0, failure: failing });
    expect(ungradedText(session.ungraded)).toBe('2 turns could not be graded: the figures leave them out. Analyze the match again to fill them.');
    expect([session.graded, session.alreadyGraded]).toEqual([true, false]);

    await session.save();
    await session.open(session.matchId!);
    expect(session.ungraded).toEqual({ count: 2, stopped: 0, failure: null });
    expect(session.alreadyGraded).toBe(false);

    // Graded again by an engine that answers, every turn is filled.
    const whole = new ReviewSession(s);
    await whole.open(session.matchId!);
    await whole.resolveGraders(ENGINES);
    await whole.analyze(ENGINES);
    expect([whole.ungraded.count, whole.alreadyGraded, ungradedText(whole.ungraded)]).toEqual([0, true, null]);
  });

  it('the count of turns done is shown at most once per interval, and a count left over once it is up', async () => {
    vi.useFakeTimers();
    onTestFinished(() => void vi.useRealTimers());
    let clock = NOW.getTime();
    const counts: number[] = [];
    let leftOver: number | null = null;
    const { services: s } = services({
      now: () => new Date(clock),
      gradeGames: async (games, _engines, onProgress) => {
        const [turns] = games;
        for (let index = 0; index < 6; index++) {
          onProgress(0, index + 1, turns!.length, []);
          counts.push(session.turnsDone);
          clock += GRADES_SHOWN_MS / 2;
        }
        // No report follows the sixth: it is shown once the interval since the fifth is up.
        await vi.advanceTimersByTimeAsync(GRADES_SHOWN_MS * 2);
        leftOver = session.turnsDone;
        return games.map((game) => game.map(() => null));
      },
    });
    const session = new ReviewSession(s);
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.resolveGraders(ENGINES);
    await session.analyze(ENGINES);
    expect(counts).toEqual([1, 1, 3, 3, 5, 5]);
    expect(leftOver).toBe(6);
  });

  it('a stopped run ends at once, though an engine never answers, and keeps the grades it has', async () => {
    let toldToStop: (() => boolean) | null = null;
    const { services: s } = services({
      gradeGames: (games, _engines, onProgress, _graders, stopped) => {
        toldToStop = stopped;
        const [turns] = games;
        onProgress(0, 1, turns!.length, [{ ...gradeFor(turns![0]!, 1, null), moveEngine: 'One 2-ply' }]);
        return new Promise(() => {});
      },
    });
    const session = new ReviewSession(s);
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.resolveGraders(ENGINES);
    const run = session.analyze(ENGINES);
    expect([session.analyzing, toldToStop!()]).toEqual([true, false]);
    session.stopAnalysis();
    await run;
    expect([session.analyzing, session.analysisMessage, toldToStop!()]).toEqual([false, ANALYSIS_STOPPED, true]);
    expect(session.evals[0]!.filter((grade) => grade !== null)).toHaveLength(1);
    expect(session.graded).toBe(true);
  });

  it("says of the grading engine whose process stops answering what the run does, and of no other engine", async () => {
    const listeners = new Set<(silent: SilentEngine) => void>();
    const tell = (silent: SilentEngine) => listeners.forEach((handler) => handler(silent));
    let progress: GamesProgress = () => {};
    const { services: s } = services({
      listenSilentEngines: (handler) => {
        listeners.add(handler);
        return () => listeners.delete(handler);
      },
      gradeGames: (_games, _engines, onProgress) => {
        progress = onProgress;
        return new Promise(() => {});
      },
    });
    const session = new ReviewSession(s);
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.resolveGraders(ENGINES);
    const run = session.analyze(ENGINES);
    tell({ engineId: 'another', waitedSeconds: null });
    expect(session.silentNotice).toBeNull();
    tell({ engineId: 'one', waitedSeconds: null });
    expect(session.silentNotice).toBe("A process of One is not answering: its turns go to the engine's other processes.");
    // With no other process to turn to, the run waits on it, and says for how long.
    tell({ engineId: 'one', waitedSeconds: 45 });
    expect(session.silentNotice).toBe('One has not answered for 45 s: the run waits for it, or Stop ends it.');
    tell({ engineId: 'one', waitedSeconds: 200 });
    expect(session.silentNotice).toBe('One has not answered for 3 min: the run waits for it, or Stop ends it.');
    // A turn graded: it answers again.
    progress(0, 1, 3, []);
    expect(session.silentNotice).toBeNull();
    tell({ engineId: 'one', waitedSeconds: null });
    session.stopAnalysis();
    await run;
    expect(session.silentNotice).toBeNull();
    // An engine whose turns cannot be graded is named in the core's words, after the run too.
    const next = session.analyze(ENGINES);
    const failing = 'One stopped 5 times in a row: out of memory';
    tell({ engineId: 'one', waitedSeconds: null, failing });
    tell({ engineId: 'one', waitedSeconds: 45 });
    expect(session.silentNotice).toBe(failing);
    session.stopAnalysis();
    await next;
    expect(session.silentNotice).toBe(failing);
    expect(listeners.size).toBe(0);
  });

  it('without graders the run does not start and says why', async () => {
    const { services: s } = services({ graders: { ...graderSources(), moveGrader: async () => null } });
    const session = new ReviewSession(s);
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.analyze(ENGINES);
    expect(session.analysisMessage).toBe(NO_GRADER_YET);
    await session.resolveGraders(ENGINES);
    await session.analyze(ENGINES);
    expect([session.analysisMessage, session.analyzing]).toEqual(['no engine available to evaluate with', false]);
  });

  it('a chosen bot that cannot be resolved names its label', async () => {
    const bot: BotOption = { id: 'one:deep', name: 'One deep', engineId: 'one', family: 'gnubg', levelId: 'deep', canonicalDepth: 4, plyDepth: 4, evaluationEngineId: null };
    const { services: s } = services({ listBots: async () => [bot], graders: { ...graderSources(), botGraders: async () => Promise.reject(new Error('One has no level "deep"')) } });
    const session = new ReviewSession(s);
    await session.loadBots(ENGINES);
    session.chosenBot = bot.id;
    await session.resolveGraders(ENGINES);
    expect([session.graders, session.graderError]).toEqual([null, 'cannot grade with One deep: One has no level "deep"']);
  });

  it('a grading failure stops the run with its text', async () => {
    const { services: s } = services({ gradeGames: async () => Promise.reject(new Error('engine gone')) });
    const session = new ReviewSession(s);
    await session.importText(SMALL_MATCH_TEXT, 'small.mat');
    await session.resolveGraders(ENGINES);
    await session.analyze(ENGINES);
    expect([session.analysisMessage, session.analyzing]).toEqual(['engine gone', false]);
  });

  it('a later resolution wins over an earlier one that answers last', async () => {
    let release: (move: Grader) => void = () => undefined;
    let calls = 0;
    const { services: s } = services({
      graders: {
        ...graderSources(),
        moveGrader: () => (++calls === 1 ? new Promise<Grader>((resolve) => (release = resolve)) : Promise.resolve(grader('newer'))),
        cubeGrader: async () => null,
      },
    });
    const session = new ReviewSession(s);
    const first = session.resolveGraders(ENGINES);
    await session.resolveGraders(ENGINES);
    release(grader('older'));
    await first;
    expect(session.graders?.move.name).toBe('newer');
  });
});

describe('importing a match text with a name longer than the store keeps', () => {
  it('cuts the name to 100 characters, never inside one, and says so', async () => {
    const { services: s, saves } = services();
    const session = new ReviewSession(s);
    const kept = `${'é'.repeat(99)}🎲`;
    await session.importText(SMALL_MATCH_TEXT.replaceAll('Ann', `${kept}${'x'.repeat(30)}`), 'long.mat');
    expect(saves).toHaveLength(1);
    expect(saves[0]!.review.player1).toBe(kept);
    expect(saves[0]!.review.player2).toBe('Bob');
    expect(session.review?.player1).toBe(kept);
    // The small match stops before its end, which the note says after the cut name.
    expect(session.importNotes).toBe(
      "Player 1's name was 130 characters long and was cut to the 100 the library keeps. The match to 3 stands at 1–2 where the file ends, so it is stored as unfinished.",
    );
  });
});
