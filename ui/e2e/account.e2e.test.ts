/**
 * Account sign-in in the real window: the chip leads to the Account section, Sign in goes
 * through the fake system browser to the test OpenID provider on loopback and back, the chip
 * then names the user, and Sign out returns both to the signed-out state. The refresh token
 * goes to a gnome-keyring on a session bus of the test's own.
 */
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { screenshot, startDisplay, startSession, waitFor, withDeadline, type Session } from './harness';
import { sessionForNextTest } from './sharedSession';

const fixtures = join(dirname(fileURLToPath(import.meta.url)), 'fixtures', 'oidc');
const shots = join(tmpdir(), 'kr-e2e-shots', 'account');

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session;
let startShared: () => Promise<Session>;
let provider: ChildProcess;
let bus: ChildProcess;
let keyringPid = 0;
let scratch: string;
const browserLog = () => join(scratch, 'browser.log');

/** Starts a process and resolves with the first line it prints that `pattern` matches. */
function firstLine(child: ChildProcess, pattern: RegExp): Promise<RegExpExecArray> {
  return withDeadline(`the line of ${child.spawnfile} that says it is ready`, new Promise((done, failed) => {
    let text = '';
    child.stdout!.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      const found = pattern.exec(text);
      if (found) done(found);
    });
    child.once('exit', (code) => failed(new Error(`${child.spawnfile} exited with ${code}`)));
  }));
}

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'kr-e2e-account-'));
  mkdirSync(shots, { recursive: true });
  provider = spawn('node', [join(fixtures, 'provider.mjs'), '{}'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const issuer = (await firstLine(provider, /^ready (\S+)\n/))[1]!;

  bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = (await firstLine(bus, /^(unix:\S+)\n/))[1]!;
  const keyringHome = join(scratch, 'keyring');
  mkdirSync(join(keyringHome, 'run'), { recursive: true, mode: 0o700 });
  // It answers with its settings and goes on running by itself.
  const started = execFileSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address, HOME: keyringHome, XDG_DATA_HOME: join(keyringHome, 'data'), XDG_RUNTIME_DIR: join(keyringHome, 'run') },
    input: 'test-password',
    encoding: 'utf8',
  });
  keyringPid = Number(/GNOME_KEYRING_PID=(\d+)/.exec(started)?.[1] ?? 0);

  display = await startDisplay();
  startShared = () => startSession({
    display: display.display,
    env: {
      KR_OIDC_AUTHORITY: issuer,
      KR_OIDC_CLIENT_ID: 'korvane-test',
      DBUS_SESSION_BUS_ADDRESS: address,
      PATH: `${fixtures}:${process.env.PATH ?? '/usr/bin:/bin'}`,
      KR_FAKE_BROWSER_LOG: browserLog(),
    },
  });
});

beforeEach(async () => {
  session = await sessionForNextTest(session, startShared);
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  provider?.kill('SIGTERM');
  if (keyringPid > 0) process.kill(keyringPid, 'SIGTERM');
  bus?.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
});

const until = (what: string, probe: () => Promise<unknown>, ms?: number) => waitFor(what, async () => ((await probe()) ? true : undefined), ms);

async function shot(name: string): Promise<void> {
  await screenshot(session.driver, join(shots, `${name}.png`));
}

const chip = () => session.driver.findElement(By.css('.top-bar button.account-chip'));
// The chip's text as drawn (WebKit's driver reads no text from a button that clips its own).
const chipText = () => session.driver.executeScript<string>('return document.querySelector(".top-bar button.account-chip")?.innerText ?? ""');
const section = () => session.driver.findElement(By.css('[data-testid=account-section]'));
const sectionButton = () => section().then((s) => s.findElement(By.css('button')));

describe('account sign-in', () => {
  it('signs in through the system browser, names the user in the chip, and signs out', async () => {
    const { driver } = session;
    // A fresh start without engines offers them first; this test puts that aside.
    await until('the no-engine dialog', async () => (await driver.findElements(By.css('dialog[open]'))).length > 0);
    await driver.findElement(By.xpath("//dialog//button[normalize-space()='Not now']")).click();
    await until('the chip', async () => (await chipText()) === 'Sign in');
    expect(await chip().getAttribute('title')).toBe('Sign in to sync matches and use cloud analysis');

    await chip().click();
    await until('the Account section', async () => (await driver.findElements(By.css('[data-testid=account-section]'))).length > 0);
    expect(await driver.findElement(By.css('nav[aria-label="Settings sections"] [aria-current=page] .label')).getText()).toBe('Account');
    await until('the sign-in button', async () => (await (await sectionButton()).getText()) === 'Sign in');
    await shot('signed-out');

    await (await sectionButton()).click();
    await until('the identity', async () => (await driver.findElements(By.css('dl.acct-facts'))).length > 0);
    expect(await driver.findElement(By.css('dl.acct-facts')).getText()).toMatch(/Name\s+Alice Example\s+Email\s+alice@example\.test/);
    await until('the chip to name the user', async () => (await chipText()) === 'Alice Example');
    expect(await chip().getAttribute('class')).toContain('signed-in');
    expect(await chip().getAttribute('title')).toBe('Signed in as Alice Example');
    expect(readFileSync(browserLog(), 'utf8')).toContain('Return to Korvane to finish signing in.');
    expect(await session.call('account_state')).toEqual({ ok: { sub: 'alice', name: 'Alice Example', email: 'alice@example.test' } });
    await shot('signed-in');
    await driver.executeScript('document.documentElement.style.setProperty("--kr-ui-scale", "1.5")');
    await shot('signed-in-large-text');
    await driver.executeScript('document.documentElement.style.removeProperty("--kr-ui-scale")');

    await (await sectionButton()).click();
    await until('the signed-out section', async () => (await (await sectionButton()).getText()) === 'Sign in');
    await until('the chip to offer sign-in', async () => (await chipText()) === 'Sign in');
    expect(await session.call('account_state')).toEqual({ ok: null });
    expect(await driver.findElements(By.css('[data-testid=account-section] .error'))).toHaveLength(0);
  });
});
