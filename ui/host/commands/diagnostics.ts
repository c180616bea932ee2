// The core's diagnostics commands the interface sends: the build it runs and the kind of host.

import { type CoreCommand, type NoArgs, command } from './command';
import { type ReadValue, aText, recordOf } from './reply';

const buildInfo = recordOf({ version: aText, commit: aText });

export type BuildInfo = ReadValue<typeof buildInfo>;

export const diagnosticsCommands = {
  buildInfo: command<NoArgs, BuildInfo>('build_info', buildInfo),
  /** "linux" from this core; any other text names another kind of host. */
  hostPlatform: command<NoArgs, string>('host_platform', aText),
} satisfies Record<string, CoreCommand<never, unknown>>;
