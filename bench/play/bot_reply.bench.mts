// From the click that finishes our play to the bot's first checker moving, in the real window
// against the playing test engine (it answers at once), the bot at its fastest. The bot's turn
// waits its think and roll pauses (150 + 450 ms) on purpose; what is measured beyond them is the
// screen's own work: committing our turn, the checks after it, the engine round trip, mapping the
// answer onto a legal play and drawing it. Goal: under 50 ms beyond the pauses.
// Run from ui/ after building: SAMPLES=15 npx tsx ../bench/play/bot_reply.bench.mts

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Side, generatePlays } from '../../ui/game/index';
import { startDisplay, startSession } from '../../ui/e2e/harness';
import { button, enterPlay, enteringOurPlay, screenState, sleep, startBotMatch, until, writePlayingEngine } from '../../ui/e2e/playing';

const SAMPLES = Number(process.env.SAMPLES ?? 15);
const PAUSES_MS = 150 + 450;
// An engine that thinks before it answers (0: at once).
const ENGINE_DELAY_MS = Number(process.env.ENGINE_DELAY_MS ?? 0);
// How long we look at the board before we play (0: at once, as no person does).
const USER_THINK_MS = Number(process.env.USER_THINK_MS ?? 0);

const display = await startDisplay();
const workDir = mkdtempSync(join(tmpdir(), 'kr-bench-bot-'));
writePlayingEngine(workDir, ENGINE_DELAY_MS);
const session = await startSession({ display: display.display, workDir });
const samples: number[] = [];

// Times from the Finalize click (a capture listener) to the first change of the checkers' places.
const ARM = `
  const sign = () => [...document.querySelectorAll('svg circle')].filter((c) => (c.getAttribute('fill') || '').includes('grad-')).map((c) => c.getAttribute('cx') + ',' + c.getAttribute('cy')).join(' ');
  const before = sign();
  window.__krBench = null;
  const finalize = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Finalize');
  finalize.addEventListener('click', () => {
    const start = performance.now();
    const observer = new MutationObserver(() => {
      if (sign() === before) return;
      window.__krBench = performance.now() - start;
      observer.disconnect();
    });
    observer.observe(document.querySelector('[data-testid=play-screen]'), { subtree: true, childList: true, attributes: true });
  }, { capture: true, once: true });`;

try {
  for (let match = 0; samples.length < SAMPLES && match < 20; match++) {
    if (match > 0) await button(session, 'New match').click();
    await startBotMatch(session, 1);
    for (let step = 0; step < 3000 && samples.length < SAMPLES; step++) {
      const now = await screenState(session);
      if (now.result) break;
      if (!(await enteringOurPlay(session, now)) || now.position === null) {
        await sleep(30);
        continue;
      }
      const { die1, die2 } = now.position.dice;
      if (generatePlays(now.position.points, Side.Bottom, die1, die2).length <= 1) {
        await sleep(30);
        continue;
      }
      await sleep(USER_THINK_MS);
      await enterPlay(session, now.position, (element) => element.click());
      await until('the finished entry', async () => !(await button(session, 'Finalize').getAttribute('disabled')) || (await screenState(session)).result);
      if ((await screenState(session)).result) break;
      await session.driver.executeScript(ARM);
      await button(session, 'Finalize').click();
      const measured = await until('the bot to move', async () => (await session.driver.executeScript('return window.__krBench')) !== null || (await screenState(session)).result, 10_000)
        .then(() => session.driver.executeScript<number | null>('return window.__krBench'))
        .catch(() => null);
      // A bot without a legal move moves no checker; that turn is not a sample.
      if (typeof measured === 'number') samples.push(measured);
    }
  }
} finally {
  await session.stop();
  display.stop();
  rmSync(workDir, { recursive: true, force: true });
}

samples.sort((a, b) => a - b);
const median = samples[Math.floor(samples.length / 2)] ?? NaN;
console.log(`samples: ${samples.length}`);
console.log(`click to the bot's first checker moving: median ${median.toFixed(1)} ms, fastest ${samples[0]?.toFixed(1)} ms, slowest ${samples.at(-1)?.toFixed(1)} ms`);
console.log(`configured pauses: ${PAUSES_MS} ms; ratio ${(median / PAUSES_MS).toFixed(3)}; the screen's own share: ${(median - PAUSES_MS).toFixed(1)} ms (goal under 50 ms)`);
