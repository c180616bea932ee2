// The engine side of the core: the active engine list and the one request through which the
// interface talks to engines, the engine file switch, the catalogue, the installed engines and
// the engines folder.

import { type CoreCommand, type NoArgs, command } from './command';
import { aCount, aFlag, aJsonValue, aText, listOf, noReply, nullOr, oneOf, optional, recordOf } from './reply';

/** One engine of the active list, as `list_engines` answers it. */
export interface EngineInfo {
  id: string;
  name: string;
  /** Processes kept for the engine; absent, null or 0 means 1. */
  instances?: number | null;
  command?: string;
  args?: readonly string[];
  workingDir?: string | null;
}

export interface EngineSource {
  devFilePresent: boolean;
  useDevFile: boolean;
  active: string;
}

export const CatalogueStatus = {
  NotInstalled: 'not-installed',
  Current: 'current',
  Outdated: 'outdated',
  Unavailable: 'unavailable',
} as const;
export type CatalogueStatus = (typeof CatalogueStatus)[keyof typeof CatalogueStatus];

export interface AvailableRelease {
  version: string;
  sizeBytes: number;
}

export interface AvailableEngine {
  id: string;
  name: string;
  description: string;
  licence: string;
  sourceUrl: string;
  latest: AvailableRelease | null;
  installedVersion: string | null;
  status: CatalogueStatus;
  problem: string;
}

export interface EngineCatalogueView {
  url: string;
  platform: string;
  engines: AvailableEngine[];
}

export interface InstalledEngine {
  id: string;
  name: string;
  version: string;
  path: string;
  usable: boolean;
  problem: string | null;
}

export interface EnginesLocation {
  path: string;
  defaultPath: string;
  isDefault: boolean;
}

/** The arguments of `engine_request`; without `params` the engine is sent none. */
export type EngineRequestArgs = { engineId: string; method: string; params?: Record<string, unknown> };

// The core always writes every field of an engine; the interface's own fakes give the name alone.
const engineInfo = recordOf({
  id: aText,
  name: aText,
  instances: optional(nullOr(aCount)),
  command: optional(aText),
  args: optional(listOf(aText)),
  workingDir: optional(nullOr(aText)),
});

const engineSource = recordOf({ devFilePresent: aFlag, useDevFile: aFlag, active: aText });

const catalogueView = recordOf({
  url: aText,
  platform: aText,
  engines: listOf(
    recordOf({
      id: aText,
      name: aText,
      description: aText,
      licence: aText,
      sourceUrl: aText,
      latest: nullOr(recordOf({ version: aText, sizeBytes: aCount })),
      installedVersion: nullOr(aText),
      status: oneOf(Object.values(CatalogueStatus)),
      problem: aText,
    }),
  ),
});

const installedEngine = recordOf({
  id: aText,
  name: aText,
  version: aText,
  path: aText,
  usable: aFlag,
  problem: nullOr(aText),
});

const enginesLocation = recordOf({ path: aText, defaultPath: aText, isDefault: aFlag });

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
