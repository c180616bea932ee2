export * from './settingsStore.svelte';
export { default as DirectionControl } from './DirectionControl.svelte';
export { default as IdButtons } from './IdButtons.svelte';
