// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { MatchReview } from '../game';
import { exportMatchText } from './matchText';
import { smallMatch } from './testing/fixtures';

// The host stands in for the window shell: its save dialog answers `answer`, its command writes.
// It is in place before any module reads which transport the page has.
const host = vi.hoisted(() => {
  const state = { answer: null as string | null, writeFailure: null as string | null };
  const shell = vi.fn(async (_op: string, _args: Record<string, unknown>) => state.answer);
  const invoke = vi.fn(async (_command: string, _args: Record<string, unknown>) => {
    if (state.writeFailure !== null) throw state.writeFailure;
    return null;
  });
  (globalThis as { window?: { __KR_HOST__?: unknown } }).window!.__KR_HOST__ = { invoke, shell, log: async () => undefined, listen: () => () => undefined };
  return { state, shell, invoke };
});
const { shell, invoke } = host;
let ExportDialog: typeof import('./ExportDialog.svelte').default;

beforeAll(async () => {
  ExportDialog = (await import('./ExportDialog.svelte')).default;
});

const settle = () => new Promise((r) => setTimeout(r, 20));

function openWith(review: MatchReview | undefined) {
  const target = document.createElement('div');
  document.body.append(target);
  const component = mount(ExportDialog, { target, props: { open: true, review, onClose: () => undefined } });
  flushSync();
  const button = (format: string) => target.querySelector<HTMLButtonElement>(`[data-format="${format}"] button`)!;
  return { target, component, button };
}

describe('ExportDialog', () => {
  it('saves the match text at the chosen path and shows the path', async () => {
    host.state.answer = '/tmp/out/Ann-vs-Bob.mat';
    host.state.writeFailure = null;
    const review = smallMatch();
    const d = openWith(review);
    expect(d.button('position').disabled).toBe(true);
    expect([d.button('xg').disabled, d.button('xg').title]).toEqual([true, 'Not finished — see docs/xg-format.md.']);
    d.button('mat').click();
    await settle();
    expect(shell).toHaveBeenLastCalledWith('dialog_save', { defaultName: 'Ann-vs-Bob.mat', filters: [{ name: 'Match — GNU / Jellyfish text', extensions: ['mat'] }] });
    expect(invoke).toHaveBeenLastCalledWith('write_text_export', { path: host.state.answer, contents: exportMatchText(review) });
    expect(d.target.querySelector('[data-testid="export-confirmation"]')?.textContent?.trim()).toBe(
      `Ann vs Bob, ${review.matchLength}-point match, ${review.games.length} games, written as match text to ${host.state.answer}.`,
    );
    unmount(d.component);
  });

  it('a cancelled dialog writes nothing; a failed write says so', async () => {
    host.state.writeFailure = null;
    host.state.answer = null;
    invoke.mockClear();
    const d = openWith(smallMatch());
    d.button('mat').click();
    await settle();
    expect(invoke).not.toHaveBeenCalled();
    expect(d.target.querySelector('.error, [data-testid="export-confirmation"]')).toBeNull();
    host.state.answer = '/read-only/x.mat';
    host.state.writeFailure = 'cannot write /read-only/x.mat: Permission denied';
    d.button('mat').click();
    await settle();
    expect(d.target.querySelector('.error')?.textContent).toBe('Could not write the file: cannot write /read-only/x.mat: Permission denied');
    expect(d.button('mat').disabled).toBe(false);
    unmount(d.component);
  });

  it('warns when the match holds free-edit turns, and not otherwise', () => {
    const clean = openWith(smallMatch());
    expect(clean.target.querySelector('.warning')).toBeNull();
    unmount(clean.component);
    const review = smallMatch();
    review.games[0]!.turns[3]!.illegalEdit = true;
    const edited = openWith(review);
    expect(edited.target.querySelector('[data-format="mat"] .warning')?.textContent).toContain('1 turn was entered in free-edit mode');
    unmount(edited.component);
  });
});
