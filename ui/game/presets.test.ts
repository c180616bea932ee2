import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  type ControlPreset,
  type ControlPresets,
  type Gesture,
  BOARD_CLICK_KINDS,
  SHIPPED_PRESETS,
  TAMSEL_BINDINGS,
  actionFor,
  activePreset,
  defaultControlPresets,
  gestureLabel,
  gesturesEqual,
  keyGesture,
  mouseGesture,
  resolveBindings,
  resolveBoundAction,
} from './bindings';
import {
  clearBinding,
  deletePreset,
  duplicateActivePreset,
  loadControlPresets,
  newCustomPresetId,
  renamePreset,
  setActivePreset,
  setBinding,
} from './presets';
import { InteractionScheme } from './schemes';

const mine = (changes: Partial<ControlPreset> = {}): ControlPreset => ({
  id: 'user-1',
  name: 'Mine',
  description: '',
  bindings: { ...TAMSEL_BINDINGS },
  interaction: InteractionScheme.Tamsel,
  ...changes,
});
const ctrlZ: Gesture = { kind: 'key', key: 'Z', ctrl: true };
const keyEvent = (key: string, changes: Partial<KeyboardEvent> = {}) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  target: null,
  ...changes,
});

describe('loading the stored value', () => {
  afterEach(() => vi.restoreAllMocks());

  test.each([
    { stored: null, dropped: [] },
    { stored: [], dropped: ['the binding settings are not an object'] },
    { stored: 'tamsel', dropped: ['the binding settings are not an object'] },
    { stored: { activeId: 5 }, dropped: ['the chosen preset 5 is not a name'] },
    { stored: { activeId: '' }, dropped: ['the chosen preset "" is not a name'] },
    { stored: { custom: {} }, dropped: ['the stored presets are not a list'] },
    { stored: { custom: [7, { name: 'x' }, { id: 'user-1' }] }, dropped: ['a stored preset is not an object', 'a stored preset has no id', 'the preset user-1 has no name'] },
  ])('$stored gives the default with $dropped', ({ stored, dropped }) => {
    expect(loadControlPresets(stored)).toEqual({ settings: defaultControlPresets(), dropped });
  });

  test('shipped and repeated ids are dropped; the rest of the presets is kept', () => {
    const stored = {
      activeId: 'user-1',
      custom: [mine({ id: 'xg' }), mine(), mine({ name: 'Again' }), { id: 'user-2', name: 'Bare', bindings: 3, unbound: [1, 'turn.undo'], basedOn: 'xg' }],
    };
    const { settings, dropped } = loadControlPresets(JSON.parse(JSON.stringify(stored)));
    expect(dropped).toEqual([
      'a stored preset uses the shipped id xg',
      'two stored presets share the id user-1',
      'the bindings in Bare are not an object',
    ]);
    expect(settings.activeId).toBe('user-1');
    expect(settings.custom).toEqual([
      mine(),
      { id: 'user-2', name: 'Bare', description: '', bindings: {}, interaction: 'Tamsel', basedOn: 'xg', unbound: ['turn.undo'] },
    ]);
  });

  test.each([
    { binding: { kind: 'mouse', button: 3 }, reason: '3 is not a mouse button' },
    { binding: { kind: 'mouse', button: 0, clicks: 0 }, reason: '0 is not a click count' },
    { binding: { kind: 'mouse', button: 0, clicks: 1.5 }, reason: '1.5 is not a click count' },
    { binding: { kind: 'key', key: '' }, reason: 'a key binding with no key' },
    { binding: { kind: 'key', key: 'z', shift: 'yes' }, reason: 'shift is not true or false' },
    { binding: { kind: 'pen' }, reason: '"pen" is neither a key nor a mouse gesture' },
    { binding: 'z', reason: 'not an object' },
  ])('a binding $binding is left out: $reason', ({ binding, reason }) => {
    const { settings, dropped } = loadControlPresets({ custom: [mine({ bindings: { 'turn.undo': binding as never, 'turn.confirm': { kind: 'key', key: 'Enter', extra: 1 } as never } })] });
    expect(dropped).toEqual([`the binding for turn.undo in Mine is ${reason}`]);
    expect(settings.custom[0]!.bindings).toEqual({ 'turn.confirm': { kind: 'key', key: 'Enter' } });
  });

  test('an unknown interaction scheme reads as Tamsel, with the line to log', () => {
    const { settings, notes } = loadControlPresets({ custom: [{ ...mine(), interaction: 'Snowie' }, { ...mine({ id: 'user-2' }), interaction: 'XG' }] });
    expect(settings.custom.map((preset) => preset.interaction)).toEqual(['Tamsel', 'XG']);
    expect(notes).toEqual(['bindings: unknown interaction scheme "Snowie"']);
  });
});

