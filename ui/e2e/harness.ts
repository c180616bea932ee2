/**
 * Drives the real program's window: an Xvfb display, WebKitWebDriver, and the program started
 * by the driver with `--automation`, a temporary HOME and KR_APP_DIR. Test scripts call
 * commands through the same bridge object the page uses.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, By, error, until, type WebDriver } from 'selenium-webdriver';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build } from 'vite';

export { Builder };

export const programPath = resolve(process.env.KR_PROGRAM ?? join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'korvane-desktop'));

export function freePort(): Promise<number> {
  return new Promise((done, failed) => {
    const server = createServer();
    server.once('error', failed);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => done(port));
    });
  });
}

/**
 * Holds the port a friend's match is offered on by default for as long as a test runs, as
 * another program on the machine may: the tests offer on free ports and must never need it.
 * When something holds it already, that stands in for this. Resolves with its release.
 */
export function holdDefaultPeerPort(): Promise<() => void> {
  return new Promise((done, failed) => {
    const server = createServer();
    server.once('error', (failure: NodeJS.ErrnoException) => (failure.code === 'EADDRINUSE' ? done(() => undefined) : failed(failure)));
    server.listen(47800, '0.0.0.0', () => done(() => server.close()));
  });
}

/**
 * How long a wait lasts before it says that its step has stopped. It is not how long the step
 * should take: a machine running other work (a load of 20 and more, or two cores) takes many
 * times as long as a quiet one, and a step that is only slow must not fail.
 */
export const STEP_DEADLINE_MS = 120_000;

/** The same for a step that does much work at once: a grading run, a long import, a whole game. */
export const LONG_STEP_DEADLINE_MS = 360_000;

/**
 * Looks again every 100 ms until the probe answers a value. A probe that fails counts as no
 * answer yet, except when the driver's session is gone: nothing will come then, so the wait
 * fails at once. A wait that runs out names what it waited for and the last failure it saw.
 */
