// The preferences commands: the stored record, and one setter per preference, each answering
// the record as it now stands.

import { type CoreCommand, type NoArgs, command } from './command';
import { type ReadValue, aFlag, aJsonValue, aNumber, aText, listOf, nullOr, recordOf } from './reply';

const appSettings = recordOf({
  use_dev_engine_file: aFlag,
  engines_dir: nullOr(aText),
  sound_enabled: aFlag,
  muted_sounds: listOf(aText),
  ui_scale: aNumber,
  /** Any text the settings file holds; the settings store checks it is a style it draws. */
  dice_style: aText,
  show_move_arrows: aFlag,
  home_direction: aText,
  /** The stored control presets as the interface gave them; null for the shipped defaults. */
  bindings: aJsonValue,
});

/** The preferences record as `app_settings` and every changing command answer it. */
export type AppSettings = ReadValue<typeof appSettings>;

export const prefsCommands = {
  appSettings: command<NoArgs, AppSettings>('app_settings', appSettings),
  setSoundEnabled: command<{ enabled: boolean }, AppSettings>('set_sound_enabled', appSettings),
  setMutedSounds: command<{ muted: string[] }, AppSettings>('set_muted_sounds', appSettings),
  setMoveArrows: command<{ show: boolean }, AppSettings>('set_move_arrows', appSettings),
  setHomeDirection: command<{ home: string }, AppSettings>('set_home_direction', appSettings),
  setUiScale: command<{ scale: number }, AppSettings>('set_ui_scale', appSettings),
  setDiceStyle: command<{ style: string }, AppSettings>('set_dice_style', appSettings),
  setBindings: command<{ bindings: unknown }, AppSettings>('set_bindings', appSettings),
  resetBindings: command<NoArgs, AppSettings>('reset_bindings', appSettings),
} satisfies Record<string, CoreCommand<never, unknown>>;
