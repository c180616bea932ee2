// The bindable actions of a game screen, the gestures bound to them, the shipped control
// presets and the stored choice of presets; which action a live key or mouse event means.

import { type ClickKind, InteractionScheme } from './schemes';

export const BindingContext = { Navigation: 'navigation', Turn: 'turn', Board: 'board', Setup: 'setup' } as const;
export type BindingContext = (typeof BindingContext)[keyof typeof BindingContext];

export const BindingTarget = { Screen: 'screen', Point: 'point', Dice: 'dice', SetupDie: 'setupDie' } as const;
export type BindingTarget = (typeof BindingTarget)[keyof typeof BindingTarget];

export type GestureKind = 'key' | 'mouse';

export interface BindingAction {
  id: string;
  context: BindingContext;
  target: BindingTarget;
  label: string;
  accepts: GestureKind;
}

const action = (
  id: string,
  context: BindingContext,
  target: BindingTarget,
  label: string,
  accepts: GestureKind,
): Readonly<BindingAction> => Object.freeze({ id, context, target, label, accepts });

/** In table order, which also decides which action wins a shared gesture. */
export const BINDING_ACTIONS: readonly Readonly<BindingAction>[] = Object.freeze([
  action('nav.nextTurn', 'navigation', 'screen', 'Next turn', 'key'),
  action('nav.prevTurn', 'navigation', 'screen', 'Previous turn', 'key'),
  action('nav.firstTurn', 'navigation', 'screen', 'First turn', 'key'),
  action('nav.lastTurn', 'navigation', 'screen', 'Last turn', 'key'),
  action('nav.returnToLive', 'navigation', 'screen', 'Return to live', 'key'),
  action('turn.confirm', 'turn', 'screen', 'Confirm turn', 'key'),
  action('turn.undo', 'turn', 'screen', 'Undo move', 'key'),
  action('turn.undoAll', 'turn', 'screen', 'Undo whole roll', 'key'),
  action('board.pointPrimary', 'board', 'point', 'Move checker', 'mouse'),
  action('board.pointAlternate', 'board', 'point', 'Move checker (alternate)', 'mouse'),
  action('board.pointSecondary', 'board', 'point', 'Target point', 'mouse'),
  action('board.pointQuick', 'board', 'point', 'Quick play', 'mouse'),
  action('board.diceClick', 'board', 'dice', 'Roll / confirm dice', 'mouse'),
  action('setup.dieUp', 'setup', 'setupDie', 'Die value up', 'mouse'),
  action('setup.dieDown', 'setup', 'setupDie', 'Die value down', 'mouse'),
]);

export type MouseButton = 0 | 1 | 2;

/** A key as the browser names it (ArrowRight, z, or a blank for the space bar). */
export interface KeyGesture {
  kind: 'key';
  key: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
}

/** Button 0 left, 1 middle, 2 right (a live event may name others); clicks 1 when absent. */
export interface MouseGesture {
  kind: 'mouse';
  button: number;
  clicks?: number;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
}

export type Gesture = KeyGesture | MouseGesture;

/** Gestures by action id; stored ids are kept whether or not the table knows them. */
export type BindingMap = Readonly<Record<string, Gesture>>;

export interface ControlPreset {
  id: string;
  name: string;
  description: string;
  /** The id of the preset it was copied from. */
  basedOn?: string;
  bindings: BindingMap;
  interaction: InteractionScheme;
  /** Action ids whose gesture the user removed. */
  unbound?: string[];
}

/** The stored choice: the active preset and the user's own. */
export interface ControlPresets {
  activeId: string;
  custom: ControlPreset[];
}

export interface BindingConflict {
  context: BindingContext;
  target: BindingTarget;
  binding: Gesture;
  actions: string[];
}

export interface ResolvedBindings {
  bindings: BindingMap;
  conflicts: BindingConflict[];
  /** Actions a custom preset had no gesture for, given the shipped one. */
  filledFromDefault: string[];
}

/** The validated stored value and a text for every problem left out of it. */
export interface LoadedControlPresets {
  settings: ControlPresets;
  dropped: string[];
  /** What was kept with a default in its place, as the log line that says so. */
  notes?: string[];
}

