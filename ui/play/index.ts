export * from '../prefs/settingsStore.svelte';
export { default as DirectionControl } from '../panes/DirectionControl.svelte';
export { default as IdButtons } from '../panes/IdButtons.svelte';
