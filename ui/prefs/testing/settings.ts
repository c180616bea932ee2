import type { AppSettings } from '../../host/commands';

/** The whole settings record as the core answers it for a fresh data folder. */
export const DEFAULT_SETTINGS: AppSettings = {
  use_dev_engine_file: true,
  engines_dir: null,
  sound_enabled: true,
  muted_sounds: [],
  ui_scale: 1,
  dice_style: 'Numbers',
  show_move_arrows: true,
  home_direction: 'right',
  bindings: null,
};
