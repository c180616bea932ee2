// @vitest-environment happy-dom
// The Appearance, Sound and Controls sections inside a host whose commands the test answers
// (and fails on request), over the interface's one settings store and sound switches.
import { flushSync, mount, unmount, type Component } from 'svelte';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { HostBridge } from '../host/bridge';
// Every preferences command answers the whole record, as the core does; the test reads only what it sent.
import { DEFAULT_SETTINGS as SETTINGS } from './testing/settings';

const sent: [string, Record<string, unknown>][] = [];
const failing = new Set<string>();


const bridge: HostBridge = {
  invoke: async (command, args) => {
    sent.push([command, typeof args === 'string' ? JSON.parse(args) : args]);
    if (failing.has(command)) throw `the settings file cannot be written`;
    return SETTINGS;
  },
  shell: async () => null,
  log: async () => {},
  listen: () => () => {},
};

type Modules = {
  Appearance: Component;
  Sound: Component;
  Controls: Component<{ section: unknown }>;
  ControlsSectionState: typeof import('./controlsState.svelte').ControlsSectionState;
  store: typeof import('./settingsStore.svelte').settingsStore;
  switches: typeof import('../board/audio').soundSwitches;
};
let m: Modules;

beforeAll(async () => {
  window.__KR_HOST__ = bridge;
  const store = (await import('./settingsStore.svelte')).settingsStore;
  const switches = (await import('../board/audio')).soundSwitches;
  // The start-up wiring's persistence, as the frame hands it over.
  switches.restore(
    true,
    (on) => store.setSoundEnabled(on),
    [],
    (muted) => store.setMutedSounds(muted).catch(() => {}),
  );
  m = {
    Appearance: (await import('./AppearanceSection.svelte')).default as never,
    Sound: (await import('./SoundSection.svelte')).default as never,
    Controls: (await import('./ControlsSection.svelte')).default as never,
    ControlsSectionState: (await import('./controlsState.svelte')).ControlsSectionState,
    store,
    switches,
  };
  // The first import compiles the sections, which takes a while on a busy machine.
}, 60_000);

afterEach(() => {
  sent.length = 0;
  failing.clear();
  vi.restoreAllMocks();
});

const settle = async () => {
  for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0));
  flushSync();
};

function show(component: Component<never>, props: Record<string, unknown> = {}) {
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(component as Component<Record<string, unknown>>, { target, props });
  flushSync();
  const group = (name: string) => target.querySelector<HTMLElement>(`[role=group][aria-label="${name}"]`)!;
  const buttonIn = (name: string, label: string) =>
    [...group(name).querySelectorAll('button')].find((b) => b.textContent!.trim() === label)!;
  const marked = (name: string) => [...group(name).querySelectorAll('button.active')].map((b) => b.textContent!.trim());
  const click = async (name: string, label: string) => {
    buttonIn(name, label).click();
    await settle();
  };
  return { target, group, buttonIn, marked, click, stop: () => unmount(view) };
}

describe('the Appearance section', () => {
  it('applies a text size at once and saves it, and keeps it on the page when the save fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const root = document.documentElement;
    root.style.setProperty('--kr-ui-scale', '1.15');
    const view = show(m.Appearance as never);
    expect(view.marked('Text size')).toEqual(['Large']);
    await view.click('Text size', 'Largest');
    expect([root.style.getPropertyValue('--kr-ui-scale'), view.marked('Text size')]).toEqual(['1.5', ['Largest']]);
    expect(sent).toEqual([['set_ui_scale', { scale: 1.5 }]]);
    failing.add('set_ui_scale');
    await view.click('Text size', 'Normal');
    expect([root.style.getPropertyValue('--kr-ui-scale'), view.marked('Text size')]).toEqual(['1', ['Normal']]);
    expect(console.error).toHaveBeenCalledWith('[kr]', 'saving the interface scale failed', 'the settings file cannot be written');
    view.stop();
  });

  it('shows a dice style or move-arrow choice at once and puts the old one back when its save fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = show(m.Appearance as never);
    await view.click('Dice style', 'Pips');
    expect([view.marked('Dice style'), m.store.diceStyle]).toEqual([['Pips'], 'Pips']);
    failing.add('set_dice_style').add('set_move_arrows');
    view.buttonIn('Dice style', 'Numbers').click();
    flushSync();
    expect(view.marked('Dice style')).toEqual(['Numbers']);
    await settle();
    expect(view.marked('Dice style')).toEqual(['Pips']);
    await view.click('Move arrows', 'Off');
    expect(view.marked('Move arrows')).toEqual(['On']);
    expect(sent.map(([name]) => name)).toEqual(['set_dice_style', 'set_dice_style', 'set_move_arrows']);
    expect(console.error).toHaveBeenCalledWith('[kr]', 'saving the move-arrow setting failed', 'the settings file cannot be written');
    view.stop();
  });
});

