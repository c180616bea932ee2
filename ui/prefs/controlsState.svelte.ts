// The Controls section's changes: each builds the whole new presets value and has the settings
// store save it; a failed save leaves its text in the section's error line until the next
// change. Held by the Settings screen, so the line survives switching categories.

import {
  type ControlPresets,
  type Gesture,
  clearBinding,
  deletePreset,
  duplicateActivePreset,
  renamePreset,
  setActivePreset,
  setBinding,
} from '../game';
import { failureText } from '../host/format';
import { type SettingsStore, settingsStore } from './settingsStore.svelte';

export class ControlsSectionState {
  errorLine = $state<string | null>(null);

  constructor(private readonly store: SettingsStore = settingsStore) {}

  get presets(): ControlPresets {
    return this.store.bindings;
  }

  choose(id: string): Promise<void> {
    return this.save(setActivePreset(this.presets, id));
  }

  duplicate(): Promise<void> {
    return this.save(duplicateActivePreset(this.presets).presets);
  }

  rename(id: string, name: string): Promise<void> {
    return this.save(renamePreset(this.presets, id, name));
  }

  remove(id: string): Promise<void> {
    return this.save(deletePreset(this.presets, id));
  }

  bind(actionId: string, gesture: Gesture): Promise<void> {
    return this.save(setBinding(this.presets, actionId, gesture));
  }

  unbind(actionId: string): Promise<void> {
    return this.save(clearBinding(this.presets, actionId));
  }

  forgetMyPresets(): Promise<void> {
    return this.run(() => this.store.resetBindings());
  }

  // An edit that changes nothing (a blank name, a shipped preset) saves nothing.
  private save(next: ControlPresets): Promise<void> {
    if (next === this.presets) {
      this.errorLine = null;
      return Promise.resolve();
    }
    return this.run(() => this.store.setBindings(next));
  }

  private async run(change: () => Promise<void>): Promise<void> {
    this.errorLine = null;
    try {
      await change();
    } catch (error) {
      this.errorLine = failureText(error);
    }
  }
}
