// The command table: one entry per core command the interface sends, grouped by the core's
// component as the core's own table collects them, and the runner every call goes through.

export { type CommandArgs, type CoreCommand, type NoArgs, CommandReplyError, readReply, runCommand, runCommandWithText } from './command';
export { type AccountIdentity, accountCommands } from './account';
export { type BuildInfo, diagnosticsCommands } from './diagnostics';
export {
  type AvailableEngine,
  type AvailableRelease,
  type EngineCatalogueView,
  type EngineInfo,
  type EngineRequestArgs,
  type EngineSource,
  type EnginesLocation,
  type InstalledEngine,
  CatalogueStatus,
  engineCommands,
} from './engines';
export { type SavePositionArgs, type SavedPosition, type StoredMatchRow, libraryCommands } from './library';
export { type HostOffer, peerCommands } from './peer';
export { type AppSettings, prefsCommands } from './prefs';
export { type AppUpdate, type AppUpdateDownload, AppUpdateStatus, updateCommands } from './update';