describe('the Sound section', () => {
  const rows = ['Shake', 'Roll', 'Dice in cup', 'Checkers', 'Cube'];

  it('disables every individual sound while the master is off and gives them back as they were', async () => {
    const view = show(m.Sound as never);
    await view.click('Roll', 'Off');
    expect(sent.at(-1)).toEqual(['set_muted_sounds', { muted: ['roll'] }]);
    await view.click('Sound', 'Off');
    expect(sent.at(-1)).toEqual(['set_sound_enabled', { enabled: false }]);
    expect(rows.every((row) => [...view.group(row).querySelectorAll('button')].every((b) => b.disabled))).toBe(true);
    await view.click('Sound', 'On');
    expect(rows.map((row) => view.marked(row)[0])).toEqual(['On', 'Off', 'On', 'On', 'On']);
    expect(view.buttonIn('Roll', 'On').disabled).toBe(false);
    await view.click('Roll', 'On');
    view.stop();
  });

  it('puts the master switch back when it cannot be saved', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = show(m.Sound as never);
    failing.add('set_sound_enabled');
    await view.click('Sound', 'Off');
    expect([view.marked('Sound'), m.switches.enabled, m.store.soundEnabled]).toEqual([['On'], true, true]);
    view.stop();
  });
});

describe('the Controls section', () => {
  const row = (view: ReturnType<typeof show>, id: string) => view.target.querySelector<HTMLElement>(`[data-action="${id}"]`)!;
  const rowButton = (view: ReturnType<typeof show>, id: string, label: string) =>
    [...row(view, id).querySelectorAll('button')].find((b) => b.textContent!.trim() === label)!;

  it('keeps shipped presets read-only, copies one on the first change and edits the copy', async () => {
    const section = new m.ControlsSectionState(m.store);
    const view = show(m.Controls as never, { section });
    const unbind = rowButton(view, 'turn.undo', 'Unbind');
    expect([unbind.disabled, unbind.title]).toEqual([true, 'Duplicate this preset first — the shipped ones are read-only']);
    expect(view.group('Preset').querySelector('.hint')!.textContent).toBe(
      'Snowie-style: left-click plays the first unused die, right-click fills a point. Ours, so it cannot be edited — change anything below and it is copied into a preset of your own first.',
    );
    expect(view.marked('Preset')).toEqual(['Tamsel']);

    rowButton(view, 'turn.undo', 'Change').click();
    flushSync();
    expect(row(view, 'turn.undo').textContent).toContain('Press a key… Escape cancels');
    expect(rowButton(view, 'turn.undo', 'Cancel')).toBeDefined();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', shiftKey: true, cancelable: true }));
    const enter = new KeyboardEvent('keydown', { key: 'Enter', cancelable: true });
    window.dispatchEvent(enter);
    await settle();
    expect(enter.defaultPrevented).toBe(true);
    expect(view.marked('Preset')).toEqual(['Tamsel (yours)']);
    expect(row(view, 'turn.undo').querySelector('[data-testid=gesture]')!.textContent).toBe('Enter');
    // "Confirm turn" has Enter as well, and is listed first.
    expect(view.target.textContent).toContain('Two actions share a gesture. Where that happens the first one listed below wins.');
    expect(row(view, 'turn.undo').textContent).toContain('Also confirm turn');
    expect(row(view, 'turn.confirm').textContent).toContain('Also undo move');

    rowButton(view, 'turn.undo', 'Unbind').click();
    await settle();
    expect(row(view, 'turn.undo').querySelector('[data-testid=gesture]')!.textContent).toBe('Removed');
    expect(rowButton(view, 'turn.undo', 'Unbind').disabled).toBe(true);

    const name = view.target.querySelector<HTMLInputElement>('input[type=text]')!;
    name.value = '  Mine ';
    name.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect(view.marked('Preset')).toEqual(['Mine']);
    name.value = '   ';
    name.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect([name.value, view.marked('Preset')]).toEqual(['Mine', ['Mine']]);

    const saved = sent.filter(([command]) => command === 'set_bindings').at(-1)![1].bindings as { custom: { unbound?: string[] }[] };
    expect(saved.custom[0]!.unbound).toEqual(['turn.undo']);
    view.stop();
  });

  it('shows a failed change in its error line, back at the old value, until the next change', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const section = new m.ControlsSectionState(m.store);
    const view = show(m.Controls as never, { section });
    const before = m.store.bindings;
    failing.add('set_bindings');
    await view.click('Preset', 'XG');
    expect(view.target.querySelector('[role=alert]')!.textContent).toBe('the settings file cannot be written');
    expect(m.store.bindings).toBe(before);
    failing.clear();
    await view.click('Preset', 'XG');
    expect(view.target.querySelector('[role=alert]')).toBeNull();
    await view.click('Preset', 'Mine');
    (view.target.querySelector('button.danger') as HTMLButtonElement).click();
    await settle();
    expect(view.marked('Preset')).toEqual(['Tamsel']);
    [...view.target.querySelectorAll('button')].find((b) => b.textContent === 'Forget my presets')!.click();
    await settle();
    expect(sent.at(-1)).toEqual(['reset_bindings', {}]);
    view.stop();
  });
});
