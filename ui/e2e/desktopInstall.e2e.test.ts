// The program installed as a desktop program: `cmake --install` into a prefix of its own puts
// the executable that is started (its signal relay) in bin/ and the window program in
// libexec/korvane-desktop/, the desktop entry and the icon where the freedesktop.org
// conventions look for them, the entry passes desktop-file-validate, and the installed
// executable starts the window program through its relay, answers a command and shows a window
// of the class the entry names.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { programPath, startDisplay, startSession, waitFor, type Session } from './harness';

const here = dirname(fileURLToPath(import.meta.url));
const favicon = join(here, '..', 'assets', 'public', 'favicon.svg');
const identifier = 'com.korvane.desktop';

// A blank in the prefix makes the entry quote its Exec path, which desktop-file-validate checks.
const prefix = mkdtempSync(join(tmpdir(), 'kr install '));
const installed = join(prefix, 'bin', 'korvane-desktop');
const entryPath = join(prefix, 'share', 'applications', `${identifier}.desktop`);
const iconPath = join(prefix, 'share', 'icons', 'hicolor', 'scalable', 'apps', `${identifier}.svg`);

let display: Awaited<ReturnType<typeof startDisplay>>;
let session: Session | undefined;

// The keys of the entry's one group, as written.
function entryKeys(text: string): Map<string, string> {
  const lines = text.split('\n').filter((line) => line.trim() !== '' && !line.startsWith('#'));
  expect(lines[0]).toBe('[Desktop Entry]');
  return new Map(lines.slice(1).map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
}

beforeAll(() => {
  // The build folder is where the tests' program was built.
  execFileSync('cmake', ['--install', dirname(programPath), '--prefix', prefix], { stdio: 'pipe' });
});

afterAll(async () => {
  await session?.stop();
  display?.stop();
  rmSync(prefix, { recursive: true, force: true });
});

describe('the program installed with cmake --install', () => {
  it('places the executable, a valid desktop entry that runs it, and the icon', () => {
    accessSync(installed, constants.X_OK);
    const keys = entryKeys(readFileSync(entryPath, 'utf8'));
    expect(keys.get('Type')).toBe('Application');
    expect(keys.get('Name')).toBe('Korvane Desktop');
    expect(keys.get('Comment')).toMatch(/^\S.+$/);
    // Quoted because of the blank; backslashes are not needed for this path.
    expect(keys.get('Exec')).toBe(`"${installed}"`);
    expect(keys.get('Icon')).toBe(identifier);
    expect(keys.get('Categories')).toBe('Game;BoardGame;');
    expect(keys.get('StartupWMClass')).toBe(identifier);
    // The validator prints its findings and fails on errors; a clean entry gives neither.
    expect(execFileSync('desktop-file-validate', [entryPath], { encoding: 'utf8' })).toBe('');
    expect(readFileSync(iconPath, 'utf8')).toBe(readFileSync(favicon, 'utf8'));
  });

  it('starts from where it was installed, answers, and shows a window of the entry’s class', async () => {
    display = await startDisplay();
    session = await startSession({ display: display.display, binary: installed });
    const answer = await session.call('build_info');
    expect(answer.err).toBeUndefined();
    expect(answer.ok).toMatchObject({ version: expect.any(String), commit: expect.any(String) });
    const windows = await waitFor('a window of the class the desktop entry names', async () => {
      const found = execFileSync('xdotool', ['search', '--class', `^${identifier.replaceAll('.', '\\.')}$`], {
        env: { ...process.env, DISPLAY: display.display },
        encoding: 'utf8',
      }).trim();
      return found || undefined;
    });
    // GTK gives its hidden leader window the class too; the one titled is the program's window.
    const titleOf = (id: string) => {
      try {
        return execFileSync('xdotool', ['getwindowname', id], { env: { ...process.env, DISPLAY: display.display }, encoding: 'utf8' }).trim();
      } catch {
        return '';
      }
    };
    expect(windows.split('\n').map(titleOf)).toContain('Korvane Desktop');
    // The process the driver started is the installed relay, and the program it found from
    // there runs behind it.
    const executables = session.processes().map((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`);
      } catch {
        return '';
      }
    });
    expect(executables.slice(0, 2)).toEqual([installed, join(prefix, 'libexec', 'korvane-desktop', 'korvane-desktop')]);
  });
});
