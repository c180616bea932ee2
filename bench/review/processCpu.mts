/**
 * Processor time of the window's processes, thread by thread, read from /proc: the web view's
 * process (`WebKitWebProcess`) and the program's own. A benchmark reads it before and after a
 * run and prints the difference.
 */
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { commandName } from '../../ui/e2e/harness';

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;

/** Processor seconds by thread name (numbered threads, `llvmpipe-0` … `llvmpipe-7`, as one). */
export type ThreadSeconds = Map<string, number>;

function threadsOf(pid: number, into: ThreadSeconds): void {
  let tasks: string[];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return;
  }
  for (const task of tasks) {
    let stat: string;
    try {
      stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
    } catch {
      continue;
    }
    // "tid (name) state …": the name may hold blanks and brackets, so it ends at the last ')'.
    const close = stat.lastIndexOf(')');
    const name = stat.slice(stat.indexOf('(') + 1, close).replace(/-?\d+$/, '*');
    const fields = stat.slice(close + 2).split(' ');
    const seconds = (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
    into.set(name, (into.get(name) ?? 0) + seconds);
  }
}

/** The web view's processes and the program's, each with its threads' processor seconds. */
export function windowProcessTimes(processes: readonly number[]): { web: ThreadSeconds; program: ThreadSeconds } {
  const web: ThreadSeconds = new Map();
  const program: ThreadSeconds = new Map();
  for (const pid of processes) {
    const name = commandName(pid);
    if (name.startsWith('WebKitWebProces')) threadsOf(pid, web);
    else if (name.startsWith('korvane-desktop')) threadsOf(pid, program);
  }
  return { web, program };
}

export const totalOf = (times: ThreadSeconds) => [...times.values()].reduce((sum, seconds) => sum + seconds, 0);

/** `after` less `before`, thread by thread. */
export function secondsBetween(before: ThreadSeconds, after: ThreadSeconds): ThreadSeconds {
  const spent: ThreadSeconds = new Map();
  for (const [name, seconds] of after) spent.set(name, seconds - (before.get(name) ?? 0));
  return spent;
}

/** The `count` threads that took most, as "name 1.2 s, …". */
export function busiestThreads(times: ThreadSeconds, count = 5): string {
  return [...times]
    .filter(([, seconds]) => seconds > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, count)
    .map(([name, seconds]) => `${name} ${seconds.toFixed(1)} s`)
    .join(', ');
}
