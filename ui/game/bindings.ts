// The bindable actions of a game screen, the gestures bound to them, the shipped control
// presets, and the stored choice of presets.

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

/** Button 0 left, 1 middle, 2 right; clicks 1 when absent. */
export interface MouseGesture {
  kind: 'mouse';
  button: MouseButton;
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
