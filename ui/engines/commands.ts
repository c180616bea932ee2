// The core's commands and event for installed engines, the catalogue, installation and the
// engines folder, as the Engines section of Settings uses them.

import { listen } from '../host/bridge';
import { callCommand, isHostShell, uiLogger } from '../host/transport';

export const CatalogueStatus = {
  NotInstalled: 'not-installed',
  Current: 'current',
  Outdated: 'outdated',
  Unavailable: 'unavailable',
} as const;
export type CatalogueStatus = (typeof CatalogueStatus)[keyof typeof CatalogueStatus];

export const InstallPhase = {
  Download: 'download',
  Verify: 'verify',
  Extract: 'extract',
} as const;
export type InstallPhase = (typeof InstallPhase)[keyof typeof InstallPhase];

export const INSTALL_PROGRESS_EVENT = 'engine:install-progress';

/** The host name of the built-in catalogue, named while the catalogue is being asked. */
export const BUILT_IN_CATALOGUE_HOST = 'korvane.com';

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

export interface EngineSource {
  devFilePresent: boolean;
  useDevFile: boolean;
  active: string;
}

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

export interface InstallProgress {
  engineId: string;
  version: string;
  phase: InstallPhase | string;
  done: number;
  total: number | null;
}

export const listInstalledEngines = (): Promise<InstalledEngine[]> => callCommand('list_installed_engines');
export const enginesDirectory = (): Promise<EnginesLocation> => callCommand('engines_directory');
export const setEnginesDirectory = (path: string): Promise<EnginesLocation> =>
  callCommand('set_engines_directory', { path });
export const useDefaultEnginesDirectory = (): Promise<EnginesLocation> => callCommand('use_default_engines_directory');
export const readEngineSource = (): Promise<EngineSource> => callCommand('engine_source');
export const setUseDevEngineFile = (useDevFile: boolean): Promise<EngineSource> =>
  callCommand('set_use_dev_engine_file', { useDevFile });
export const fetchEngineCatalogue = (): Promise<EngineCatalogueView> => callCommand('fetch_engine_catalogue');
export const installEngine = (id: string, version: string): Promise<InstalledEngine> =>
  callCommand('install_engine', { id, version });
export const removeEngine = async (id: string, version: string): Promise<void> => {
  await callCommand('remove_engine', { id, version });
};

/** Follows the install progress inside the desktop host; resolves to the function that stops. */
export async function listenInstallProgress(callback: (progress: InstallProgress) => void): Promise<() => void> {
  if (!isHostShell()) {
    uiLogger.info('install progress is a host event; not available in the browser preview');
    return () => {};
  }
  return listen<InstallProgress>(INSTALL_PROGRESS_EVENT, callback);
}
