// The engine side of the core: the active engine list and the one request through which the
// interface talks to engines, the engine file switch, the catalogue, the installed engines and
// the engines folder.

import { type CoreCommand, type NoArgs, command } from './command';
import { type ReadValue, aCount, aFlag, aJsonValue, aText, listOf, noReply, nullOr, oneOf, optional, recordOf } from './reply';

// The core always writes every field of an engine; the interface's own fakes give the name alone.
const engineInfo = recordOf({
  id: aText,
  name: aText,
  /** Processes kept for the engine; absent, null or 0 means 1. */
  instances: optional(nullOr(aCount)),
  command: optional(aText),
  args: optional(listOf(aText)),
  workingDir: optional(nullOr(aText)),
});

/** One engine of the active list, as `list_engines` answers it. */
export type EngineInfo = ReadValue<typeof engineInfo>;

const engineSource = recordOf({ devFilePresent: aFlag, useDevFile: aFlag, active: aText });

export type EngineSource = ReadValue<typeof engineSource>;

export const CatalogueStatus = {
  NotInstalled: 'not-installed',
  Current: 'current',
  Outdated: 'outdated',
  Unavailable: 'unavailable',
} as const;
export type CatalogueStatus = (typeof CatalogueStatus)[keyof typeof CatalogueStatus];

const availableRelease = recordOf({ version: aText, sizeBytes: aCount });

export type AvailableRelease = ReadValue<typeof availableRelease>;

const availableEngine = recordOf({
  id: aText,
  name: aText,
  description: aText,
  licence: aText,
  sourceUrl: aText,
  latest: nullOr(availableRelease),
  installedVersion: nullOr(aText),
  status: oneOf(Object.values(CatalogueStatus)),
  problem: aText,
});

export type AvailableEngine = ReadValue<typeof availableEngine>;

const catalogueView = recordOf({ url: aText, platform: aText, engines: listOf(availableEngine) });

export type EngineCatalogueView = ReadValue<typeof catalogueView>;

const installedEngine = recordOf({
  id: aText,
  name: aText,
  version: aText,
  path: aText,
  usable: aFlag,
  problem: nullOr(aText),
});

export type InstalledEngine = ReadValue<typeof installedEngine>;

const enginesLocation = recordOf({ path: aText, defaultPath: aText, isDefault: aFlag });

export type EnginesLocation = ReadValue<typeof enginesLocation>;

/**
 * The arguments of `engine_request`; without `params` the engine is sent none. Requests naming
 * the same `sameProcessAs` go to the process that took the last of them, while it lives, so
 * that work one of them did is in that process's cache for the next.
 */
export type EngineRequestArgs = { engineId: string; method: string; params?: Record<string, unknown>; sameProcessAs?: string };

export const engineCommands = {
  listEngines: command<NoArgs, EngineInfo[]>('list_engines', listOf(engineInfo)),
  /** The engine's result, whose shape belongs to the engine client that asked. */
  engineRequest: command<EngineRequestArgs, unknown>('engine_request', aJsonValue),
  engineSource: command<NoArgs, EngineSource>('engine_source', engineSource),
  setUseDevEngineFile: command<{ useDevFile: boolean }, EngineSource>('set_use_dev_engine_file', engineSource),
  fetchEngineCatalogue: command<NoArgs, EngineCatalogueView>('fetch_engine_catalogue', catalogueView),
  enginesDirectory: command<NoArgs, EnginesLocation>('engines_directory', enginesLocation),
  setEnginesDirectory: command<{ path: string }, EnginesLocation>('set_engines_directory', enginesLocation),
  useDefaultEnginesDirectory: command<NoArgs, EnginesLocation>('use_default_engines_directory', enginesLocation),
  listInstalledEngines: command<NoArgs, InstalledEngine[]>('list_installed_engines', listOf(installedEngine)),
  installEngine: command<{ id: string; version: string }, InstalledEngine>('install_engine', installedEngine),
  removeEngine: command<{ id: string; version: string }, null>('remove_engine', noReply),
} satisfies Record<string, CoreCommand<never, unknown>>;
