// The core's commands and event for installed engines, the catalogue, installation and the
// engines folder, as the Engines section of Settings uses them.

import { listen } from '../host/bridge';
import {
  type EngineCatalogueView,
  type EngineSource,
  type EnginesLocation,
  type InstalledEngine,
  engineCommands,
  runCommand,
} from '../host/commands';
import { uiLogger } from '../host/logger';
import { isHostShell } from '../host/transport';

export const InstallPhase = {
  Download: 'download',
  Verify: 'verify',
  Extract: 'extract',
} as const;
export type InstallPhase = (typeof InstallPhase)[keyof typeof InstallPhase];

export const INSTALL_PROGRESS_EVENT = 'engine:install-progress';

/** The host name of the built-in catalogue, named while the catalogue is being asked. */
export const BUILT_IN_CATALOGUE_HOST = 'korvane.com';

export interface InstallProgress {
  engineId: string;
  version: string;
  phase: InstallPhase | string;
  done: number;
  total: number | null;
}

export const listInstalledEngines = (): Promise<InstalledEngine[]> => runCommand(engineCommands.listInstalledEngines, {});
export const enginesDirectory = (): Promise<EnginesLocation> => runCommand(engineCommands.enginesDirectory, {});
export const setEnginesDirectory = (path: string): Promise<EnginesLocation> => runCommand(engineCommands.setEnginesDirectory, { path });
export const useDefaultEnginesDirectory = (): Promise<EnginesLocation> => runCommand(engineCommands.useDefaultEnginesDirectory, {});
export const readEngineSource = (): Promise<EngineSource> => runCommand(engineCommands.engineSource, {});
export const setUseDevEngineFile = (useDevFile: boolean): Promise<EngineSource> =>
  runCommand(engineCommands.setUseDevEngineFile, { useDevFile });
export const fetchEngineCatalogue = (): Promise<EngineCatalogueView> => runCommand(engineCommands.fetchEngineCatalogue, {});
export const installEngine = (id: string, version: string): Promise<InstalledEngine> =>
  runCommand(engineCommands.installEngine, { id, version });
export const removeEngine = async (id: string, version: string): Promise<void> => {
  await runCommand(engineCommands.removeEngine, { id, version });
};

/** Follows the install progress inside the desktop host; resolves to the function that stops. */
export async function listenInstallProgress(callback: (progress: InstallProgress) => void): Promise<() => void> {
  if (!isHostShell()) {
    uiLogger.info('install progress is a host event; not available in the browser preview');
    return () => {};
  }
  return listen<InstallProgress>(INSTALL_PROGRESS_EVENT, callback);
}
