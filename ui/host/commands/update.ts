// The update check: whether a newer build is published, and where to download it.

import { type CoreCommand, type NoArgs, command } from './command';
import { aCount, aText, listOf, nullOr, oneOf, recordOf } from './reply';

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

const appUpdate = recordOf({
  status: oneOf(Object.values(AppUpdateStatus)),
  installedVersion: aText,
  platform: aText,
  url: aText,
  latestVersion: nullOr(aText),
  downloads: listOf(recordOf({ format: aText, sizeBytes: aCount, url: aText })),
  note: nullOr(aText),
});

export const updateCommands = {
  appUpdate: command<NoArgs, AppUpdate>('app_update', appUpdate),
} satisfies Record<string, CoreCommand<never, unknown>>;
