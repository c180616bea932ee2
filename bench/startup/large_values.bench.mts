/**
 * Large values across the bridge, measured inside the real window's page, against the page's
 * own JSON.stringify + JSON.parse of the same value (the least any transport of a JSON value
 * must do: write it on one side, read it on the other):
 *
 * - an argument of 1, 4 and 7 MB, sent with an unknown command name (the core reads the whole
 *   message, then rejects it at once);
 * - a reply of 1 MB: `app_settings` after `set_bindings` stored that much (larger bindings are
 *   refused by the settings, so the larger replies are loads of graded matches: about 4 and
 *   7 MB, the fixture with 13 and 23 games);
 * - the long graded match (build/tests/store/kr-match-fixture) saved, loaded and listed.
 * - the window while that match saves: its longest build_info answer and frame gap, against the
 *   same watch kept as long with nothing saving.
 *
 *   cd ui && ROUNDS=9 npx tsx ../bench/startup/large_values.bench.mts
 */
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startSession } from '../../ui/e2e/harness';

const build = resolve(fileURLToPath(new URL('.', import.meta.url)), '..', '..', 'build');
const rounds = Number(process.env.ROUNDS ?? 9);
const { display, stop } = await startDisplay();
const session = await startSession({ display });

function bindingsOf(bytes: number): Record<string, string[]> {
  const bindings: Record<string, string[]> = {};
  for (let i = 0; JSON.stringify(bindings).length < bytes; i += 1) {
    // Grows in steps of about 1 % of the target rather than one key at a time.
    for (let j = 0; j < bytes / 4_000; j += 1) bindings[`action${i}_${j}`] = ['KeyA', 'KeyB', 'Shift+KeyC'];
  }
  return bindings;
}

const timing = `
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const baseline = (value) => {
    const writes = [], reads = [];
    for (let i = 0; i < rounds; i++) {
      let t0 = performance.now();
      const text = JSON.stringify(value);
      writes.push(performance.now() - t0);
      t0 = performance.now();
      JSON.parse(text);
      reads.push(performance.now() - t0);
    }
    return median(writes) + median(reads);
  };`;

const lines: string[] = [];
for (const megabytes of [1, 4, 7]) {
  const bindings = bindingsOf(megabytes * 1_000_000);
  const result = (await session.driver.executeAsyncScript(
    `const [rounds, bindings, withReply, done] = arguments; ${timing}
     (async () => {
       const host = window.__KR_HOST__;
       const sends = [];
       for (let i = 0; i < rounds; i++) {
         const t0 = performance.now();
         await host.invoke('no_such_command', { bindings }).catch(() => undefined);
         sends.push(performance.now() - t0);
       }
       const replies = [];
       let reply = {};
       if (withReply) await host.invoke('set_bindings', { bindings });
       for (let i = 0; withReply && i < rounds; i++) {
         const t0 = performance.now();
         reply = await host.invoke('app_settings', {});
         replies.push(performance.now() - t0);
       }
       done({ bytes: JSON.stringify(bindings).length, send: median(sends), sendBase: baseline({ bindings }),
              reply: median(replies), replyBase: baseline(reply) });
     })();`,
    rounds,
    bindings,
    megabytes < 2,
  )) as { bytes: number; send: number; sendBase: number; reply: number; replyBase: number };
  const reply = megabytes < 2
    ? `; reply ${result.reply.toFixed(0)} ms vs ${result.replyBase.toFixed(0)} ms (${(result.reply / result.replyBase).toFixed(2)} x)`
    : '';
  lines.push(
    `${(result.bytes / 1e6).toFixed(1)} MB: argument ${result.send.toFixed(0)} ms vs ${result.sendBase.toFixed(0)} ms ` +
      `(${(result.send / result.sendBase).toFixed(2)} x)${reply}`,
  );
}

