/**
 * Starts under load: the program started again and again, several at a time on one display,
 * with busy loops beside it, each start driven by WebKitWebDriver as the window tests drive it,
 * until its page answers `build_info`. Counts the starts that answered (the goal: every one);
 * a start that did not is reported with the program's last log lines. Each of the starts run
 * at a time has a data folder of its own, whose store its first start makes.
 *
 *   cd ui && npx tsx ../bench/startup/start_loop.bench.mts
 *   cd ui && STARTS=120 AT_ONCE=8 BUSY=4 npx tsx ../bench/startup/start_loop.bench.mts
 *   cd ui && KR_PROGRAM=/path/to/korvane-desktop npx tsx ../bench/startup/start_loop.bench.mts   # another build
 */
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { programPath, removeHome, startDisplay, startSession } from '../../ui/e2e/harness';

const starts = Number(process.env.STARTS ?? 100);
const atOnce = Number(process.env.AT_ONCE ?? 4);
const busy = Number(process.env.BUSY ?? 4);

const load = () => loadavg()[0]!.toFixed(1);
const { display, stop } = await startDisplay();
const busyLoops = Array.from({ length: busy }, () => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
const homes = Array.from({ length: atOnce }, () => mkdtempSync(join(tmpdir(), 'kr-start-loop-')));

const answeredIn: number[] = [];
const failures: string[] = [];
let next = 0;

/** One start, to the first answer of its page. */
async function startOnce(home: string, number: number): Promise<void> {
  const began = performance.now();
  try {
    const session = await startSession({ display, home });
    const answer = await session.call('build_info');
    if (answer.err !== undefined) throw new Error(`build_info failed: ${answer.err}`);
    answeredIn.push(performance.now() - began);
    await session.stop();
  } catch (error) {
    failures.push(`start ${number}: ${String(error)}`);
    console.log(`start ${number} did not answer: ${String(error).split('\n')[0]}`);
  }
}

async function slot(home: string): Promise<void> {
  while (next < starts) {
    const number = ++next;
    await startOnce(home, number);
    if (number % 10 === 0) console.log(`${number} starts, ${failures.length} unanswered; load average ${load()}`);
  }
}

console.log(`${programPath}: ${starts} starts, ${atOnce} at a time, ${busy} busy loops beside them; load average ${load()}`);
const clock = performance.now();
await Promise.all(homes.map(slot));
const seconds = (performance.now() - clock) / 1000;
for (const loop of busyLoops) loop.kill('SIGKILL');
stop();
for (const home of homes) removeHome(home);

const sorted = [...answeredIn].sort((a, b) => a - b);
const at = (share: number) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))]!.toFixed(0) : '-');
console.log(
  `${answeredIn.length} of ${starts} starts answered in ${seconds.toFixed(0)} s; to the first answer: ` +
    `median ${at(0.5)} ms, 90th percentile ${at(0.9)} ms, slowest ${at(1)} ms; load average at the end ${load()}`,
);
for (const failure of failures) console.log(failure);
process.exit(failures.length === 0 ? 0 : 1);
