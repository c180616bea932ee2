import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';
import {
  type CoreCommand,
  CommandReplyError,
  accountCommands,
  diagnosticsCommands,
  engineCommands,
  libraryCommands,
  peerCommands,
  prefsCommands,
  readReply,
  runCommand,
  updateCommands,
} from '.';

const TABLE: readonly CoreCommand<never, unknown>[] = [
  accountCommands,
  diagnosticsCommands,
  engineCommands,
  libraryCommands,
  peerCommands,
  prefsCommands,
  updateCommands,
].flatMap((part) => Object.values(part));

// The core's commands the interface has no use for.
const NOT_SENT = ['net_probe'];

/** The command names the core's table collects, read from its parts' sources. */
function coreCommandNames(): string[] {
  const src = fileURLToPath(new URL('../../../src/', import.meta.url));
  return readdirSync(src, { recursive: true, encoding: 'utf8' })
    .filter((file) => file.endsWith('_commands.cpp') || file.endsWith('diagnostics.cpp'))
    .flatMap((file) => [...readFileSync(join(src, file), 'utf8').matchAll(/\{\s*"([a-z_]+)",\s*Runs::|deferred_command\(\s*"([a-z_]+)"/g)])
    .map((match) => match[1] ?? match[2]!);
}

describe('the command table', () => {
  it('has one entry for each command of the core the interface sends', () => {
    const names = TABLE.map((entry) => entry.name);
    expect(new Set(names).size).toBe(names.length);
    const core = coreCommandNames().filter((name) => !NOT_SENT.includes(name));
    expect([...names].sort()).toEqual([...new Set(core)].sort());
  });
});

const SETTINGS = {
  use_dev_engine_file: true,
  engines_dir: null,
  sound_enabled: true,
  muted_sounds: ['dice'],
  ui_scale: 1.15,
  dice_style: 'Pips',
  show_move_arrows: false,
  home_direction: 'left',
  bindings: { active: 'Tamsel' },
};
const CATALOGUE = {
  url: 'https://korvane.com/engines.json',
  platform: 'linux-x86_64',
  engines: [
    {
      id: 'ember',
      name: 'Ember',
      description: 'A bot',
      licence: 'MIT',
      sourceUrl: 'https://example.test/ember',
      latest: { version: '1.2.0', sizeBytes: 1024 },
      installedVersion: null,
      status: 'not-installed',
      problem: '',
    },
  ],
};
const UPDATE = {
  status: 'outdated',
  installedVersion: '0.1.0',
  platform: 'linux',
  url: 'https://korvane.com/releases.json',
  latestVersion: '0.2.0',
  downloads: [{ format: 'deb', sizeBytes: 5_000_000, url: 'https://korvane.com/k.deb' }],
  note: null,
};
const MATCH_ROW = {
  id: '5b0c3c1e-0000-4000-8000-000000000001',
  savedAt: '2026-12-15T10:00:00+00:00',
  player1: 'Ann',
  player2: null,
  matchLength: 5,
  games: 3,
  engineLabel: '',
  prBottom: 4.5,
  prTop: null,
  scoreBottom: 5,
  scoreTop: 2,
  finished: true,
  ungradedTurns: 0,
  earlierGrading: false,
  source: 'played',
};

describe('reply readers', () => {
  it.each<[string, CoreCommand<never, unknown>, unknown]>([
    ['settings', prefsCommands.setUiScale, SETTINGS],
    ['a catalogue', engineCommands.fetchEngineCatalogue, CATALOGUE],
    ['an update', updateCommands.appUpdate, UPDATE],
    ['a match list', libraryCommands.listMatches, [MATCH_ROW]],
    ['an empty list', libraryCommands.listPositions, []],
    ['no one signed in', accountCommands.accountState, null],
    ['an acting command', libraryCommands.deleteMatch, null],
    ['an engine with its name alone', engineCommands.listEngines, [{ id: 'e', name: 'E' }]],
    ['any engine answer', engineCommands.engineRequest, { Alternatives: [] }],
  ])('read %s as the core sends it', (_what, entry, reply) => {
    expect(readReply(entry, structuredClone(reply))).toEqual(reply);
  });

  it('keeps only the fields it knows, in fresh objects', () => {
    const reply = { version: '0.1.0', commit: 'abcdef0', extra: '<b>' };
    const read = readReply(diagnosticsCommands.buildInfo, reply);
    expect(read).toEqual({ version: '0.1.0', commit: 'abcdef0' });
    expect(read).not.toBe(reply);
  });

  it.each<[string, CoreCommand<never, unknown>, unknown, string]>([
    ['not an object', diagnosticsCommands.buildInfo, 'v1', 'the reply is not an object'],
    ['a list for an object', diagnosticsCommands.buildInfo, [], 'the reply is not an object'],
    ['a missing field', diagnosticsCommands.buildInfo, { version: '1' }, 'commit is not a text'],
    ['null where a record belongs', accountCommands.accountSignIn, null, 'the reply is not an object'],
    ['a number for a flag', prefsCommands.appSettings, { ...SETTINGS, sound_enabled: 1 }, 'sound_enabled is not true or false'],
    ['a text for a number', prefsCommands.appSettings, { ...SETTINGS, ui_scale: '1' }, 'ui_scale is not a number'],
    ['a bad entry of a list', prefsCommands.appSettings, { ...SETTINGS, muted_sounds: ['dice', 3] }, 'muted_sounds[1] is not a text'],
    ['not a list', libraryCommands.listMatches, { rows: [] }, 'the reply is not a list'],
    ['a fraction for a count', libraryCommands.listMatches, [{ ...MATCH_ROW, games: 1.5 }], '[0].games is not a whole number from 0 up'],
    ['a negative count', updateCommands.appUpdate, { ...UPDATE, downloads: [{ ...UPDATE.downloads[0], sizeBytes: -1 }] }, 'downloads[0].sizeBytes is not a whole number from 0 up'],
    [
      'an unknown word',
      engineCommands.fetchEngineCatalogue,
      { ...CATALOGUE, engines: [{ ...CATALOGUE.engines[0], status: 'broken' }] },
      'engines[0].status is not one of not-installed, current, outdated, unavailable',
    ],
    ['a port out of range', peerCommands.peerHost, { port: 70000, addresses: [] }, 'port is not a port number'],
    ['a value for an acting command', peerCommands.peerSend, 'sent', 'the reply is not null'],
  ])('refuse %s', (_what, entry, reply, problem) => {
    expect(() => readReply(entry, reply)).toThrow(new CommandReplyError(entry.name, problem));
  });
});

describe('runCommand', () => {
  it('sends the name and arguments and answers the reply read', async () => {
    const call = vi.fn(async () => ({ port: 47800, addresses: ['192.168.1.2:47800'] }));
    await expect(runCommand(peerCommands.peerHost, { port: null }, call)).resolves.toEqual({ port: 47800, addresses: ['192.168.1.2:47800'] });
    expect(call).toHaveBeenCalledWith('peer_host', { port: null });
  });

  it("passes the core's failure on unchanged, and names the command of a reply it cannot read", async () => {
    await expect(runCommand(libraryCommands.loadMatch, { id: 'x' }, () => Promise.reject('match x not found'))).rejects.toBe('match x not found');
    await expect(runCommand(accountCommands.accountState, {}, async () => 'alice')).rejects.toThrow(
      "The core's reply to account_state could not be read: the reply is not an object.",
    );
  });
});
