// The Engines section's state and operations. It belongs to the Settings screen as a whole:
// made when the screen opens, it keeps its lists while the user switches categories.

import { chooseFolderDialog } from '../host/bridge';
import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import * as commands from './commands';
import type { InstallProgress } from './commands';
import type { EngineCatalogueView, EngineSource, EnginesLocation, InstalledEngine } from '../host/commands';
import { rows, type EngineRow } from './rows';

export type EngineCommands = Pick<
  typeof commands,
  | 'listInstalledEngines'
  | 'enginesDirectory'
  | 'setEnginesDirectory'
  | 'useDefaultEnginesDirectory'
  | 'readEngineSource'
  | 'setUseDevEngineFile'
  | 'fetchEngineCatalogue'
  | 'installEngine'
  | 'removeEngine'
  | 'listenInstallProgress'
> & { chooseFolder: (title: string, start: string | undefined) => Promise<string | null> };

export const FOLDER_DIALOG_TITLE = 'Where should Korvane install engines?';

const hostCommands: EngineCommands = {
  ...commands,
  chooseFolder: (title, start) => chooseFolderDialog({ title, ...(start ? { folder: start } : {}) }),
};

export interface BusyAction {
  id: string;
  version: string;
  action: 'install' | 'remove';
}

export interface PendingRemoval {
  id: string;
  name: string;
  version: string;
}

export class EnginesSectionState {
  installed = $state.raw<InstalledEngine[]>([]);
  location = $state.raw<EnginesLocation | null>(null);
  source = $state.raw<EngineSource | null>(null);
  movingTo = $state<string | null>(null);
  readingInstalled = $state(true);
  switchingSource = $state(false);
  installedError = $state<string | null>(null);
  catalogue = $state.raw<EngineCatalogueView | null>(null);
  fetchingCatalogue = $state(true);
  catalogueError = $state<string | null>(null);
  busyAction = $state.raw<BusyAction | null>(null);
  progress = $state.raw<InstallProgress | null>(null);
  actionError = $state<string | null>(null);
  pendingRemoval = $state.raw<PendingRemoval | null>(null);

  readonly rows: EngineRow[] = $derived(rows(this.catalogue, this.installed));
  readonly busy: boolean = $derived(this.busyAction !== null || this.movingTo !== null);

  private stopListening: (() => void) | null = null;
  private closed = false;

  constructor(
    private readonly onEnginesChanged: () => void | Promise<void>,
    private readonly run: EngineCommands = hostCommands,
  ) {}

  /** What opening the Settings screen starts: both reads and the progress subscription. */
  open(mobileHost: boolean): void {
    if (mobileHost) return;
    this.refreshInstalled().catch((error: unknown) => uiLogger.error('refreshing the engine list failed', error));
    this.refreshCatalogue().catch((error: unknown) => uiLogger.error('refreshing the engine catalogue failed', error));
    this.run
      .listenInstallProgress((payload) => (this.progress = payload))
      .then((stop) => {
        if (this.closed) stop();
        else this.stopListening = stop;
      })
      .catch((error: unknown) => uiLogger.error('cannot follow install progress', error));
  }

  /** The Settings screen closes: the subscription ends, now or the moment it completes. */
  close(): void {
    this.closed = true;
    this.stopListening?.();
    this.stopListening = null;
  }

  async refreshInstalled(): Promise<void> {
    this.readingInstalled = true;
    this.installedError = null;
    try {
      const [installed, location, source] = await Promise.all([
        this.run.listInstalledEngines(),
        this.run.enginesDirectory(),
        this.run.readEngineSource(),
      ]);
      this.installed = installed;
      this.location = location;
      this.source = source;
    } catch (error) {
      this.installedError = failureText(error);
      uiLogger.error('reading installed engines failed', error);
    } finally {
      this.readingInstalled = false;
    }
  }

  async refreshCatalogue(): Promise<void> {
    this.fetchingCatalogue = true;
    this.catalogueError = null;
    try {
      this.catalogue = await this.run.fetchEngineCatalogue();
    } catch (error) {
      this.catalogueError = failureText(error);
      uiLogger.error('fetching the engine catalogue failed', error);
    } finally {
      this.fetchingCatalogue = false;
    }
  }

  async runInstall(row: EngineRow, version: string): Promise<void> {
    if (this.busy) return;
    this.busyAction = { id: row.id, version, action: 'install' };
    this.actionError = null;
    this.progress = null;
    try {
      await this.run.installEngine(row.id, version);
      await this.afterChange();
    } catch (error) {
      this.actionError = failureText(error);
      uiLogger.error(`installing ${row.id} ${version} failed`, error);
    } finally {
      this.busyAction = null;
      this.progress = null;
    }
  }

  async runRemove(id: string, version: string): Promise<void> {
    if (this.busy) return;
    this.busyAction = { id, version, action: 'remove' };
    this.actionError = null;
    try {
      await this.run.removeEngine(id, version);
      await this.afterChange();
    } catch (error) {
      this.actionError = failureText(error);
      uiLogger.error(`removing ${id} ${version} failed`, error);
    } finally {
      this.busyAction = null;
    }
  }

  askRemoval(row: EngineRow): void {
    this.pendingRemoval = { id: row.id, name: row.name, version: row.installed?.version ?? '' };
  }

  cancelRemoval(): void {
    this.pendingRemoval = null;
  }

  confirmRemoval(): void {
    const pending = this.pendingRemoval;
    this.pendingRemoval = null;
    if (!pending) return;
    this.runRemove(pending.id, pending.version).catch((error: unknown) =>
      uiLogger.error('removing an engine failed', error),
    );
  }

  async chooseFolder(): Promise<void> {
    if (this.busy) return;
    this.actionError = null;
    try {
      const folder = await this.run.chooseFolder(FOLDER_DIALOG_TITLE, this.location?.path);
      if (folder === null) return;
      this.movingTo = folder;
      this.location = await this.run.setEnginesDirectory(folder);
      await this.afterChange();
    } catch (error) {
      this.actionError = failureText(error);
      uiLogger.error('changing the engines directory failed', error);
    } finally {
      this.movingTo = null;
    }
  }

  async useDefaultFolder(): Promise<void> {
    if (this.busy || !this.location) return;
    this.actionError = null;
    this.movingTo = this.location.defaultPath;
    try {
      this.location = await this.run.useDefaultEnginesDirectory();
      await this.afterChange();
    } catch (error) {
      this.actionError = failureText(error);
      uiLogger.error('returning the engines directory to the default failed', error);
    } finally {
      this.movingTo = null;
    }
  }

  async switchSource(useDevFile: boolean): Promise<void> {
    if (this.switchingSource || this.source?.useDevFile === useDevFile) return;
    this.switchingSource = true;
    this.installedError = null;
    try {
      this.source = await this.run.setUseDevEngineFile(useDevFile);
      this.installed = await this.run.listInstalledEngines();
      await this.onEnginesChanged();
    } catch (error) {
      this.installedError = failureText(error);
      uiLogger.error('switching the engine source failed', error);
    } finally {
      this.switchingSource = false;
    }
  }

  private async afterChange(): Promise<void> {
    await Promise.all([this.refreshInstalled(), this.refreshCatalogue()]);
    await this.onEnginesChanged();
  }
}