describe('resolving and matching', () => {
  test('the shipped presets all carry the Tamsel set and conflict nowhere', () => {
    for (const preset of SHIPPED_PRESETS) {
      const resolved = resolveBindings({ activeId: preset.id, custom: [] });
      expect(resolved).toEqual({ bindings: TAMSEL_BINDINGS, conflicts: [], filledFromDefault: [] });
    }
    expect(activePreset({ activeId: 'gone', custom: [] }).id).toBe('tamsel');
  });

  test('a custom preset without an action gets the shipped gesture unless the user removed it', () => {
    const { 'board.pointQuick': _, ...without } = TAMSEL_BINDINGS;
    const filled = resolveBindings({ activeId: 'user-1', custom: [mine({ bindings: without })] });
    expect(filled.bindings['board.pointQuick']).toEqual({ kind: 'mouse', button: 0, clicks: 2 });
    expect(filled.filledFromDefault).toEqual(['board.pointQuick']);
    const removed = resolveBindings({ activeId: 'user-1', custom: [mine({ bindings: without, unbound: ['board.pointQuick'] })] });
    expect(removed.bindings['board.pointQuick']).toBeUndefined();
    expect(removed.filledFromDefault).toEqual([]);
  });

  test('two turn keys on Ctrl+z conflict; the key goes to the first of the table', () => {
    const presets = setBinding({ activeId: 'tamsel', custom: [] }, 'turn.undo', ctrlZ);
    const resolved = resolveBindings(presets);
    expect(resolved.conflicts).toEqual([{ context: 'turn', target: 'screen', binding: ctrlZ, actions: ['turn.undo', 'turn.undoAll'] }]);
    expect(resolveBoundAction(resolved, keyEvent('z', { ctrlKey: true }), 'turn')).toBe('turn.undo');
    expect(resolveBoundAction(resolved, keyEvent('z', { metaKey: true }), 'turn')).toBe('turn.undo');
    expect(resolveBoundAction(resolved, keyEvent('z'), 'turn')).toBeNull();
  });

  test('a key press while typing never triggers a bound action', () => {
    const resolved = resolveBindings(defaultControlPresets());
    const on = (element: object) => keyEvent('ArrowRight', { target: element as EventTarget });
    expect(resolveBoundAction(resolved, keyEvent('ArrowRight'), 'navigation')).toBe('nav.nextTurn');
    expect(resolveBoundAction(resolved, on({ tagName: 'BUTTON' }), 'navigation')).toBe('nav.nextTurn');
    expect(resolveBoundAction(resolved, on({ tagName: 'INPUT', type: 'checkbox' }), 'navigation')).toBe('nav.nextTurn');
    for (const element of [{ tagName: 'INPUT', type: 'text' }, { tagName: 'TEXTAREA' }, { tagName: 'SELECT' }, { tagName: 'DIV', isContentEditable: true }]) {
      expect(resolveBoundAction(resolved, on(element), 'navigation')).toBeNull();
    }
  });

  test('mouse gestures on the board and the click kinds move entry takes', () => {
    const resolved = resolveBindings(defaultControlPresets());
    const click = (button: number, clicks = 1, ctrlKey = false) => mouseGesture({ button, ctrlKey, metaKey: false, shiftKey: false, altKey: false }, clicks);
    const kind = (gesture: Gesture, target: 'point' | 'dice') => {
      const id = actionFor(resolved, 'board', gesture, target);
      return id === null ? null : BOARD_CLICK_KINDS[id as keyof typeof BOARD_CLICK_KINDS];
    };
    expect(kind(click(0), 'point')).toBe('leftClick');
    expect(kind(click(0, 1, true), 'point')).toBe('ctrlLeftClick');
    expect(kind(click(2), 'point')).toBe('rightClick');
    expect(kind(click(0, 2), 'point')).toBe('doubleClick');
    expect(kind(click(0), 'dice')).toBe('diceClick');
    expect(kind(click(1), 'point')).toBeNull();
    expect(actionFor(resolved, 'setup', click(2), 'setupDie')).toBe('setup.dieDown');
  });

  test.each([
    { a: ctrlZ, b: { kind: 'key', key: 'z', ctrl: true, shift: false }, equal: true },
    { a: ctrlZ, b: { kind: 'key', key: 'z' }, equal: false },
    { a: { kind: 'mouse', button: 0 }, b: { kind: 'mouse', button: 0, clicks: 1 }, equal: true },
    { a: { kind: 'mouse', button: 0 }, b: { kind: 'mouse', button: 0, clicks: 2 }, equal: false },
    { a: { kind: 'mouse', button: 0 }, b: { kind: 'key', key: '0' }, equal: false },
  ] as { a: Gesture; b: Gesture; equal: boolean }[])('gesturesEqual $a $b', ({ a, b, equal }) => {
    expect(gesturesEqual(a, b)).toBe(equal);
    expect(gesturesEqual(b, a)).toBe(equal);
  });

  test.each([
    { gesture: ctrlZ, label: 'Ctrl+Z' },
    { gesture: { kind: 'key', key: ' ', ctrl: true }, label: 'Ctrl+Space' },
    { gesture: { kind: 'key', key: 'ArrowRight', alt: true, shift: true }, label: 'Shift+Alt+ArrowRight' },
    { gesture: { kind: 'mouse', button: 2 }, label: 'Right click' },
    { gesture: { kind: 'mouse', button: 1, clicks: 2, shift: true }, label: 'Shift+Double middle click' },
  ] as { gesture: Gesture; label: string }[])('label $label', ({ gesture, label }) => {
    expect(gestureLabel(gesture)).toBe(label);
  });

  test('a live key event becomes a key gesture with Meta as Ctrl', () => {
    expect(keyGesture(keyEvent('Home', { metaKey: true }))).toEqual({ kind: 'key', key: 'Home', ctrl: true, shift: false, alt: false });
  });
});

