import { flushSync, mount, unmount } from 'svelte';
import ConfirmOwner from './ConfirmOwner.svelte';

/** Mounts a ConfirmDialog owner into `target`; `calls` lists the callbacks in the order they ran. */
export function mountConfirmOwner(target: HTMLElement): { calls: string[]; remove: () => void } {
  const calls: string[] = [];
  const component = mount(ConfirmOwner, { target, props: { calls } });
  flushSync();
  return { calls, remove: () => void unmount(component) };
}
