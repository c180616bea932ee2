/**
 * `load_match` from the page, in the real window: how long the reply takes, timed in the page,
 * and how much the core's memory grows meanwhile (its peak resident size during the call, from
 * /proc, less its size before), against the reply's own size. This build and the previous
 * version's, alternating in one run:
 *
 * - the long graded match (build/tests/store/kr-match-fixture: 20 games of 60 turns, ten
 *   ranked plays a turn), in both;
 * - with MONEY set, the long money session too (the arguments largeDocument.mts writes, 2,400
 *   games), in this build only unless MONEY_BASELINE is set as well.
 *
 *   cd ui && BASELINE=/path/to/previous/korvane-desktop npx tsx ../bench/store/load.window.bench.mts
 *   (ROUNDS starts of each program, 3 by default; LOADS loads per start, 3; PROGRAM for a build
 *   other than this one; MONEY=1 for the money session)
 */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { commandName, programPath, removeHome, startDisplay, startSession, type Session } from '../../ui/e2e/harness';

const rounds = Number(process.env.ROUNDS ?? 3);
const loads = Number(process.env.LOADS ?? 3);
const program = process.env.PROGRAM ?? programPath;
const baseline = process.env.BASELINE;
if (!baseline) throw new Error("BASELINE names the previous version's korvane-desktop");
const build = dirname(programPath);

const LONG_ID = '7c1e2d3f-4a5b-4c6d-8e9f-0a1b2c3d4e5f';
const longDoc: unknown = JSON.parse(
  execFileSync(join(build, 'tests', 'store', 'kr-match-fixture'), [LONG_ID], { encoding: 'utf8', maxBuffer: 64 << 20 }),
);
const MONEY_ID = '0b6f3c1e-2a4d-4e5f-8a9b-1c2d3e4f5a6b';
let moneyArguments: string | null = null;
if (process.env.MONEY) {
  const file = join(mkdtempSync(join(tmpdir(), 'kr-bench-money-')), 'arguments.json');
  execFileSync('npx', ['tsx', '../bench/store/largeDocument.mts', file], { stdio: 'inherit' });
  moneyArguments = readFileSync(file, 'utf8');
}

/**
 * The program's own process: the one named as the program whose data folder is the session's,
 * not its signal relay (named kr-signal-relay) nor the web view's processes. Whether the
 * program runs behind a relay, and where its executable lies, differs between versions.
 */
function programPid(session: Session, binary: string): number {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (commandName(Number(name)) !== 'korvane-desktop') continue;
      if (readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(`KR_APP_DIR=${session.appDir}`)) return Number(name);
    } catch {
      // a process that ended or is not ours to read
    }
  }
  throw new Error(`no process of ${binary} for ${session.appDir}`);
}

function statusKb(pid: number, field: string): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
  return Number(line!.split(/\s+/)[1]);
}

interface Load {
  ms: number;
  replyBytes: number;
  growthBytes: number;
}

const loadScript = `const [id, done] = arguments;
  const started = performance.now();
  window.__KR_HOST__.invoke('load_match', { id }).then(
    (value) => { const ms = performance.now() - started; done({ ms, bytes: new TextEncoder().encode(JSON.stringify(value)).length }); },
    (error) => done({ error: String(error) }));`;

async function timedLoad(session: Session, pid: number, id: string): Promise<Load> {
  const before = statusKb(pid, 'VmRSS');
  // The peak resident size starts again from the present one.
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
  const answer = await session.driver.executeAsyncScript<{ ms?: number; bytes?: number; error?: string }>(loadScript, id);
  if (answer.error !== undefined) throw new Error(`load_match: ${answer.error}`);
  const peak = statusKb(pid, 'VmHWM');
  return { ms: answer.ms!, replyBytes: answer.bytes!, growthBytes: (peak - before) * 1024 };
}

/** One start of `binary` with the matches saved: the loads of each. */
async function runOf(display: string, binary: string, withMoney: boolean): Promise<Record<string, Load[]>> {
  const home = mkdtempSync(join(tmpdir(), 'kr-bench-load-'));
  const session = await startSession({ display, binary, home });
  try {
    await session.driver.manage().setTimeouts({ script: 600_000 });
    const saved = await session.call('save_match', { doc: longDoc });
    if (saved.err !== undefined) throw new Error(`save_match: ${saved.err}`);
    const ids: Record<string, string> = { 'long match': LONG_ID };
    if (withMoney && moneyArguments !== null) {
      const money = await session.driver.executeAsyncScript<{ err?: string }>(
        `const [text, done] = arguments; window.__KR_HOST__.invoke('save_match', JSON.parse(text)).then(() => done({}), (err) => done({ err: String(err) }));`,
        moneyArguments,
      );
      if (money.err !== undefined) throw new Error(`save_match of the money session: ${money.err}`);
      ids['money session'] = MONEY_ID;
    }
    const pid = programPid(session, binary);
    const runs: Record<string, Load[]> = {};
    for (const [name, id] of Object.entries(ids)) {
      runs[name] = [];
      for (let load = 0; load < loads; load++) {
        runs[name].push(await timedLoad(session, pid, id));
        await new Promise((done) => setTimeout(done, 500));
      }
    }
    return runs;
  } finally {
    await session.stop();
    removeHome(home);
  }
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const load = () => loadavg()[0]!.toFixed(1);
const mb = (bytes: number) => (bytes / 1e6).toFixed(1);

console.log(`load average at the start ${load()}`);
const { display, stop } = await startDisplay();
const all: Record<'previous' | 'this', Record<string, Load[]>> = { previous: {}, this: {} };
try {
  for (let round = 0; round < rounds; round++) {
    for (const [side, binary] of [['previous', baseline], ['this', program]] as const) {
      const runs = await runOf(display, binary, side === 'this' || process.env.MONEY_BASELINE !== undefined);
      for (const [name, taken] of Object.entries(runs)) {
        (all[side][name] ??= []).push(...taken);
        console.log(
          `round ${round + 1}, ${side}, ${name}: ` +
            taken.map((l) => `${l.ms.toFixed(0)} ms, +${mb(l.growthBytes)} MB (${(l.growthBytes / l.replyBytes).toFixed(1)}x)`).join('; ') +
            `; load average ${load()}`,
        );
      }
    }
  }
} finally {
  stop();
}
for (const [side, byMatch] of Object.entries(all)) {
  for (const [name, taken] of Object.entries(byMatch)) {
    const replyBytes = taken[0]!.replyBytes;
    const growth = median(taken.map((l) => l.growthBytes));
    console.log(
      `${side} build, ${name} (reply ${mb(replyBytes)} MB): load median ${median(taken.map((l) => l.ms)).toFixed(0)} ms, ` +
        `peak growth median ${mb(growth)} MB (${(growth / replyBytes).toFixed(2)} x the reply)`,
    );
  }
}
console.log(`load average at the end ${load()}`);
