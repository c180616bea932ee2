/**
 * Bridge round trip of a command whose reply is a 1 MB JSON value, measured inside the page:
 * `app_settings` after `set_bindings` stored a 1 MB bindings object. The baseline is the
 * page's own JSON.parse of the same reply text, the least any transport must do.
 *
 *   cd ui && npx tsx ../bench/startup/bridge.bench.mts
 */
import { startDisplay, startSession } from '../../ui/e2e/harness';

const rounds = Number(process.env.ROUNDS ?? 30);
const { display, stop } = await startDisplay();
const session = await startSession({ display });
const bindings: Record<string, string[]> = {};
for (let i = 0; bindings && JSON.stringify(bindings).length < 1_000_000; i++) bindings[`action${i}`] = ['KeyA', 'KeyB', 'Shift+KeyC'];
await session.call('set_bindings', { bindings });
const result = (await session.driver.executeAsyncScript(
  `const [rounds, done] = arguments;
   (async () => {
     const trips = [];
     let text = '';
     for (let i = 0; i < rounds; i++) {
       const t0 = performance.now();
       const value = await window.__KR_HOST__.invoke('app_settings', {});
       trips.push(performance.now() - t0);
       if (i === 0) text = JSON.stringify(value);
     }
     const parses = [];
     for (let i = 0; i < rounds; i++) {
       const t0 = performance.now();
       JSON.parse(text);
       parses.push(performance.now() - t0);
     }
     const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
     done({ bytes: text.length, trip: median(trips), parse: median(parses) });
   })();`,
  rounds,
)) as { bytes: number; trip: number; parse: number };
await session.stop();
stop();
console.log(
  `reply ${(result.bytes / 1e6).toFixed(2)} MB: round trip median ${result.trip.toFixed(1)} ms, ` +
    `JSON.parse alone ${result.parse.toFixed(1)} ms, ratio ${(result.trip / result.parse).toFixed(1)}`,
);
