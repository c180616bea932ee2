export * from './editor';
export * from './positionLibrary';
export { PositionLibraryStore } from './libraryStore.svelte';
