// What the Controls section shows of the stored presets: the preset choices with the hint
// under them, and every action in its group with its gesture and clashes. Pure, so the
// section only draws it.

import {
  type BindingContext,
  type ControlPresets,
  type GestureKind,
  type ResolvedBindings,
  BINDING_ACTIONS,
  SHIPPED_PRESETS,
  activePreset,
  bindingAction,
  gestureLabel,
  isShippedPreset,
  shippedPreset,
} from '../game';

export const CONTROL_GROUPS: readonly { context: BindingContext; title: string; hint: string }[] = [
  { context: 'board', title: 'On the board', hint: 'Mouse gestures while you are playing a turn.' },
  { context: 'turn', title: 'Entering a turn', hint: 'Committing what you have moved, and taking it back.' },
  { context: 'navigation', title: 'Moving through a match', hint: 'Stepping over turns you have already played.' },
  { context: 'setup', title: 'Setting up a position', hint: 'Only while editing a position in Set up.' },
];

export const FILLED_FROM_DEFAULT_TITLE = 'This preset predates the action, so the shipped gesture is in use';
export const UNBIND_SHIPPED_TITLE = 'Duplicate this preset first — the shipped ones are read-only';
export const UNBIND_TITLE = 'Leave this action with no gesture';

export interface PresetChoice {
  id: string;
  name: string;
  active: boolean;
}

export interface ActionRow {
  id: string;
  label: string;
  accepts: GestureKind;
  /** The gesture's label, "Removed" or "Not bound". */
  gesture: string;
  bound: boolean;
  /** The custom preset has no gesture of its own for it: the shipped one stands in. */
  filledFromDefault: boolean;
  /** The labels, in lower case, of the other actions sharing its gesture. */
  clashesWith: string[];
}

export interface ActionGroup {
  title: string;
  hint: string;
  rows: ActionRow[];
}

/** The shipped presets, then the user's own, by name. */
export function presetChoices(presets: ControlPresets): PresetChoice[] {
  return [...SHIPPED_PRESETS, ...presets.custom].map(({ id, name }) => ({ id, name, active: id === presets.activeId }));
}

/** Whether the active preset is one of the user's own (and so can be renamed and deleted). */
export function activeIsCustom(presets: ControlPresets): boolean {
  return presets.custom.some((preset) => preset.id === presets.activeId);
}

export function presetHint(presets: ControlPresets): string {
  const { activeId } = presets;
  const custom = presets.custom.find((preset) => preset.id === activeId);
  if (custom) {
    return `${custom.description} This one is yours: it stands on its own, so nothing we change in a later version reaches into it.`;
  }
  const shipped = shippedPreset(activeId);
  if (shipped) {
    return `${shipped.description} Ours, so it cannot be edited — change anything below and it is copied into a preset of your own first.`;
  }
  return `Your settings name a preset ${activeId} that this version does not have. The shipped defaults are in force until you pick one.`;
}

export function actionGroups(presets: ControlPresets, resolved: ResolvedBindings): ActionGroup[] {
  const preset = activePreset(presets);
  const removed = new Set(isShippedPreset(preset.id) ? [] : (preset.unbound ?? []));
  const row = (id: string, label: string, accepts: GestureKind): ActionRow => {
    const gesture = Object.hasOwn(resolved.bindings, id) ? resolved.bindings[id] : undefined;
    const sharing = resolved.conflicts.find((conflict) => conflict.actions.includes(id));
    return {
      id,
      label,
      accepts,
      gesture: gesture ? gestureLabel(gesture) : removed.has(id) ? 'Removed' : 'Not bound',
      bound: gesture !== undefined,
      filledFromDefault: resolved.filledFromDefault.includes(id),
      clashesWith: (sharing?.actions ?? [])
        .filter((other) => other !== id)
        .map((other) => bindingAction(other)?.label.toLowerCase() ?? other),
    };
  };
  return CONTROL_GROUPS.map(({ context, title, hint }) => ({
    title,
    hint,
    rows: BINDING_ACTIONS.filter((entry) => entry.context === context).map((entry) => row(entry.id, entry.label, entry.accepts)),
  }));
}