const key = (name: string, ctrl = false): KeyGesture => (ctrl ? { kind: 'key', key: name, ctrl: true } : { kind: 'key', key: name });
const mouse = (button: MouseButton, extra: { ctrl?: boolean; clicks?: number } = {}): MouseGesture => ({
  kind: 'mouse',
  button,
  ...extra,
});

/** The bindings every shipped preset carries. */
export const TAMSEL_BINDINGS: BindingMap = Object.freeze({
  'nav.nextTurn': key('ArrowRight'),
  'nav.prevTurn': key('ArrowLeft'),
  'nav.firstTurn': key('Home'),
  'nav.lastTurn': key('End'),
  'nav.returnToLive': key('Escape'),
  'turn.confirm': key('Enter'),
  'turn.undo': key('z'),
  'turn.undoAll': key('z', true),
  'board.pointPrimary': mouse(0),
  'board.pointAlternate': mouse(0, { ctrl: true }),
  'board.pointSecondary': mouse(2),
  'board.pointQuick': mouse(0, { clicks: 2 }),
  'board.diceClick': mouse(0),
  'setup.dieUp': mouse(0),
  'setup.dieDown': mouse(2),
});

const shipped = (id: string, name: string, description: string, interaction: InteractionScheme): ControlPreset =>
  Object.freeze({ id, name, description, bindings: TAMSEL_BINDINGS, interaction });

/** Never stored, never editable. */
export const SHIPPED_PRESETS: readonly ControlPreset[] = Object.freeze([
  shipped(
    'tamsel',
    'Tamsel',
    'Snowie-style: left-click plays the first unused die, right-click fills a point.',
    InteractionScheme.Tamsel,
  ),
  shipped('xg', 'XG', 'eXtreme Gammon: left-click plays the left die, right-click swaps the dice.', InteractionScheme.XG),
  shipped(
    'gnubg',
    'GNU Backgammon',
    'GNU Backgammon: left-click plays the left die, right-click the right die.',
    InteractionScheme.GNUBG,
  ),
]);

export const DEFAULT_PRESET_ID = 'tamsel';

export function defaultControlPresets(): ControlPresets {
  return { activeId: DEFAULT_PRESET_ID, custom: [] };
}

/** The click kind move entry takes for each board action on a point or the dice. */
export const BOARD_CLICK_KINDS = Object.freeze({
  'board.pointPrimary': 'leftClick',
  'board.pointAlternate': 'ctrlLeftClick',
  'board.pointSecondary': 'rightClick',
  'board.pointQuick': 'doubleClick',
  'board.diceClick': 'diceClick',
} as const satisfies Record<string, ClickKind>);

export function bindingAction(id: string): Readonly<BindingAction> | undefined {
  return BINDING_ACTIONS.find((entry) => entry.id === id);
}

export function isShippedPreset(id: string): boolean {
  return SHIPPED_PRESETS.some((preset) => preset.id === id);
}

export function shippedPreset(id: string): ControlPreset | undefined {
  return SHIPPED_PRESETS.find((preset) => preset.id === id);
}

/** The custom preset with the active id, else the shipped one, else Tamsel. */
export function activePreset(presets: ControlPresets): ControlPreset {
  return (
    presets.custom.find((preset) => preset.id === presets.activeId) ??
    shippedPreset(presets.activeId) ??
    SHIPPED_PRESETS[0]!
  );
}

const modifier = (value: boolean | undefined) => value === true;

export function gesturesEqual(a: Gesture, b: Gesture): boolean {
  if (a.kind !== b.kind) return false;
  if (modifier(a.ctrl) !== modifier(b.ctrl) || modifier(a.shift) !== modifier(b.shift) || modifier(a.alt) !== modifier(b.alt)) {
    return false;
  }
  if (a.kind === 'key') return a.key.toLowerCase() === (b as KeyGesture).key.toLowerCase();
  const other = b as MouseGesture;
  return a.button === other.button && (a.clicks ?? 1) === (other.clicks ?? 1);
}

/** The parts of a key or mouse event a gesture is made of; Meta counts as Ctrl. */
export type KeyEventLike = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>;
export type MouseEventLike = Pick<MouseEvent, 'button' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>;

export function keyGesture(event: KeyEventLike): KeyGesture {
  return { kind: 'key', key: event.key, ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey, alt: event.altKey };
}

