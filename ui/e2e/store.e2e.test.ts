import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { type Dirent, chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { matchTotalsOf } from '../analysis';
import { readMatchDocument } from '../library';
import { rowRatings } from '../review/reviewText';
import { LONG_STEP_DEADLINE_MS, pageAnswer, programPath, readLog, removeHome, screenshot, startDisplay, startExpectingFailure, startSession, waitFor, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

// The store's work runs on its own thread: the window answers and paints while the store
// opens and while it saves or loads a long match.

let display: Awaited<ReturnType<typeof startDisplay>>;

const fixtureTool = resolve(process.env.KR_MATCH_FIXTURE ?? join(programPath, '..', 'tests', 'store', 'kr-match-fixture'));
const parts = ['games', 'turns', 'turnMoves', 'turnEvals', 'gameEvals', 'matchEvals', 'moveHints', 'cubeDecisions'];

beforeAll(async () => {
  display = await startDisplay();
});

afterAll(() => display?.stop());

interface Answer<T> {
  value?: T;
  error?: string;
}

// Sends the commands from the page at once, in this order, and resolves with their answers.
async function sendTogether(session: Session, calls: [string, Record<string, unknown>][]): Promise<Answer<unknown>[]> {
  return pageAnswer(
    session.driver,
    `the answers to ${calls.map(([name]) => name).join(' and ')}`,
    `const [calls, done] = arguments;
     Promise.all(calls.map(([name, args]) => window.__KR_HOST__.invoke(name, args).then(
       (value) => ({ value }), (error) => ({ error: String(error) }))))
       .then(done);`,
    [calls],
    LONG_STEP_DEADLINE_MS,
  );
}

describe('while the store opens', () => {
  // The server program is reached through `unshare` when the program runs as root; a wrapper
  // of that name first on PATH holds every start of it back until the test lets it go.
  it.skipIf(process.getuid?.() !== 0)('answers build_info at once and a store command after the open', async () => {
    const home = mkdtempSync(join(tmpdir(), 'kr-e2e-slow-store-'));
    const bin = join(home, 'bin');
    const release = join(home, 'release');
    mkdirSync(bin);
    const real = execFileSync('sh', ['-c', 'command -v unshare'], { encoding: 'utf8' }).trim();
    writeFileSync(join(bin, 'unshare'), `#!/bin/sh\nwhile [ ! -e "${release}" ]; do sleep 0.1; done\nexec "${real}" "$@"\n`);
    chmodSync(join(bin, 'unshare'), 0o755);
    const session = await startSession({ display: display.display, home, env: { PATH: `${bin}:${process.env.PATH}` } });
    try {
      // build_info answers while list_matches, sent with it, still waits for the held-back store.
      const first = (await pageAnswer(
        session.driver,
        'build_info sent beside a store command',
        `const done = arguments[0];
         const host = window.__KR_HOST__;
         let listed = false;
         window.__krListed = host.invoke('list_matches', {}).then(
           (value) => ({ value }), (error) => ({ error: String(error) })).finally(() => { listed = true; });
         host.invoke('build_info', {}).then(
           (value) => done({ info: value, listedBefore: listed }), (error) => done({ error: String(error) }));`,
      )) as { info?: unknown; listedBefore?: boolean; error?: string };
      expect(first.error).toBeUndefined();
      expect(first.info).toMatchObject({ version: expect.any(String), commit: expect.any(String) });
      expect(first.listedBefore).toBe(false);
      writeFileSync(release, '');
      const matches = (await pageAnswer(session.driver, 'the store command once the store opened', 'window.__krListed.then(arguments[0]);')) as Answer<unknown>;
      expect(matches.error).toBeUndefined();
      expect(matches.value).toEqual([]);
    } finally {
      // Let go on every path, so that the program's store can close as it ends.
      writeFileSync(release, '');
      await session.stop();
    }
  });

  it('ends the program with the reason shown when the store cannot open', async () => {
    const home = mkdtempSync(join(tmpdir(), 'kr-e2e-no-store-'));
    const cluster = join(home, 'app', 'store', 'cluster');
    mkdirSync(cluster, { recursive: true });
    writeFileSync(join(cluster, 'PG_VERSION'), '99\n');
    try {
      const failed = await startExpectingFailure({ display: display.display, home });
      const reason = `cannot open the local store at ${join(home, 'app', 'store')}: `;
      expect(failed.status).toBe(1);
      expect(failed.dialog).toContain(`Korvane Desktop cannot start: ${reason}`);
      expect(failed.stderr).toContain(`Korvane Desktop cannot start: ${reason}`);
      expect(readLog(join(home, 'app'))).toContain(`[ERROR][korvane_desktop_lib] the local store is unavailable: ${reason}`);
    } finally {
      removeHome(home);
    }
  });
});

describe('a library longer than a page of the store', () => {
  it('is read further as its list is scrolled, down to the oldest match', async () => {
    const home = mkdtempSync(join(tmpdir(), 'kr-e2e-long-library-'));
    // An engine listed keeps the dialog of a first start without one from covering the window.
    const testEngine = join(dirname(programPath), 'tests', 'engines', 'kr-test-engine');
    writeFileSync(join(home, 'engines.local.json'), JSON.stringify({ engines: [{ id: 'one', name: 'One', command: testEngine, instances: 1 }] }));
    const session = await startSession({ display: display.display, home, workDir: home });
    try {
      // 205 small matches, saved one after another: the first is the oldest.
      const ids = await pageAnswer<string[]>(
        session.driver,
        'the 205 matches saved',
        `const done = arguments[arguments.length - 1];
         (async () => {
           const ids = [];
           for (let i = 0; i < 205; i++) {
             const id = crypto.randomUUID();
             await window.__KR_HOST__.invoke('save_match', { doc: { match: { id, player_bottom: 'Ann', player_top: 'Bob ' + i, length: 1, source: 'imported', ended_utc: new Date().toISOString() } } });
             ids.push(id);
           }
           return ids;
         })().then(done, (error) => done(String(error)));`,
        [],
        LONG_STEP_DEADLINE_MS,
      );
      expect(ids).toHaveLength(205);
      const screens = By.xpath("//header[contains(@class,'top-bar')]//button[normalize-space()='Review']");
      await (await waitFor('the top bar\'s Review button', async () => (await session.driver.findElements(screens))[0])).click();
      const rows = () => session.driver.findElements(By.css('.library li[data-match-id]'));
      await waitFor('the first page', async () => ((await rows()).length === 200 ? true : undefined));
      expect(await session.driver.findElement(By.css('#review-finished')).getText()).toBe('Matches 200+');
      // Scrolled to its end as a player would, the list reads on until the oldest is in it.
      await waitFor('the oldest match', async () => {
        await session.driver.executeScript(`
          for (let box = document.querySelector('.library .rows'); box; box = box.parentElement) {
            if (box.scrollHeight > box.clientHeight + 1) box.scrollTop = box.scrollHeight;
          }`);
        return (await session.driver.findElements(By.css(`.library li[data-match-id="${ids[0]}"]`))).length === 1 ? true : undefined;
      });
      expect((await rows()).length).toBe(205);
      await waitFor('the heading of the whole list', async () =>
        (await session.driver.findElement(By.css('#review-finished')).getText()) === 'Matches 205' ? true : undefined,
      );
      expect(await session.driver.findElements(By.css('[data-testid=show-more]'))).toHaveLength(0);
      const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-store-shots');
      mkdirSync(shots, { recursive: true });
      await screenshot(session.driver, join(shots, 'long-library-end.png'));
    } finally {
      await session.stop();
      removeHome(home);
    }
  });
});

describe('a store a newer version wrote', () => {
  /** Every file of a folder, by its path inside it, with what it holds. */
  const filesOf = (folder: string): Record<string, string> =>
    Object.fromEntries(
      (readdirSync(folder, { recursive: true, withFileTypes: true }) as Dirent[])
        .filter((entry) => entry.isFile())
        .map((entry) => {
          const path = join(entry.parentPath, entry.name);
          return [relative(folder, path), createHash('sha256').update(readFileSync(path)).digest('hex')];
        }),
    );

  it('is not opened: the program says which version wrote it and leaves every file as it was', async () => {
    const home = mkdtempSync(join(tmpdir(), 'kr-e2e-newer-store-'));
    const store = join(home, 'app', 'store');
    try {
      const first = await startSession({ display: display.display, home, workDir: home });
      try {
        expect((await first.call('list_matches')).err).toBeUndefined();
      } finally {
        await first.stop();
      }
      const written = JSON.parse(readFileSync(join(store, 'written_by.json'), 'utf8')) as { version: string; schema: string };
      expect(written.schema).toMatch(/^[0-9a-f]{64}$/);
      writeFileSync(join(store, 'written_by.json'), JSON.stringify({ version: '999.0.0', schema: 'f'.repeat(64) }, null, 2));
      const before = filesOf(store);
      const failed = await startExpectingFailure({ display: display.display, home });
      const reason = 'This library was written by Korvane Desktop 999.0.0, newer than this one: update to open it.';
      expect(failed.status).toBe(1);
      expect(failed.dialog).toContain(reason);
      expect(filesOf(store)).toEqual(before);
    } finally {
      removeHome(home);
    }
  });
});

describe('while the store works', () => {
  let session: Session;
  const longId = '7d1e2f30-4a5b-4c6d-8e9f-0a1b2c3d4e5f';

  const startShared = async () => {
    const started = await startSession({ display: display.display });
    const text = execFileSync(fixtureTool, [longId], { encoding: 'utf8', maxBuffer: 64 << 20 });
    await started.driver.executeScript('window.__krLongDoc = arguments[0];', text);
    return started;
  };

  beforeEach(async () => {
    session = await sessionForNextTest(session, startShared);
  });

  afterAll(async () => {
    await session?.stop();
  });

  it('saves a long match sent from the page whole, answering and painting meanwhile', async () => {
    // The page's own writing of the document and its crossing to the core come first; from
    // then on, until the save answers, build_info is called every 20 ms and animation frames
    // are counted. How fast they come is the benchmark's to say (bench/startup/large_values).
    const seen = (await pageAnswer(
      session.driver,
      'the save of the long match',
      `const done = arguments[0];
       const host = window.__KR_HOST__;
       const doc = JSON.parse(window.__krLongDoc);
       let saving = true;
       const saved = host.invoke('save_match', { doc }).then(
         () => ({}), (error) => ({ error: String(error) })).finally(() => { saving = false; });
       let frames = 0;
       const frame = () => {
         frames += 1;
         if (saving) requestAnimationFrame(frame);
       };
       (async () => {
         await host.invoke('build_info', {});
         requestAnimationFrame(frame);
         let answered = 0;
         while (saving) {
           await host.invoke('build_info', {});
           if (saving) answered += 1;
           await new Promise((r) => setTimeout(r, 20));
         }
         done({ save: await saved, answered, frames });
       })();`,
      [],
      LONG_STEP_DEADLINE_MS,
    )) as { save: { error?: string }; answered: number; frames: number };
    expect(seen.save.error).toBeUndefined();
    // A window held by the save would answer the first call only once the save had ended.
    expect(seen.answered).toBeGreaterThan(3);
    expect(seen.frames).toBeGreaterThan(3);

    const loaded = await session.call('load_match', { id: longId });
    expect(loaded.err).toBeUndefined();
    const sent = JSON.parse((await session.driver.executeScript('return window.__krLongDoc;')) as string) as Record<string, unknown[]>;
    const doc = loaded.ok as Record<string, unknown[]> & { match: { id: string } };
    expect(doc.match.id).toBe(longId);
    for (const part of parts) expect([part, doc[part]?.length]).toEqual([part, sent[part]!.length]);
  });

  it('saves a long match sent as it is written, and gives a stream up as soon as the page does', async () => {
    const id = '2c3d4e5f-6071-4829-8b0c-2d3e4f5a6b7c';
    const seen = (await pageAnswer(
      session.driver,
      'the saves of the written match and the list after them',
      `const [id, done] = arguments;
       const host = window.__KR_HOST__;
       const text = '{"doc":' + window.__krLongDoc.replace('${longId}', id) + '}';
       // The arguments as a source that hands over a quarter of a megabyte at a time, in tasks
       // of their own, as the page's writing in slices does; the second fails after 3 MB.
       async function* written(upTo) {
         for (let at = 0; at < text.length; at += 1 << 18) {
           if (at >= upTo) throw 'the page stopped writing';
           await new Promise((r) => setTimeout(r, 0));
           yield [text.slice(at, at + (1 << 18))];
         }
       }
       (async () => {
         const saved = await host.invoke('save_match', written(Infinity)).then(() => ({}), (error) => ({ error: String(error) }));
         const failed = await host.invoke('save_match', written(3 << 20)).then(() => ({}), (error) => ({ error: String(error) }));
         // The store goes on with the next call: it does not wait for the rest, which never comes.
         const listed = await host.invoke('list_matches', {}).then(() => ({}), (error) => ({ error: String(error) }));
         done({ saved, failed, listed });
       })();`,
      [id],
      LONG_STEP_DEADLINE_MS,
    )) as { saved: { error?: string }; failed: { error?: string }; listed: { error?: string } };
    expect(seen.saved.error).toBeUndefined();
    expect(seen.failed.error).toBe('the page stopped writing');
    expect(seen.listed.error).toBeUndefined();
    const loaded = await session.call('load_match', { id });
    const sent = JSON.parse((await session.driver.executeScript('return window.__krLongDoc;')) as string) as Record<string, unknown[]>;
    const doc = loaded.ok as Record<string, unknown[]>;
    for (const part of parts) expect([part, doc[part]?.length]).toEqual([part, sent[part]!.length]);
  });

  it('runs a save and a load sent back to back in the order they were sent', async () => {
    const id = '1b2c3d4e-5f60-4718-9a0b-1c2d3e4f5a6b';
    for (const name of ['Ann', 'Bea']) {
      const doc = { match: { id, player_bottom: name }, games: [{ game_id: 1 }] };
      const [saved, loaded] = await sendTogether(session, [
        ['save_match', { doc }],
        ['load_match', { id }],
      ]);
      expect(saved!.error).toBeUndefined();
      expect((loaded!.value as { match: { player_bottom: string } }).match.player_bottom).toBe(name);
    }
  });
});

describe('a store an earlier version built', () => {
  // The document the previous version's own code wrote for a graded match: its take and drop
  // were graded from the taker's position, and the opening roll counted a cube decision.
  const fixture = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'fixtures', 'store', 'previous_graded_match.json');
  const shots = process.env.KR_SCREENSHOTS ?? join(tmpdir(), 'kr-store-shots');

  /** The Review screen's list row of the match: its PR text once the row is drawn (and, when given, once it reads `wanted`). */
  async function reviewedRatings(session: Session, id: string, wanted?: string): Promise<string> {
    const screens = By.xpath("//header[contains(@class,'top-bar')]//button[normalize-space()='Review']");
    const button = await waitFor('the top bar\'s Review button', async () => (await session.driver.findElements(screens))[0]);
    await button.click();
    return waitFor(`the Review screen's row of match ${id}`, async () => {
      const rows = await session.driver.findElements(By.css(`.library li[data-match-id="${id}"] .pr`));
      const text = rows.length === 1 ? await rows[0]!.getText() : undefined;
      return wanted === undefined || text === wanted ? text : undefined;
    });
  }

  it('shows a graded match with its figures worked out again once the newer version opens the store', async () => {
    const text = readFileSync(fixture, 'utf8');
    const doc = JSON.parse(text) as Parameters<typeof readMatchDocument>[0] & { match: { id: string } };
    const id = doc.match.id;
    // The same match with a damaged first play: it cannot be replayed, so its figures stay.
    const unreadableId = '3c9d7e21-5a4b-4f6e-8d2c-1b0a9f8e7d6c';
    const unreadable = JSON.parse(text.replaceAll(id, unreadableId)) as { turnMoves: object[] };
    Object.assign(unreadable.turnMoves[0]!, { from_point: 6, to_point: 1 });
    // A match it graded at 1 ply, whose ranked plays it did not store: its figures are kept.
    const onePly = JSON.parse(readFileSync(join(dirname(fixture), 'previous_one_ply_match.json'), 'utf8')) as { match: { id: string } };
    const read = readMatchDocument(doc);
    const totals = matchTotalsOf(read.review.games, read.evals, read.review.matchLength);
    // The ratings as the store keeps them (three places), shown with two.
    const kept = (pr: number | null) => (pr === null ? null : Number(pr.toFixed(3)));
    const worked = rowRatings({ prBottom: kept(totals.bottom.pr), prTop: kept(totals.top.pr) } as Parameters<typeof rowRatings>[0]);

    const home = mkdtempSync(join(tmpdir(), 'kr-e2e-upgrade-'));
    // An engine listed keeps the dialog of a first start without one from covering the window.
    const testEngine = join(dirname(programPath), 'tests', 'engines', 'kr-test-engine');
    writeFileSync(join(home, 'engines.local.json'), JSON.stringify({ engines: [{ id: 'one', name: 'One', command: testEngine, instances: 1 }] }));
    try {
      const before = await startSession({ display: display.display, home, workDir: home });
      try {
        expect((await before.call('save_match', { doc })).err).toBeUndefined();
        expect((await before.call('save_match', { doc: unreadable })).err).toBeUndefined();
        expect((await before.call('save_match', { doc: onePly })).err).toBeUndefined();
        const stored = await reviewedRatings(before, id);
        expect(stored).not.toBe(worked);
      } finally {
        await before.stop();
      }
      // What a newer version finds: a store built by other scripts than its own.
      writeFileSync(join(home, 'app', 'store', 'schema.sha256'), '0'.repeat(64));
      const after = await startSession({ display: display.display, home, workDir: home });
      try {
        expect(await reviewedRatings(after, id, worked)).toBe(worked);
        // The match it could not work out again stays marked, and the screen says why.
        expect(await after.call('stale_match_figures')).toEqual({ ok: [unreadableId] });
        const unreadableRow = await after.driver.findElement(By.css(`.library li[data-match-id="${unreadableId}"] .pr`)).getText();
        expect(unreadableRow).toContain('not yet worked out');
        const note = await after.driver.findElement(By.css('[data-testid=stale-figures-note]')).getText();
        expect(note).toBe(
          'The figures of 1 stored match are still to be worked out for this version: some of its games could not be read. They are tried again at the next start.',
        );
        expect(readLog(after.appDir)).toContain('local store: the figures of 3 graded matches are to be worked out again');
        mkdirSync(shots, { recursive: true });
        await screenshot(after.driver, join(shots, 'upgraded-library.png'));
        // The 1-ply match reads as an earlier version's grading, not as a partial one, and
        // opened it counts no decisions it does not know and calls no turn ungradable.
        const onePlyRow = `.library li[data-match-id="${onePly.match.id}"]`;
        const details = await after.driver.findElement(By.css(`${onePlyRow} .details`)).getText();
        expect(details).toContain('graded by an earlier version · Re-analyze to count its decisions');
        expect(details).not.toContain('partial');
        await after.driver.findElement(By.css(`${onePlyRow} .open`)).click();
        const section = await waitFor('the opened match\'s section', async () => {
          const found = await after.driver.findElements(By.css('.review-game .match-section'));
          const shown = found.length === 1 ? await found[0]!.getText() : '';
          return shown.includes('Graded by an earlier version') ? shown : undefined;
        });
        expect(section).not.toMatch(/\b0 decisions\b/);
        expect(section).not.toContain('could not be graded');
        expect(section).not.toContain('Already graded by this bot');
        await screenshot(after.driver, join(shots, 'upgraded-one-ply-match.png'));
      } finally {
        await after.stop();
      }
    } finally {
      removeHome(home);
    }
  });
});
