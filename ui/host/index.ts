// The host layer's everyday API: commands and logging, the host's dialogs and events, and the
// plain formatters every screen shares.
export { callCommand, uiLogger, isHostShell, isMobileHost, hostPlatform } from './transport';
export type { HostPlatform } from './transport';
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
