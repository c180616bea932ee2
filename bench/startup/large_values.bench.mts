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
