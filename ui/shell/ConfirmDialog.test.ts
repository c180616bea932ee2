// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import ConfirmDialog from './ConfirmDialog.svelte';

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
