export {
  type AppSettings,
  applyUiScale,
  clampUiScale,
  currentUiScale,
  settingsStore,
  SettingsStore,
  UiScalePreset,
} from '../prefs/settingsStore.svelte';
export { default as DirectionControl } from '../panes/DirectionControl.svelte';
export { default as IdButtons } from '../panes/IdButtons.svelte';