const id = '7d1e2f30-4a5b-4c6d-8e9f-0a1b2c3d4e5f';
const doc = execFileSync(join(build, 'tests', 'store', 'kr-match-fixture'), [id], { encoding: 'utf8', maxBuffer: 64 << 20 });
const library = (await session.driver.executeAsyncScript(
  `const [rounds, text, id, done] = arguments; ${timing}
   (async () => {
     const host = window.__KR_HOST__;
     const doc = JSON.parse(text);
     const saves = [], loads = [], lists = [];
     let loaded;
     for (let i = 0; i < rounds; i++) {
       let t0 = performance.now();
       await host.invoke('save_match', { doc });
       saves.push(performance.now() - t0);
       t0 = performance.now();
       loaded = await host.invoke('load_match', { id });
       loads.push(performance.now() - t0);
       t0 = performance.now();
       await host.invoke('list_matches', {});
       lists.push(performance.now() - t0);
     }
     done({ save: median(saves), saveBase: baseline({ doc }), load: median(loads), loadBase: baseline(loaded), list: median(lists) });
   })();`,
  rounds,
  doc,
  id,
)) as { save: number; saveBase: number; load: number; loadBase: number; list: number };
lines.push(
  `long match: save ${library.save.toFixed(0)} ms (page JSON ${library.saveBase.toFixed(0)} ms), ` +
    `load ${library.load.toFixed(0)} ms (page JSON ${library.loadBase.toFixed(0)} ms), list ${library.list.toFixed(0)} ms`,
);
// The window while the long match saves: build_info called every 20 ms and the animation
// frames' gaps, from the document's crossing to the save's answer, against the same watch kept
// as long with nothing saving. The page first takes in the text once and paints 30 frames in a
// row without a pause, so that the first collection of its garbage is not in the figures.
// Goals: every build_info answered in under 50 ms and no frame gap over 100 ms.
const watched = (await session.driver.executeAsyncScript(
  `const [text, done] = arguments;
   const host = window.__KR_HOST__;
   const worst = (xs) => Math.max(0, ...xs);
   const settle = () => new Promise((settled) => {
     JSON.stringify({ doc: JSON.parse(text) });
     let last = performance.now();
     let smooth = 0;
     const frame = (now) => {
       smooth = now - last < 40 ? smooth + 1 : 0;
       last = now;
       if (smooth >= 30) settled(); else requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);
   });
   // Watches the window until busy ends: the longest build_info answer and frame gap.
   const watch = async (busy) => {
     let going = true;
     busy.finally(() => { going = false; });
     let last = performance.now();
     let gap = 0;
     const frame = (now) => {
       gap = Math.max(gap, now - last);
       last = now;
       if (going) requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);
     const answers = [];
     while (going) {
       const sent = performance.now();
       await host.invoke('build_info', {});
       if (going) answers.push(performance.now() - sent);
       await new Promise((r) => setTimeout(r, 20));
     }
     return { answer: worst(answers), gap, calls: answers.length };
   };
   (async () => {
     await settle();
     const doc = JSON.parse(text);
     const crossing = host.invoke('save_match', { doc });
     // The crossing of the document holds the window's thread; the watch starts after it.
     await host.invoke('build_info', {});
     const started = performance.now();
     const during = await watch(crossing.then(() => undefined));
     const took = performance.now() - started;
     const idle = await watch(new Promise((r) => setTimeout(r, took)));
     done({ during, idle, took });
   })();`,
  doc,
)) as { during: { answer: number; gap: number; calls: number }; idle: { answer: number; gap: number; calls: number }; took: number };
lines.push(
  `window during the long save (${watched.took.toFixed(0)} ms, ${watched.during.calls} calls): longest build_info ` +
    `${watched.during.answer.toFixed(0)} ms (idle ${watched.idle.answer.toFixed(0)} ms, ` +
    `${(watched.during.answer / watched.idle.answer).toFixed(2)} x), longest frame gap ${watched.during.gap.toFixed(0)} ms ` +
    `(idle ${watched.idle.gap.toFixed(0)} ms, ${(watched.during.gap / watched.idle.gap).toFixed(2)} x)`,
);
// Replies of about 4 and 7 MB: graded matches of 13 and 23 games, saved once, then loaded.
for (const games of [13, 23]) {
  const replyId = `7d1e2f30-4a5b-4c6d-8e9f-0a1b2c3d4e${String(games).padStart(2, '0')}`;
  const text = execFileSync(join(build, 'tests', 'store', 'kr-match-fixture'), [replyId, String(games), '60'], {
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
  const reply = (await session.driver.executeAsyncScript(
    `const [rounds, text, id, done] = arguments; ${timing}
     (async () => {
       const host = window.__KR_HOST__;
       await host.invoke('save_match', { doc: JSON.parse(text) });
       const loads = [];
       let loaded;
       for (let i = 0; i < rounds; i++) {
         const t0 = performance.now();
         loaded = await host.invoke('load_match', { id });
         loads.push(performance.now() - t0);
       }
       const parses = [];
       const replyText = JSON.stringify(loaded);
       for (let i = 0; i < rounds; i++) {
         const t0 = performance.now();
         JSON.parse(replyText);
         parses.push(performance.now() - t0);
       }
       done({ bytes: replyText.length, load: median(loads), parse: median(parses), base: baseline(loaded) });
     })();`,
    rounds,
    text,
    replyId,
  )) as { bytes: number; load: number; parse: number; base: number };
  lines.push(
    `${(reply.bytes / 1e6).toFixed(1)} MB reply (load_match of ${games} games): ${reply.load.toFixed(0)} ms; ` +
      `page JSON.parse ${reply.parse.toFixed(0)} ms, stringify + parse ${reply.base.toFixed(0)} ms`,
  );
}
await session.stop();
stop();
for (const line of lines) console.log(line);