export function mouseGesture(event: MouseEventLike, clicks = 1): MouseGesture {
  return {
    kind: 'mouse',
    button: event.button,
    clicks,
    ctrl: event.ctrlKey || event.metaKey,
    shift: event.shiftKey,
    alt: event.altKey,
  };
}

/** The first action of the table with that context and target bound to the gesture. */
export function actionFor(
  resolved: ResolvedBindings,
  context: BindingContext,
  gesture: Gesture,
  target: BindingTarget = BindingTarget.Screen,
): string | null {
  for (const entry of BINDING_ACTIONS) {
    if (entry.context !== context || entry.target !== target) continue;
    const bound = Object.hasOwn(resolved.bindings, entry.id) ? resolved.bindings[entry.id] : undefined;
    if (bound !== undefined && gesturesEqual(bound, gesture)) return entry.id;
  }
  return null;
}

// Input types that take no typing, so the bound keys keep working while they have the focus.
const NON_TEXT_INPUTS = new Set(['button', 'checkbox', 'color', 'file', 'image', 'radio', 'range', 'reset', 'submit']);

/** Whether keys pressed in this element are typing: a text field, a select box, editable content. */
function takesTyping(target: EventTarget | null): boolean {
  if (target === null || typeof target !== 'object') return false;
  const element = target as Partial<HTMLElement> & { type?: unknown };
  if (element.isContentEditable === true) return true;
  const tag = typeof element.tagName === 'string' ? element.tagName.toUpperCase() : '';
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return tag === 'INPUT' && !NON_TEXT_INPUTS.has(String(element.type ?? 'text').toLowerCase());
}

/** The bound action of a key press on a screen; none while the user types in a field. */
export function resolveBoundAction(
  resolved: ResolvedBindings,
  event: KeyEventLike & { target: EventTarget | null },
  context: BindingContext,
): string | null {
  if (takesTyping(event.target)) return null;
  return actionFor(resolved, context, keyGesture(event), BindingTarget.Screen);
}

const BUTTON_NAMES: Readonly<Record<number, string>> = { 0: 'Left', 1: 'Middle', 2: 'Right' };

/** For instance Ctrl+Z, Ctrl+Space, Shift+Double middle click. */
export function gestureLabel(gesture: Gesture): string {
  const parts: string[] = [];
  if (gesture.ctrl === true) parts.push('Ctrl');
  if (gesture.shift === true) parts.push('Shift');
  if (gesture.alt === true) parts.push('Alt');
  if (gesture.kind === 'key') {
    const { key } = gesture;
    parts.push(key === ' ' ? 'Space' : [...key].length === 1 ? key.toUpperCase() : key);
  } else {
    const button = BUTTON_NAMES[gesture.button] ?? `Button ${gesture.button}`;
    parts.push((gesture.clicks ?? 1) >= 2 ? `Double ${button.toLowerCase()} click` : `${button} click`);
  }
  return parts.join('+');
}

/**
 * The active preset's bindings. A custom preset gets the shipped gesture for every action it
 * has none for and has not had removed (one made before the action existed). Actions of one
 * context and target sharing a gesture are reported as conflicts.
 */
export function resolveBindings(presets: ControlPresets): ResolvedBindings {
  const preset = activePreset(presets);
  const entries: [string, Gesture][] = Object.entries(preset.bindings);
  const filledFromDefault: string[] = [];
  if (!isShippedPreset(preset.id)) {
    const unbound = new Set(preset.unbound ?? []);
    for (const entry of BINDING_ACTIONS) {
      if (Object.hasOwn(preset.bindings, entry.id) || unbound.has(entry.id)) continue;
      entries.push([entry.id, TAMSEL_BINDINGS[entry.id]!]);
      filledFromDefault.push(entry.id);
    }
  }
  const groups: BindingConflict[] = [];
  for (const [id, binding] of entries) {
    const entry = bindingAction(id);
    if (entry === undefined || binding === undefined || binding === null) continue;
    const same = groups.find(
      (group) => group.context === entry.context && group.target === entry.target && gesturesEqual(group.binding, binding),
    );
    if (same) same.actions.push(id);
    else groups.push({ context: entry.context, target: entry.target, binding, actions: [id] });
  }
  return {
    bindings: Object.fromEntries(entries),
    conflicts: groups.filter((group) => group.actions.length >= 2),
    filledFromDefault,
  };
}