describe('editing presets', () => {
  const xgActive: ControlPresets = { activeId: 'xg', custom: [] };

  test('a binding changed on the XG preset makes XG (yours), active, with the XG scheme', () => {
    const next = setBinding(xgActive, 'turn.confirm', { kind: 'key', key: ' ' });
    expect(next.activeId).toBe('user-1');
    expect(next.custom).toEqual([
      {
        id: 'user-1',
        name: 'XG (yours)',
        description: 'Your own controls, started from XG.',
        basedOn: 'xg',
        bindings: { ...TAMSEL_BINDINGS, 'turn.confirm': { kind: 'key', key: ' ' } },
        interaction: 'XG',
      },
    ]);
    expect(xgActive.custom).toEqual([]);
  });

  test('clearing and setting again; shipped presets stay as they are', () => {
    expect(clearBinding(xgActive, 'turn.undo')).toBe(xgActive);
    const own: ControlPresets = { activeId: 'user-1', custom: [mine()] };
    const cleared = clearBinding(clearBinding(own, 'turn.undo'), 'turn.undo');
    expect(cleared.custom[0]!.unbound).toEqual(['turn.undo']);
    expect(cleared.custom[0]!.bindings['turn.undo']).toBeUndefined();
    const copied = duplicateActivePreset(cleared);
    expect(copied.id).toBe('user-2');
    expect(copied.presets.custom[1]).toMatchObject({ name: 'Mine (yours)', unbound: ['turn.undo'], basedOn: 'user-1' });
    const bound = setBinding(cleared, 'turn.undo', ctrlZ);
    expect(bound.custom[0]!.unbound).toBeUndefined();
    expect(bound.custom[0]!.bindings['turn.undo']).toEqual(ctrlZ);
  });

  test('new ids count up past the taken ones; rename trims; delete falls back to Tamsel', () => {
    const presets: ControlPresets = { activeId: 'user-2', custom: [mine({ id: 'user-2' })] };
    expect(newCustomPresetId(presets)).toBe('user-3');
    expect(duplicateActivePreset(presets, 'Left hand').presets.custom[1]).toMatchObject({ id: 'user-3', name: 'Left hand' });
    expect(renamePreset(presets, 'user-2', '  Fast  ').custom[0]!.name).toBe('Fast');
    expect(renamePreset(presets, 'user-2', '   ')).toBe(presets);
    expect(renamePreset(presets, 'xg', 'Mine')).toBe(presets);
    expect(deletePreset(presets, 'user-2')).toEqual({ activeId: 'tamsel', custom: [] });
    expect(deletePreset(presets, 'gnubg')).toBe(presets);
    expect(setActivePreset(presets, 'gnubg').activeId).toBe('gnubg');
  });
});
