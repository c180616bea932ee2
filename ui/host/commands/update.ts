// The update check: whether a newer build is published, and where to download it.

import { type CoreCommand, type NoArgs, command } from './command';
import { type ReadValue, aCount, aText, listOf, nullOr, oneOf, recordOf } from './reply';

export const AppUpdateStatus = { Current: 'current', Outdated: 'outdated', Unavailable: 'unavailable' } as const;
export type AppUpdateStatus = (typeof AppUpdateStatus)[keyof typeof AppUpdateStatus];

const appUpdateDownload = recordOf({ format: aText, sizeBytes: aCount, url: aText });

export type AppUpdateDownload = ReadValue<typeof appUpdateDownload>;

const appUpdate = recordOf({
  status: oneOf(Object.values(AppUpdateStatus)),
  installedVersion: aText,
  platform: aText,
  url: aText,
  latestVersion: nullOr(aText),
  downloads: listOf(appUpdateDownload),
  note: nullOr(aText),
});

export type AppUpdate = ReadValue<typeof appUpdate>;

export const updateCommands = {
  appUpdate: command<NoArgs, AppUpdate>('app_update', appUpdate),
} satisfies Record<string, CoreCommand<never, unknown>>;
