// The user's own control presets: copying, binding and unbinding, the stored value read back
// with a text for every problem, and the edits the settings store saves whole.

import {
  type BindingMap,
  type ControlPreset,
  type ControlPresets,
  type Gesture,
  type LoadedControlPresets,
  DEFAULT_PRESET_ID,
  activePreset,
  defaultControlPresets,
  isShippedPreset,
} from './bindings';
import { InteractionScheme, isInteractionScheme } from './schemes';

/** "user-" and the number of custom presets plus one, counting up until the id is free. */
export function newCustomPresetId(presets: ControlPresets): string {
  const taken = new Set(presets.custom.map((preset) => preset.id));
  let number = presets.custom.length + 1;
  while (taken.has(`user-${number}`)) number++;
  return `user-${number}`;
}

/**
 * A new custom preset started from `base`. The actions the base had removed stay removed, so
 * the copy behaves as the preset it was made from.
 */
export function copyPreset(base: ControlPreset, id: string, name: string): ControlPreset {
  const copy: ControlPreset = {
    id,
    name,
    description: `Your own controls, started from ${base.name}.`,
    basedOn: base.id,
    bindings: { ...base.bindings },
    interaction: base.interaction,
  };
  if (base.unbound !== undefined && base.unbound.length > 0) copy.unbound = [...base.unbound];
  return copy;
}

export function withBinding(preset: ControlPreset, actionId: string, gesture: Gesture): ControlPreset {
  const next: ControlPreset = { ...preset, bindings: { ...preset.bindings, [actionId]: gesture } };
  const unbound = (preset.unbound ?? []).filter((id) => id !== actionId);
  if (unbound.length > 0) next.unbound = unbound;
  else delete next.unbound;
  return next;
}

export function withoutBinding(preset: ControlPreset, actionId: string): ControlPreset {
  const bindings = Object.fromEntries(Object.entries(preset.bindings).filter(([id]) => id !== actionId));
  const unbound = preset.unbound ?? [];
  return { ...preset, bindings, unbound: unbound.includes(actionId) ? [...unbound] : [...unbound, actionId] };
}

// The edits of the Controls section. Each gives the whole new stored value; the settings
// store saves it and keeps the old value when saving fails.

export function setActivePreset(presets: ControlPresets, id: string): ControlPresets {
  return { ...presets, activeId: id };
}

/** A copy of the active preset, appended and made active, with the new preset's id. */
export function duplicateActivePreset(presets: ControlPresets, name?: string): { presets: ControlPresets; id: string } {
  const active = activePreset(presets);
  const id = newCustomPresetId(presets);
  const given = name?.trim() ?? '';
  const copy = copyPreset(active, id, given === '' ? `${active.name} (yours)` : given);
  return { presets: { activeId: id, custom: [...presets.custom, copy] }, id };
}

/** Binds a gesture in the active preset; a shipped preset is first copied as the user's own. */
export function setBinding(presets: ControlPresets, actionId: string, gesture: Gesture): ControlPresets {
  const active = activePreset(presets);
  if (isShippedPreset(active.id)) {
    const { presets: copied, id } = duplicateActivePreset(presets);
    return replaceCustom(copied, id, (preset) => withBinding(preset, actionId, gesture));
  }
  return replaceCustom(presets, active.id, (preset) => withBinding(preset, actionId, gesture));
}

/** Removes a gesture from the active custom preset; shipped presets are never changed. */
export function clearBinding(presets: ControlPresets, actionId: string): ControlPresets {
  const active = activePreset(presets);
  if (isShippedPreset(active.id)) return presets;
  return replaceCustom(presets, active.id, (preset) => withoutBinding(preset, actionId));
}

export function renamePreset(presets: ControlPresets, id: string, name: string): ControlPresets {
  const trimmed = name.trim();
  if (trimmed === '' || isShippedPreset(id)) return presets;
  return replaceCustom(presets, id, (preset) => ({ ...preset, name: trimmed }));
}

export function deletePreset(presets: ControlPresets, id: string): ControlPresets {
  if (isShippedPreset(id)) return presets;
  return {
    activeId: presets.activeId === id ? DEFAULT_PRESET_ID : presets.activeId,
    custom: presets.custom.filter((preset) => preset.id !== id),
  };
}

function replaceCustom(presets: ControlPresets, id: string, change: (preset: ControlPreset) => ControlPreset): ControlPresets {
  return { ...presets, custom: presets.custom.map((preset) => (preset.id === id ? change(preset) : preset)) };
}

