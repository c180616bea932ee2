// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultControlPresets, setActivePreset } from '../game';
import { SettingsStore, applyUiScale, clampUiScale } from './settingsStore.svelte';
import type { AppSettings } from '../host/commands';
import { DEFAULT_SETTINGS as DEFAULTS } from './testing/settings';

function core(stored: Partial<AppSettings>, fail: Record<string, string> = {}) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const call = vi.fn(async (name: string, args?: Record<string, unknown>) => {
    calls.push([name, args]);
    if (fail[name]) throw fail[name];
    return { ...DEFAULTS, ...stored };
  });
  return { calls, store: new SettingsStore(call) };
}

afterEach(() => vi.restoreAllMocks());

describe('SettingsStore.load', () => {
  it.each([
    ['a stored "Dots"', { dice_style: 'Dots' }, 'Numbers', 'right', ['settings: dice style "Dots" is not one the board can draw']],
    ['Pips and left', { dice_style: 'Pips', home_direction: 'left' }, 'Pips', 'left', []],
    ['an empty direction', { home_direction: '' }, 'Numbers', 'right', []],
    ['an unknown direction', { home_direction: 'up' }, 'Numbers', 'right', ['settings: home direction "up" is not one the board knows']],
  ])('%s', async (_what, stored, dice, home, logged) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store, calls } = core(stored);
    await store.load();
    expect([store.diceStyle, store.homeDirection, store.loaded]).toEqual([dice, home, true]);
    expect(errors.mock.calls.map((c) => c[1])).toEqual(logged);
    // Loading never writes back: the file keeps what it holds until the next change.
    expect(calls.map(([name]) => name)).toEqual(['app_settings']);
  });

  it('keeps the cleaned presets and logs every dropped part with the stored value', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stored = { activeId: 7, custom: 'no' };
    const { store } = core({ bindings: stored, show_move_arrows: false, sound_enabled: false });
    await store.load();
    expect(store.bindings).toEqual(defaultControlPresets());
    expect([store.moveArrows, store.soundEnabled]).toEqual([false, false]);
    expect(errors.mock.calls.map((c) => [c[1], c[2]])).toEqual([
      ['settings: the chosen preset 7 is not a name', stored],
      ['settings: the stored presets are not a list', stored],
    ]);
  });

  it('leaves the initial values when app_settings fails', async () => {
    const { store } = core({}, { app_settings: 'disk gone' });
    await expect(store.load()).rejects.toBe('disk gone');
    expect([store.diceStyle, store.moveArrows, store.loaded]).toEqual(['Numbers', true, false]);
  });
});

describe('saving', () => {
  it('shows a change at once and puts the old value back when the command fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store, calls } = core({}, { set_move_arrows: 'read-only file' });
    const saving = store.setMoveArrows(false);
    expect(store.moveArrows).toBe(false);
    await expect(saving).rejects.toBe('read-only file');
    expect(store.moveArrows).toBe(true);
    expect(calls).toEqual([['set_move_arrows', { show: false }]]);
    expect(errors).toHaveBeenCalledWith('[kr]', 'saving the move-arrow setting failed', 'read-only file');
  });

  it('sends each saver its command and argument', async () => {
    const { store, calls } = core({});
    const presets = setActivePreset(defaultControlPresets(), 'xg');
    await store.setSoundEnabled(false);
    await store.setDiceStyle('Pips');
    await store.setHomeDirection('left');
    await store.setBindings(presets);
    await store.resetBindings();
    await store.setUiScale(1.3);
    await store.setMutedSounds(['cube']);
    expect(calls).toEqual([
      ['set_sound_enabled', { enabled: false }],
      ['set_dice_style', { style: 'Pips' }],
      ['set_home_direction', { home: 'left' }],
      ['set_bindings', { bindings: presets }],
      ['reset_bindings', {}],
      ['set_ui_scale', { scale: 1.3 }],
      ['set_muted_sounds', { muted: ['cube'] }],
    ]);
    expect(store.bindings).toEqual(defaultControlPresets());
  });

  it('does not undo a later change when an earlier save fails after it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let failFirst!: (reason: string) => void;
    const call = vi
      .fn()
      .mockImplementationOnce(() => new Promise((_, reject) => (failFirst = reject)))
      .mockResolvedValue(DEFAULTS);
    const store = new SettingsStore(call);
    // Numbers to Pips fails late, after Numbers and then Pips again were saved: the user last
    // chose Pips, whatever the value the failed save began from or set.
    const first = store.setDiceStyle('Pips');
    await store.setDiceStyle('Numbers');
    await store.setDiceStyle('Pips');
    failFirst('busy');
    await expect(first).rejects.toBe('busy');
    expect(store.diceStyle).toBe('Pips');
  });
});

describe('text size', () => {
  it.each([
    [1.5, '1.5'],
    [3, '2'],
    [0.1, '0.8'],
    ['big', '1'],
    [Number.NaN, '1'],
    [undefined, '1'],
  ])('applyUiScale(%s) sets --kr-ui-scale to %s', (value, text) => {
    applyUiScale(value);
    expect(document.documentElement.style.getPropertyValue('--kr-ui-scale')).toBe(text);
    expect(String(clampUiScale(value))).toBe(text);
  });
});
