// The build the program runs and the update check, as the About section reads and shows them.

import { callCommand } from '../host/transport';

export interface BuildInfo {
  version: string;
  commit: string;
}

export const AppUpdateStatus = { Current: 'current', Outdated: 'outdated', Unavailable: 'unavailable' } as const;
export type AppUpdateStatus = (typeof AppUpdateStatus)[keyof typeof AppUpdateStatus];

export interface AppUpdateDownload {
  format: string;
  sizeBytes: number;
  url: string;
}

export interface AppUpdate {
  status: AppUpdateStatus;
  installedVersion: string;
  platform: string;
  url: string;
  latestVersion: string | null;
  downloads: AppUpdateDownload[];
  note: string | null;
}

export function readBuildInfo(): Promise<BuildInfo> {
  return callCommand<BuildInfo>('build_info');
}

export function checkAppUpdate(): Promise<AppUpdate> {
  return callCommand<AppUpdate>('app_update');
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
