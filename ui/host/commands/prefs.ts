// The preferences commands: the stored record, and one setter per preference, each answering
// the record as it now stands.

import { type CoreCommand, type NoArgs, command } from './command';
import { aFlag, aJsonValue, aNumber, aText, listOf, nullOr, recordOf } from './reply';

/** The preferences record as `app_settings` and every changing command answer it. */
export interface AppSettings {
  use_dev_engine_file: boolean;
  engines_dir: string | null;
  sound_enabled: boolean;
  muted_sounds: string[];
  ui_scale: number;
  /** Any text the settings file holds; the settings store checks it is a style it draws. */
  dice_style: string;
  show_move_arrows: boolean;
  home_direction: string;
  /** The stored control presets as the interface gave them; null for the shipped defaults. */
  bindings: unknown;
}

const appSettings = recordOf({
  use_dev_engine_file: aFlag,
  engines_dir: nullOr(aText),
  sound_enabled: aFlag,
  muted_sounds: listOf(aText),
  ui_scale: aNumber,
  dice_style: aText,
  show_move_arrows: aFlag,
  home_direction: aText,
  bindings: aJsonValue,
});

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
