import { describe, expect, it, vi } from 'vitest';
import type { InstallProgress } from './commands';
import type { EngineCatalogueView, InstalledEngine } from '../host/commands';
import { EnginesSectionState, FOLDER_DIALOG_TITLE, type EngineCommands } from './enginesSection.svelte';

const location = { path: '/e', defaultPath: '/e', isDefault: true };
const source = { devFilePresent: true, useDevFile: false, active: 'installed' };
const catalogue: EngineCatalogueView = {
  url: 'https://c.test',
  platform: 'linux-x86_64',
  engines: [
    {
      id: 'a',
      name: 'A',
      description: '',
      licence: '',
      sourceUrl: '',
      latest: { version: '1.0.0', sizeBytes: 10 },
      installedVersion: null,
      status: 'not-installed',
      problem: '',
    },
  ],
};
const entry: InstalledEngine = { id: 'a', name: 'A', version: '1.0.0', path: '/e/a/1.0.0', usable: true, problem: null };

function fakeCommands(overrides: Partial<EngineCommands> = {}): EngineCommands {
  return {
    listInstalledEngines: vi.fn(async () => []),
    enginesDirectory: vi.fn(async () => location),
    setEnginesDirectory: vi.fn(async (path: string) => ({ path, defaultPath: '/e', isDefault: false })),
    useDefaultEnginesDirectory: vi.fn(async () => location),
    readEngineSource: vi.fn(async () => source),
    setUseDevEngineFile: vi.fn(async (useDevFile: boolean) => ({ ...source, useDevFile })),
    fetchEngineCatalogue: vi.fn(async () => catalogue),
    installEngine: vi.fn(async () => entry),
    removeEngine: vi.fn(async () => {}),
    listenInstallProgress: vi.fn(async () => () => {}),
    chooseFolder: vi.fn(async () => null),
    ...overrides,
  };
}

async function opened(commands: EngineCommands, changed = vi.fn()) {
  const section = new EnginesSectionState(changed, commands);
  section.open(false);
  await vi.waitFor(() => expect(section.readingInstalled || section.fetchingCatalogue).toBe(false));
  return section;
}

describe('EnginesSectionState', () => {
  it('installs with the busy mark and progress, then reads both lists and tells the frame', async () => {
    let emit: (progress: InstallProgress) => void = () => {};
    let finish: () => void = () => {};
    const commands = fakeCommands({
      listenInstallProgress: vi.fn(async (callback) => {
        emit = callback;
        return () => {};
      }),
      installEngine: vi.fn(() => new Promise<InstalledEngine>((done) => (finish = () => done(entry)))),
    });
    const changed = vi.fn();
    const section = await opened(commands, changed);
    const install = section.runInstall(section.rows[0]!, '1.0.0');
    expect(section.busyAction).toEqual({ id: 'a', version: '1.0.0', action: 'install' });
    await section.runRemove('a', '1.0.0'); // ignored while busy
    expect(commands.removeEngine).not.toHaveBeenCalled();
    emit({ engineId: 'a', version: '1.0.0', phase: 'download', done: 5, total: 10 });
    expect(section.progress?.done).toBe(5);
    finish();
    await install;
    expect(section.busyAction).toBeNull();
    expect(section.progress).toBeNull();
    expect(commands.fetchEngineCatalogue).toHaveBeenCalledTimes(2);
    expect(changed).toHaveBeenCalledOnce();
  });

  it('a failed install shows its text and keeps the lists read before', async () => {
    const commands = fakeCommands({ installEngine: vi.fn(async () => Promise.reject('the download failed after 3 bytes: x')) });
    const section = await opened(commands);
    await section.runInstall(section.rows[0]!, '1.0.0');
    expect(section.actionError).toBe('the download failed after 3 bytes: x');
    expect(section.rows.map((row) => row.id)).toEqual(['a']);
  });

  it('a failed catalogue refresh keeps the earlier rows', async () => {
    const fetch = vi.fn(async () => catalogue);
    const section = await opened(fakeCommands({ fetchEngineCatalogue: fetch }));
    fetch.mockRejectedValueOnce(new Error('cannot reach the catalogue'));
    await section.refreshCatalogue();
    expect(section.catalogueError).toBe('cannot reach the catalogue');
    expect(section.rows).toHaveLength(1);
  });

  it('removal waits for confirmation', async () => {
    const commands = fakeCommands({ listInstalledEngines: vi.fn(async () => [entry]) });
    const section = await opened(commands);
    section.askRemoval(section.rows[0]!);
    expect(section.pendingRemoval).toEqual({ id: 'a', name: 'A', version: '1.0.0' });
    section.cancelRemoval();
    expect(commands.removeEngine).not.toHaveBeenCalled();
    section.askRemoval(section.rows[0]!);
    section.confirmRemoval();
    expect(section.pendingRemoval).toBeNull();
    await vi.waitFor(() => expect(commands.removeEngine).toHaveBeenCalledWith('a', '1.0.0'));
  });

  it('a cancelled folder dialog changes nothing; a chosen folder moves the engines', async () => {
    const choose = vi.fn(async () => null as string | null);
    const commands = fakeCommands({ chooseFolder: choose });
    const section = await opened(commands);
    await section.chooseFolder();
    expect(choose).toHaveBeenCalledWith(FOLDER_DIALOG_TITLE, '/e');
    expect(commands.setEnginesDirectory).not.toHaveBeenCalled();
    expect(section.actionError).toBeNull();
    choose.mockResolvedValueOnce('/new');
    await section.chooseFolder();
    expect(section.movingTo).toBeNull();
    expect(commands.setEnginesDirectory).toHaveBeenCalledWith('/new');
  });

  it('switching the source to the value it has does nothing', async () => {
    const commands = fakeCommands();
    const section = await opened(commands);
    await section.switchSource(false);
    expect(commands.setUseDevEngineFile).not.toHaveBeenCalled();
    await section.switchSource(true);
    expect(section.source?.useDevFile).toBe(true);
  });

  it('closing before the subscription completes ends it when it does', async () => {
    const stop = vi.fn();
    let subscribed: (stop: () => void) => void = () => {};
    const commands = fakeCommands({ listenInstallProgress: vi.fn(() => new Promise<() => void>((done) => (subscribed = done))) });
    const section = new EnginesSectionState(() => {}, commands);
    section.open(false);
    section.close();
    subscribed(stop);
    await vi.waitFor(() => expect(stop).toHaveBeenCalledOnce());
  });

  it('reads nothing on a mobile host', () => {
    const commands = fakeCommands();
    new EnginesSectionState(() => {}, commands).open(true);
    expect(commands.listInstalledEngines).not.toHaveBeenCalled();
    expect(commands.fetchEngineCatalogue).not.toHaveBeenCalled();
  });
});
