/**
 * What the Review screen's window benchmarks share: a window under a display of their own with
 * Mesa's shader cache kept in a folder of the benchmarks' own (as a user's machine keeps it: the
 * first run on a machine also compiles the renderer's shaders), and the page's own frame clock,
 * whose longest gap between two animation frames is the time the window stopped drawing.
 */
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startSession } from '../../ui/e2e/harness';

/** Starts the program's window on a display of its own; `stop` ends both. */
export async function startWindow(workDir: string) {
  const display = await startDisplay();
  const shaderCache = join(tmpdir(), 'kr-bench-shader-cache');
  mkdirSync(shaderCache, { recursive: true });
  const session = await startSession({
    display: display.display,
    workDir,
    env: { MESA_SHADER_CACHE_DISABLE: 'false', MESA_SHADER_CACHE_DIR: shaderCache },
  });
  const stop = async () => {
    await session.stop();
    display.stop();
  };
  return { session, driver: session.driver, stop };
}

type Driver = Awaited<ReturnType<typeof startWindow>>['driver'];

/** What the frame clock saw: the longest gap, every gap over 100 ms, the time since it started. */
export type FramesSeen = { longest: number; over: number[]; took: number };

/** Starts the frame clock in the page. */
export function watchFrames(driver: Driver): Promise<unknown> {
  return driver.executeScript(`
    const watch = { longest: 0, over: [], running: true, started: performance.now() };
    let last = performance.now();
    const frame = (now) => {
      const gap = now - last;
      if (gap > watch.longest) watch.longest = gap;
      if (gap > 100) watch.over.push(Math.round(gap));
      last = now;
      if (watch.running) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    window.__krFrames = watch;`);
}

/** What the frame clock saw so far; it stops unless told to go on. */
export function framesSeen(driver: Driver, goOn = false): Promise<FramesSeen> {
  return driver.executeScript<FramesSeen>(
    `const w = window.__krFrames; w.running = ${goOn}; return { longest: w.longest, over: [...w.over], took: performance.now() - w.started };`,
  );
}

/** Goes to the Review screen by its button in the top bar. */
export function openReview(driver: Driver): Promise<unknown> {
  return driver.executeScript('[...document.querySelectorAll(".top-bar button")].find((b) => b.textContent === "Review").click()');
}
