// The build the program runs and the update check, as the About section reads and shows them.

import { type AppUpdate, type BuildInfo, type AppUpdateStatus, diagnosticsCommands, runCommand, updateCommands } from '../host/commands';

export function readBuildInfo(): Promise<BuildInfo> {
  return runCommand(diagnosticsCommands.buildInfo, {});
}

export function checkAppUpdate(): Promise<AppUpdate> {
  return runCommand(updateCommands.appUpdate, {});
}

export function formatBuildInfo(info: BuildInfo): string {
  return `${info.version} (${info.commit})`;
}

const FORMAT_LABELS: Readonly<Record<string, string>> = {
  nsis: 'Installer',
  dmg: 'Disk image',
  deb: 'Debian package',
  appimage: 'AppImage',
};

export function downloadFormatLabel(format: string): string {
  return Object.hasOwn(FORMAT_LABELS, format) ? FORMAT_LABELS[format]! : format;
}

export interface UpdateCheckState {
  update: AppUpdate | null;
  updateError: string | null;
  checking: boolean;
}

export type UpdateView = 'checking' | 'failed' | AppUpdateStatus | 'none';

/** Which case of the update block shows: the first that holds. */
export function updateView(state: UpdateCheckState): UpdateView {
  if (state.checking && !state.update) return 'checking';
  if (state.updateError !== null) return 'failed';
  return state.update ? state.update.status : 'none';
}
