// The host layer's everyday API: the command table and its runner, logging, the host's dialogs
// and events, text exports, and the plain formatters every screen shares. The replies' types
// are imported from the command table itself (./commands), their one home.
export {
  type CommandArgs,
  type CoreCommand,
  type EngineRequestArgs,
  type NoArgs,
  type SavePositionArgs,
  CommandReplyError,
  accountCommands,
  diagnosticsCommands,
  engineCommands,
  libraryCommands,
  peerCommands,
  prefsCommands,
  runCommand,
  updateCommands,
} from './commands';
export { type CoreCall, isHostShell } from './transport';
export { type LogSink, uiLogger } from './logger';
export { hostPlatform, isMobileHost } from './platform';
export { copyText, saveTextFile } from './textExport';
export {
  failureText,
  formatByteSize,
  formatCubeErrorLabel,
  formatDicePair,
  formatFixed2,
  formatSavedDate,
  formatScore,
  isSecureLink,
  newRandomUuid,
  newSavedPositionId,
} from './format';
export type { RandomSource, ScoredRow, TurnActionKind } from './format';
export { listen, openFileDialog, saveFileDialog, chooseFolderDialog, openUrl, hostBridge } from './bridge';
export type { FileFilter, HostBridge } from './bridge';