export function waitFor<T>(what: string, probe: () => Promise<T | undefined>, ms = STEP_DEADLINE_MS): Promise<T> {
  const deadline = Date.now() + ms;
  return (async () => {
    let failure: unknown;
    for (;;) {
      const ended = unexpectedPageEnd();
      if (ended) throw new Error(`${ended} (while waiting for ${what})`);
      const value = await probe().catch((error: unknown) => {
        failure = error;
        return undefined;
      });
      if (value !== undefined) return value;
      if (failure instanceof error.NoSuchSessionError) throw new Error(`the session was gone while waiting for ${what}: ${firstLine(failure)}`);
      if (Date.now() > deadline) {
        const seen = failure === undefined ? '' : ` (the last look failed: ${firstLine(failure)})`;
        throw new Error(`timed out after ${ms / 1000} s waiting for ${what}${seen}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
}

/**
 * Runs a script in the page that answers through its callback (its last argument), as the
 * driver's asynchronous scripts do. One that has not answered within `ms` fails with what it
 * waited for, rather than with the driver's nameless script time-out.
 */
export async function pageAnswer<T>(driver: WebDriver, what: string, script: string, args: unknown[] = [], ms = STEP_DEADLINE_MS): Promise<T> {
  const answer = await driver
    .executeAsyncScript<{ value?: T; late?: true }>(
      `const [ms, given, done] = [arguments[0], Array.prototype.slice.call(arguments, 1, -1), arguments[arguments.length - 1]];
       let answered = false;
       const finish = (answer) => { if (!answered) { answered = true; done(answer); } };
       setTimeout(() => finish({ late: true }), ms);
       (function () { ${script} }).apply(null, [...given, (value) => finish({ value })]);`,
      ms,
      ...args,
    )
    .catch((failure: unknown) => {
      if (failure instanceof error.ScriptTimeoutError) return { late: true as const };
      throw failure;
    });
  if (answer.late) {
    const ended = unexpectedPageEnd();
    throw new Error(`timed out after ${ms / 1000} s waiting for ${what}${ended ? `; meanwhile ${ended}` : ''}`);
  }
  return answer.value as T;
}

/**
 * Runs an async page function body (its arguments as `args`); errors come back as thrown. One
 * that has not answered within `ms` fails naming `what` it waited for.
 */
export async function inPage<T>(session: Session, what: string, body: string, args: unknown[] = [], ms = STEP_DEADLINE_MS): Promise<T> {
  const answer = await pageAnswer<{ value?: T; error?: string }>(
    session.driver,
    what,
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (async () => { ${body} })().then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`,
    args,
    ms,
  );
  if (answer.error !== undefined) throw new Error(`${what}: ${answer.error}`);
  return answer.value as T;
}

/** Two animation frames and a moment more: what the window shows now is on screen. */
export const painted = (driver: WebDriver): Promise<void> =>
  pageAnswer(driver, 'two painted frames', 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));');

/** A promise that fails naming `what` it waited for when it has not settled within `ms`. */
export async function withDeadline<T>(what: string, promise: Promise<T>, ms = STEP_DEADLINE_MS): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, failed) => {
    timer = setTimeout(() => failed(new Error(`timed out after ${ms / 1000} s waiting for ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

function firstLine(failure: unknown): string {
  return String(failure).split('\n')[0]!.slice(0, 300);
}

// The processes a process has started and not yet lost, from every one of its threads.
function childrenOf(pid: number): number[] {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number),
    );
  } catch {
    return [];
  }
}

function descendantsOf(pid: number): number[] {
  return childrenOf(pid).flatMap((child) => [child, ...descendantsOf(child)]);
}

/** The process group of a process, from its stat line ("pid (name) state ppid pgrp …"); 0 once it has gone. */
function processGroupOf(pid: number): number {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
  } catch {
    return 0;
  }
}

/** True while the process runs; one that has ended and waits to be reaped counts as ended. */
export function running(pid: number): boolean {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

/** A process's command name as the kernel keeps it (cut to 15 characters); empty once it has gone. */
export function commandName(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

/** The web view's processes of a session's program, among the processes it started. */
export function webProcessesOf(session: Session): number[] {
  return session.processes().filter((pid) => commandName(pid) === 'WebKitWebProces');
}

/** Starts an X server of our own and resolves with its display name. */
export async function startDisplay(): Promise<{ display: string; stop: () => void }> {
  // Without -noreset the server starts over when its last client leaves, and a program started
  // again on the display at once (a restart within a test) can meet it starting over.
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const number = await withDeadline('the display number of Xvfb', new Promise<string>((done, failed) => {
    let text = '';
    xvfb.stdout!.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) done(text.trim());
    });
    xvfb.once('exit', (code) => failed(new Error(`Xvfb exited with ${code}`)));
  }));
  return { display: `:${number}`, stop: () => xvfb.kill('SIGTERM') };
}

export interface Session {
  driver: WebDriver;
  home: string;
  appDir: string;
  workDir: string;
  /** Calls a command through the page's bridge; resolves with {ok} or {err}. */
  call(command: string, args?: Record<string, unknown>): Promise<{ ok?: unknown; err?: string }>;
  stop(): Promise<void>;
  /** Ends the program with SIGKILL, as a crash would, then the driver; the home folder stays. */
  crash(): Promise<void>;
  /** Resolves once the program has ended by itself (its window closed, say). */
  ended(timeout?: number): Promise<void>;
  /** Sends the program a signal, as a session's logout or a closed terminal does. */
  signal(name: NodeJS.Signals): void;
  /**
   * Sends a signal to the process group the program was started in, as a terminal's Ctrl+C
   * does; the session's `binary` starts it in a group of its own (through `setsid`), so that the
   * test's processes are not in it.
   */
  signalGroup(name: NodeJS.Signals): void;
  /** The processes the program has started and still runs (its web view's among them), and their children. */
  processes(): number[];
}

export interface SessionOptions {
  display: string;
  env?: Record<string, string>;
  /** The program's working directory (where it looks for engines.local.json). */
  workDir?: string;
  /** Runs before the program starts, with the temporary HOME (to leave files in place). */
  prepare?: (home: string) => void;
  /** Reuse this HOME (a second start of the same user); it is not removed at stop. */
  home?: string;
  /** The program the driver starts (a wrapper around it); the built program by default. */
  binary?: string;
  /** Wait until the page has loaded and the bridge is in place (the default). */
  waitForPage?: boolean;
}

export async function startSession(options: SessionOptions): Promise<Session> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'kr-e2e-home-'));
  options.prepare?.(home);
  const appDir = join(home, 'app');
  const workDir = options.workDir ?? home;
  const port = await freePort();
  const driverProcess: ChildProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    cwd: workDir,
    env: {
      ...process.env,
      DISPLAY: options.display,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      // The web view's helper processes outlive the program for a moment; without a shader
      // cache they write nothing into the home folder while it is being removed.
      MESA_SHADER_CACHE_DISABLE: 'true',
      // Mesa's software driver under Xvfb has crashed Skia's GPU painting threads in the web
      // view's process: the view paints on the CPU. The program chooses this itself where it
      // finds no GPU; here it holds on every machine. (Without compositing as well, the
      // driver's screenshots hang.)
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
      KR_APP_DIR: appDir,
      // An offer listens on a free port, so that copies run side by side (or another program
      // offering on the default port) never take one another's.
      KR_PEER_PORT: '0',
      ...options.env,
    },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const server = `http://127.0.0.1:${port}`;
  const driverEnded = new Promise<string>((done) =>
    driverProcess.once('exit', (code, signal) => done(`WebKitWebDriver ended (${signal ?? `status ${code}`})`)),
  );
  // A start that fails ends what it began, and says why in the failure: the test's own
  // folders, and with them the program's log, are gone once the run ends.
  const failStart = async (why: string): Promise<never> => {
    const log = logTail(appDir, 40);
    await session.stop();
    throw new Error(`${why}\n--- the program's log, last lines:\n${log}`);
  };
  const answered = await Promise.race([
    waitFor('WebKitWebDriver', async () => ((await fetch(`${server}/status`)).ok ? true : undefined)).then(
      () => null,
      (error: unknown) => String(error),
    ),
    driverEnded,
  ]);
  if (answered !== null) {
    driverProcess.kill('SIGKILL');
    throw new Error(answered);
  }
  // The driver waits without end for a program that never comes to it: the wait is bounded.
  let noSession: ReturnType<typeof setTimeout> | undefined;
  const built = await Promise.race([
    new Builder()
      .usingServer(server)
      .withCapabilities({
        browserName: 'Korvane Desktop',
        // The program's message dialog is left up for the test to read; dismissed, it would
        // end the program before anyone had read it.
        unhandledPromptBehavior: 'ignore',
        'webkitgtk:browserOptions': { binary: options.binary ?? programPath, args: ['--automation'] },
      })
      .build()
      .then((driver) => ({ driver }), (error: unknown) => ({ error: `no session: ${String(error)}` })),
    driverEnded.then((error) => ({ error })),
    new Promise<{ error: string }>((done) => {
      noSession = setTimeout(() => done({ error: `WebKitWebDriver started no session within ${STEP_DEADLINE_MS / 1000} s` }), STEP_DEADLINE_MS);
    }),
  ]);
  clearTimeout(noSession);
  if (!('driver' in built)) {
    for (const pid of descendantsOf(driverProcess.pid ?? 0)) process.kill(pid, 'SIGKILL');
    driverProcess.kill('SIGKILL');
    throw new Error(built.error);
  }
  const { driver } = built;
  // A script that waits on the page says what it waited for when its own deadline passes
  // (`pageAnswer`); the driver's limit only stands behind the longest of those.
  await driver.manage().setTimeouts({ script: LONG_STEP_DEADLINE_MS + STEP_DEADLINE_MS });
  const session: Session = {
    driver,
    home,
    appDir,
    workDir,
    // A command may be long (a save of a long match): it has a long step's time to answer.
    call: (command, args = {}) =>
      pageAnswer<{ ok?: unknown; err?: string }>(
        driver,
        `the answer to ${command}`,
        `const [command, args, done] = arguments;
         window.__KR_HOST__.invoke(command, args).then((ok) => done({ ok }), (err) => done({ err: String(err) }));`,
        [command, args],
        LONG_STEP_DEADLINE_MS,
      ),
    async crash() {
      runningSessions.delete(session);
      const programs = driverProcess.pid === undefined ? [] : childrenOf(driverProcess.pid);
      const helpers = programs.flatMap(descendantsOf);
      for (const pid of programs) process.kill(pid, 'SIGKILL');
      await allEnded(programs, 'the killed program to end', STEP_DEADLINE_MS);
      await withDeadline('the driver to end its session', driver.quit(), 30_000).catch(() => undefined);
      await endDriver(driverProcess, driverEnded);
      // A killed program's web view and store still write into the home folder for a moment.
      await endAll(helpers, 30_000);
    },
    signal(name) {
      for (const pid of driverProcess.pid === undefined ? [] : childrenOf(driverProcess.pid)) process.kill(pid, name);
    },
    signalGroup(name) {
      const leader = descendantsOf(driverProcess.pid ?? 0).find((pid) => processGroupOf(pid) === pid);
      if (leader === undefined) throw new Error('the program was not started in a process group of its own');
      process.kill(-leader, name);
    },
    async ended(timeout = STEP_DEADLINE_MS) {
      const programs = driverProcess.pid === undefined ? [] : childrenOf(driverProcess.pid);
      await allEnded(programs, 'the program to end', timeout);
    },
    processes: () => descendantsOf(driverProcess.pid ?? 0),
    async stop() {
      runningSessions.delete(session);
      await endSession(driver, driverProcess, driverEnded);
      if (!options.home) removeHome(home);
    },
  };
  runningSessions.add(session);
  if (options.waitForPage !== false) {
    const loaded = await waitFor('the page', async () => {
      const message = await driver.switchTo().alert().getText().catch(() => undefined);
      if (message !== undefined) return { message };
      return (await driver.executeScript('return document.readyState === "complete" && !!window.__KR_HOST__')) ? { message: null } : undefined;
    }).catch(() => ({ message: undefined }));
    if (loaded.message === undefined) await failStart(`the page did not load within ${STEP_DEADLINE_MS / 1000} s of the program's start`);
    if (typeof loaded.message === 'string') await failStart(`the program showed the message "${loaded.message}" at its start`);
  }
  return session;
}

// The sessions started and not yet stopped, whose state a failed test reports.
const runningSessions = new Set<Session>();

// The program logs each end of its web view's process (and loads its page again): whatever a
// test was waiting for went with the page, so its wait fails at once with the program's reason
// rather than when it runs out. Ends a test brings about itself are announced first.
const pageEndLine = /\[ERROR\] \[[^\]]*\] (the web view's process ended.*)/g;
const pageEndsAllowed = new WeakMap<Session, number>();

function pageEnds(session: Session): string[] {
  try {
    return [...readLog(session.appDir).matchAll(pageEndLine)].map((match) => match[1]!);
  } catch {
    return [];
  }
}

/** The next end of this session's web view's process is the test's own doing, not a failure. */
export function expectPageEnd(session: Session): void {
  pageEndsAllowed.set(session, Math.max(pageEndsAllowed.get(session) ?? 0, pageEnds(session).length) + 1);
}

function unexpectedPageEnd(): string | undefined {
  for (const session of runningSessions) {
    const ends = pageEnds(session);
    if (ends.length > (pageEndsAllowed.get(session) ?? 0)) return `the program of ${session.home} logged "${ends.at(-1)}"`;
  }
  return undefined;
}

/**
 * What a failed test leaves to read when its program's folders are gone: the last lines of each
 * running program's log and the text its window shows.
 */
export async function runningSessionsReport(): Promise<string> {
  const parts: string[] = [];
  for (const session of runningSessions) {
    const log = logTail(session.appDir, 80);
    const message = await session.driver.switchTo().alert().getText().catch(() => undefined);
    const shown =
      message !== undefined
        ? `the message "${message}"`
        : await session.driver
            .executeScript<string>('return document.body.innerText')
            .then((text) => text.slice(0, 3000), (error: unknown) => `the window did not answer: ${String(error)}`);
    parts.push(`--- the program of ${session.home}\n--- its log, last lines:\n${log}\n--- its window shows:\n${shown}`);
  }
  return parts.join('\n');
}

/**
 * Ends a driver's session, the program it started and the driver itself; `driverEnded` settles
 * when the driver's process has exited. Once this has answered, nothing of the session runs.
 */
export async function endSession(driver: WebDriver, driverProcess: ChildProcess, driverEnded: Promise<unknown>): Promise<void> {
  const programs = driverProcess.pid === undefined ? [] : childrenOf(driverProcess.pid);
  const helpers = programs.flatMap(descendantsOf);
  // A driver whose window was reloaded under it can leave its answer to the session's end
  // waiting for good; the program is then ended as a logout ends it, which it takes as a close.
  await withDeadline('the driver to end its session', driver.quit(), 30_000).catch(() => undefined);
  // The driver ends the program it started once the session has gone, a moment after its
  // answer: ended before that, it would leave the program running.
  if (!(await allEnded(programs, 'the program to end', 5_000).catch(() => false))) {
    for (const pid of programs.filter(running)) process.kill(pid, 'SIGTERM');
    await allEnded(programs, 'the program to close after SIGTERM', 15_000).catch(() => undefined);
  }
  await endDriver(driverProcess, driverEnded);
  // The program closes its store on the way out; its files are not ours to remove before
  // it has gone. One that does not end by itself is killed.
  await endAll(programs, 60_000);
  // The store's server and the web view's processes end on their own once the program has
  // gone (a killed program's server is told so and finishes its shutdown); they still write
  // into the home folder until then.
  await endAll(helpers, 30_000);
}

// A driver still waiting on a window that will not answer does not end on SIGTERM; left
// running, it keeps rewriting its home folder's settings cache while the folder is removed.
async function endDriver(driverProcess: ChildProcess, driverEnded: Promise<unknown>): Promise<void> {
  driverProcess.kill('SIGTERM');
  await withDeadline('WebKitWebDriver to end', driverEnded, 10_000).catch(() => {
    console.error(`WebKitWebDriver ${driverProcess.pid} had not ended 10 s after SIGTERM: killed`);
    driverProcess.kill('SIGKILL');
    return driverEnded;
  });
}

function allEnded(pids: number[], what: string, timeout: number): Promise<true> {
  return waitFor(what, async () => (pids.some(running) ? undefined : true), timeout);
}

async function endAll(pids: number[], timeout: number): Promise<void> {
  for (const pid of pids) {
    await waitFor(`process ${pid} to exit`, async () => (running(pid) ? undefined : true), timeout).catch(() => {
      if (!running(pid)) return;
      // Said, so that a later failure of the same test can be read against it.
      console.error(`process ${pid} (${commandOf(pid)}) had not ended ${timeout / 1000} s after the session's end: killed`);
      process.kill(pid, 'SIGKILL');
    });
  }
}

function commandOf(pid: number): string {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim().slice(0, 200);
  } catch {
    return 'gone';
  }
}

// Removes a session's home folder; the web view's helper processes may still be writing their
// shader cache there for a moment after the session ends.
export function removeHome(home: string): void {
  rmSync(home, { recursive: true, force: true, maxRetries: 50, retryDelay: 200 });
}

export interface FailedStart {
  /** The text of the message dialog the program showed. */
  dialog: string;
  status: number;
  stderr: string;
  home: string;
}

/**
 * Starts the program expecting it to fail: waits for its message dialog, presses its button
 * through the driver and waits for the exit. The program runs inside a wrapper that keeps its
 * exit status and standard error. The HOME is left for the caller to look into and remove.
 */
export async function startExpectingFailure(options: SessionOptions): Promise<FailedStart> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'kr-e2e-failing-'));
  const wrapper = join(home, 'run-program.sh');
  writeFileSync(
    wrapper,
    `#!/bin/sh\n"${programPath}" "$@" 2>"${home}/stderr.txt"\necho $? >"${home}/status.txt"\n`,
  );
  chmodSync(wrapper, 0o755);
  const session = await startSession({ ...options, home, binary: wrapper, waitForPage: false });
  try {
    const alert = await session.driver.wait(until.alertIsPresent(), STEP_DEADLINE_MS, 'the program\'s message dialog');
    const dialog = await alert.getText();
    // The program ends as soon as the dialog is dismissed, sometimes before the driver has
    // answered the press; the exit status below shows that it was pressed.
    await alert.accept().catch(() => undefined);
    const status = await waitFor('the exit status', async () => {
      const text = existsSync(join(home, 'status.txt')) ? readFileSync(join(home, 'status.txt'), 'utf8') : '';
      return text.endsWith('\n') ? Number(text.trim()) : undefined;
    });
    return { dialog, status, stderr: readFileSync(join(home, 'stderr.txt'), 'utf8'), home };
  } finally {
    await session.stop();
  }
}

export function readLog(appDir: string): string {
  return readFileSync(join(appDir, 'logs', 'Korvane Desktop.log'), 'utf8');
}

function logTail(appDir: string, lines: number): string {
  try {
    return readLog(appDir).split('\n').slice(-lines).join('\n');
  } catch (error) {
    return `no log: ${String(error)}`;
  }
}

/**
 * Builds one test page's entry module, its components and styles into one script that a test
 * injects into the real window, for modules the page does not show yet (styles injected by
 * the script, assets inlined: the window serves only its own bundle's files).
 */
export async function buildTestPage(entry: string, name = 'krTestPage'): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), 'kr-test-page-'));
  try {
    await build({
      configFile: false,
      logLevel: 'warn',
      root: dirname(entry),
      plugins: [svelte({ compilerOptions: { css: 'injected' }, configFile: false })],
      build: {
        outDir,
        emptyOutDir: true,
        assetsInlineLimit: () => true,
        minify: false,
        lib: { entry, formats: ['iife'], name, fileName: () => 'page.js' },
      },
    });
    return readFileSync(join(outDir, 'page.js'), 'utf8');
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

/** The test page of `entry` as a script that also sets `window[name]` to its exports. */
export async function pageBundle(entry: string, name: string): Promise<string> {
  return `window.${name} = (() => { ${await buildTestPage(entry, name)}; return ${name}; })();`;
}

/**
 * Writes a screenshot of the window once its current state is on screen: the driver's shot
 * shows the last frame painted, so it waits for two animation frames and a moment more.
 */
export async function screenshot(driver: WebDriver, file: string): Promise<void> {
  await painted(driver);
  writeFileSync(file, await driver.takeScreenshot(), 'base64');
}

/**
 * Points at a board zone ("Point 13", "Bottom bar") and resolves with the landing markers the
 * board then draws; fails when none shows.
 */
export async function landingsOnHover(driver: WebDriver, zone: string): Promise<number> {
  await driver.actions({ async: true }).move({ origin: driver.findElement(By.css(`rect[aria-label="${zone}"]`)) }).perform();
  return waitFor(`the landing markers from ${zone}`, async () => {
    const count = (await driver.findElements(By.css('circle[data-landing]'))).length;
    return count > 0 ? count : undefined;
  });
}

/** The window sizes and text sizes a screen's layout is checked at: the smallest window first. */
export const LAYOUT_SIZES = [
  { width: 1100, height: 800, scale: 1 },
  { width: 1100, height: 800, scale: 1.5 },
  { width: 1400, height: 900, scale: 1 },
  { width: 1400, height: 900, scale: 1.5 },
] as const;
export type LayoutSize = (typeof LAYOUT_SIZES)[number];

/**
 * Shows the page at each layout size in turn (the window resized, the text scaled as the
 * preference does) and runs `check` there, named like "1100x800-largest"; the program's own
 * size and text come back after, also when a check fails.
 */
export async function atEachLayoutSize(driver: WebDriver, check: (size: LayoutSize, name: string) => Promise<void>): Promise<void> {
  try {
    for (const size of LAYOUT_SIZES) {
      await resizeWindow(driver, size.width, size.height);
      await driver.executeScript(`document.documentElement.style.setProperty('--kr-ui-scale', '${size.scale}')`);
      await check(size, `${size.width}x${size.height}-${size.scale === 1 ? 'normal' : 'largest'}`);
    }
  } finally {
    // Waited for, as each size is: a click that follows a resize still under way lands where
    // the control was before it.
    await resizeWindow(driver, 1100, 800);
    await driver.executeScript("document.documentElement.style.removeProperty('--kr-ui-scale')");
    await painted(driver);
  }
}

/** Sets the window's size and waits until the page has it. */
async function resizeWindow(driver: WebDriver, width: number, height: number): Promise<void> {
  await driver.manage().window().setRect({ width, height });
  await waitFor(`the window at ${width}×${height}`, async () => {
    const [inner, innerHeight] = await driver.executeScript<[number, number]>('return [innerWidth, innerHeight]');
    return inner === width && innerHeight === height ? true : undefined;
  });
}

/** The board as drawn in a pane: the picture's width inside its element, the element's box. */
export function drawnBoard(driver: WebDriver, pane = '.board-pane'): Promise<{ width: number; left: number; bottom: number }> {
  return driver.executeScript(`
    const svg = document.querySelector(${JSON.stringify(pane)} + ' svg');
    const box = svg.getBoundingClientRect();
    const view = svg.viewBox.baseVal;
    const scale = Math.min(box.width / view.width, box.height / view.height);
    return { width: Math.round(view.width * scale), left: Math.round(box.left), bottom: Math.round(box.bottom) };`);
}

/** How far the page reaches below the window (0 when it fits), and the window's height. */
export function pageOverflow(driver: WebDriver): Promise<{ below: number; right: number; height: number }> {
  return driver.executeScript(`
    const page = document.documentElement;
    return { below: page.scrollHeight - innerHeight, right: page.scrollWidth - page.clientWidth, height: innerHeight };`);
}