// Reading the stored value back.

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isName(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

const json = (value: unknown): string => JSON.stringify(value) ?? String(value);

/** A stored gesture with only its known fields, or why it is not one. */
function readGesture(value: unknown): { gesture: Gesture } | { reason: string } {
  if (!isObject(value)) return { reason: 'not an object' };
  const modifiers: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {};
  for (const name of ['ctrl', 'shift', 'alt'] as const) {
    const held = value[name];
    if (held === undefined) continue;
    if (typeof held !== 'boolean') return { reason: `${name} is not true or false` };
    modifiers[name] = held;
  }
  if (value.kind === 'key') {
    if (!isName(value.key)) return { reason: 'a key binding with no key' };
    return { gesture: { kind: 'key', key: value.key, ...modifiers } };
  }
  if (value.kind === 'mouse') {
    const { button, clicks } = value;
    if (button !== 0 && button !== 1 && button !== 2) return { reason: `${json(button)} is not a mouse button` };
    if (clicks === undefined) return { gesture: { kind: 'mouse', button, ...modifiers } };
    if (typeof clicks !== 'number' || !Number.isInteger(clicks) || clicks < 1) {
      return { reason: `${json(clicks)} is not a click count` };
    }
    return { gesture: { kind: 'mouse', button, clicks, ...modifiers } };
  }
  return { reason: `${json(value.kind)} is neither a key nor a mouse gesture` };
}

function readBindings(value: unknown, name: string, dropped: string[]): BindingMap {
  if (value === undefined) return {};
  if (!isObject(value)) {
    dropped.push(`the bindings in ${name} are not an object`);
    return {};
  }
  const kept: [string, Gesture][] = [];
  for (const [actionId, stored] of Object.entries(value)) {
    const read = readGesture(stored);
    if ('gesture' in read) kept.push([actionId, read.gesture]);
    else dropped.push(`the binding for ${actionId} in ${name} is ${read.reason}`);
  }
  return Object.fromEntries(kept);
}

function readPreset(value: unknown, dropped: string[], notes: string[]): ControlPreset | null {
  if (!isObject(value)) {
    dropped.push('a stored preset is not an object');
    return null;
  }
  const { id, name } = value;
  if (!isName(id)) {
    dropped.push('a stored preset has no id');
    return null;
  }
  if (!isName(name)) {
    dropped.push(`the preset ${id} has no name`);
    return null;
  }
  let interaction: InteractionScheme = InteractionScheme.Tamsel;
  if (isInteractionScheme(value.interaction)) interaction = value.interaction;
  else if (value.interaction !== undefined) notes.push(`bindings: unknown interaction scheme ${json(value.interaction)}`);
  const preset: ControlPreset = {
    id,
    name,
    description: typeof value.description === 'string' ? value.description : '',
    bindings: readBindings(value.bindings, name, dropped),
    interaction,
  };
  if (typeof value.basedOn === 'string') preset.basedOn = value.basedOn;
  if (Array.isArray(value.unbound)) {
    const unbound = value.unbound.filter((entry): entry is string => typeof entry === 'string');
    if (unbound.length > 0) preset.unbound = unbound;
  }
  return preset;
}

/** The stored `bindings` value checked; whatever is wrong is left out and named in `dropped`. */
export function loadControlPresets(stored: unknown): LoadedControlPresets {
  const dropped: string[] = [];
  const notes: string[] = [];
  const settings = defaultControlPresets();
  if (stored === null || stored === undefined) return { settings, dropped };
  if (!isObject(stored)) return { settings, dropped: ['the binding settings are not an object'] };

  if (isName(stored.activeId)) settings.activeId = stored.activeId;
  else if (stored.activeId !== undefined) dropped.push(`the chosen preset ${json(stored.activeId)} is not a name`);

  const { custom } = stored;
  if (custom !== undefined && !Array.isArray(custom)) dropped.push('the stored presets are not a list');
  const seen = new Set<string>();
  for (const value of Array.isArray(custom) ? custom : []) {
    const preset = readPreset(value, dropped, notes);
    if (preset === null) continue;
    if (isShippedPreset(preset.id)) dropped.push(`a stored preset uses the shipped id ${preset.id}`);
    else if (seen.has(preset.id)) dropped.push(`two stored presets share the id ${preset.id}`);
    else {
      seen.add(preset.id);
      settings.custom.push(preset);
    }
  }
  return notes.length === 0 ? { settings, dropped } : { settings, dropped, notes };
}
