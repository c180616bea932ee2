// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import ConfirmDialog from './ConfirmDialog.svelte';
import { mountConfirmOwner } from './testing/mountConfirmOwner';

function openDialog() {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  const target = document.createElement('div');
  document.body.append(target);
  const component = mount(ConfirmDialog, {
    target,
    props: { open: true, title: 'Delete match?', confirmLabel: 'Delete', tone: 'danger', onConfirm, onCancel },
  });
  flushSync();
  const dialog = target.querySelector('dialog')!;
  const [cancel, confirm] = [...target.querySelectorAll('button')];
  return { component, dialog, cancel: cancel!, confirm: confirm!, onConfirm, onCancel };
}

const settle = () => new Promise((r) => setTimeout(r, 20));

describe('ConfirmDialog', () => {
  it('Confirm calls onConfirm once and never onCancel', async () => {
    const d = openDialog();
    expect(d.dialog.open).toBe(true);
    expect(d.confirm.className).toContain('danger');
    d.confirm.click();
    await settle();
    expect(d.onConfirm).toHaveBeenCalledTimes(1);
    expect(d.onCancel).not.toHaveBeenCalled();
    unmount(d.component);
  });

  it.each([
    ['the cancel button', (d: ReturnType<typeof openDialog>) => d.cancel.click()],
    ['Escape', (d: ReturnType<typeof openDialog>) => d.dialog.dispatchEvent(new Event('cancel')) && d.dialog.close()],
  ])('%s calls onCancel, never onConfirm', async (_what, act) => {
    const d = openDialog();
    act(d);
    await settle();
    expect(d.onCancel).toHaveBeenCalledTimes(1);
    expect(d.onConfirm).not.toHaveBeenCalled();
    unmount(d.component);
  });
});

/**
 * WebKit fires a dialog's close event in a later task, after `close()` has returned; happy-dom
 * fires it inside `close()`. This holds every close event back and fires it again from a timer.
 */
function deferCloseEvents(): () => void {
  const refired = new WeakSet<Event>();
  const hold = (event: Event) => {
    if (refired.has(event)) return;
    event.stopImmediatePropagation();
    const later = new Event('close');
    refired.add(later);
    setTimeout(() => event.target?.dispatchEvent(later), 0);
  };
  window.addEventListener('close', hold, true);
  return () => window.removeEventListener('close', hold, true);
}

describe('ConfirmDialog with an owner that clears open in its callbacks', () => {
  const press = (target: HTMLElement, testId: string) =>
    target.querySelector<HTMLButtonElement>(`[data-testid=${testId}]`)!.click();
  const button = (target: HTMLElement, label: string) =>
    [...target.querySelectorAll('dialog button')].find((b) => b.textContent === label) as HTMLButtonElement;

  it.each([
    ['the close event fired inside close()', false],
    ['the close event fired after close() returns', true],
  ])('answers Cancel and Escape after a Confirm, %s', async (_how, deferred) => {
    const restore = deferred ? deferCloseEvents() : () => undefined;
    const target = document.createElement('div');
    document.body.append(target);
    const owner = mountConfirmOwner(target);
    const dialog = target.querySelector('dialog')!;
    try {
      press(target, 'open-confirm');
      flushSync();
      button(target, 'Delete').click();
      await settle();
      expect(owner.calls).toEqual(['confirm']);
      expect(dialog.open).toBe(false);

      press(target, 'open-confirm');
      flushSync();
      expect(dialog.open).toBe(true);
      button(target, 'Cancel').click();
      await settle();
      expect(owner.calls).toEqual(['confirm', 'cancel']);

      press(target, 'open-confirm');
      flushSync();
      expect(dialog.open).toBe(true);
      dialog.dispatchEvent(new Event('cancel'));
      dialog.close();
      await settle();
      expect(owner.calls).toEqual(['confirm', 'cancel', 'cancel']);

      press(target, 'open-confirm');
      flushSync();
      expect(dialog.open).toBe(true);
    } finally {
      owner.remove();
      restore();
    }
  });
});
