// The one store of the preferences that change how the game looks and responds. Loaded once at
// start-up; every change shows at once and is saved with its command, and a failed save puts
// the earlier value back. The text size lives in the page's style and the muted sounds in the
// sound switches, so neither is held here.

// The game model's modules themselves rather than its index: the frame loads this store at
// start-up, and the index would bring the whole model into the page's first script.
import { type ControlPresets, type ResolvedBindings, activePreset, defaultControlPresets, resolveBindings } from '../game/bindings';
import { HomeDirection } from '../game/board';
import { loadControlPresets } from '../game/presets';
import type { InteractionScheme } from '../game/schemes';
import { DiceStyle } from '../board/theme';
import { type AppSettings, type CommandArgs, type CoreCommand, prefsCommands, runCommand } from '../host/commands';
import { uiLogger } from '../host/logger';
import type { CoreCall } from '../host/transport';

export const UiScalePreset = [
  { label: 'Normal', scale: 1 },
  { label: 'Large', scale: 1.15 },
  { label: 'Larger', scale: 1.3 },
  { label: 'Largest', scale: 1.5 },
] as const;

export function clampUiScale(x: unknown): number {
  return typeof x === 'number' && Number.isFinite(x) ? Math.min(2, Math.max(0.8, x)) : 1;
}

/** Scales the whole interface: the style sheet sizes everything from `--kr-ui-scale`. */
export function applyUiScale(x: unknown, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--kr-ui-scale', String(clampUiScale(x)));
}

/** The scale the page shows now: the root's computed `--kr-ui-scale`, else 1. */
export function currentUiScale(root: HTMLElement = document.documentElement): number {
  const value = Number(getComputedStyle(root).getPropertyValue('--kr-ui-scale').trim());
  return Number.isFinite(value) && value > 0 ? value : 1;
}

/** The values a failed save puts back. */
type RollbackField = 'soundEnabled' | 'diceStyle' | 'moveArrows' | 'homeDirection' | 'bindings';

const json = (value: unknown): string => JSON.stringify(value) ?? String(value);

export class SettingsStore {
  soundEnabled = $state(true);
  diceStyle = $state<DiceStyle>(DiceStyle.Numbers);
  moveArrows = $state(true);
  homeDirection = $state<HomeDirection>(HomeDirection.Right);
  // Replaced whole by every preset operation, never changed in place.
  bindings = $state.raw<ControlPresets>(defaultControlPresets());
  loaded = $state(false);
  readonly resolvedBindings: ResolvedBindings = $derived(resolveBindings(this.bindings));
  readonly interactionPreset: InteractionScheme = $derived(activePreset(this.bindings).interaction);

  // Changes made to each field, so that a failed save knows whether a later one came after it.
  private readonly changes: Record<RollbackField, number> = { soundEnabled: 0, diceStyle: 0, moveArrows: 0, homeDirection: 0, bindings: 0 };

  /** `call` stands in for the core's transport in tests. */
  constructor(private readonly call?: CoreCall) {}

  /** Fills the store from `app_settings` and answers the whole record. */
  async load(): Promise<AppSettings> {
    const settings = await runCommand(prefsCommands.appSettings, {}, this.call);
    this.soundEnabled = settings.sound_enabled;
    const style = settings.dice_style;
    if (style === DiceStyle.Numbers || style === DiceStyle.Pips) this.diceStyle = style;
    else {
      this.diceStyle = DiceStyle.Numbers;
      uiLogger.error(`settings: dice style ${json(style)} is not one the board can draw`);
    }
    this.moveArrows = settings.show_move_arrows;
    const home = settings.home_direction;
    if (home === HomeDirection.Right || home === HomeDirection.Left) this.homeDirection = home;
    else {
      this.homeDirection = HomeDirection.Right;
      if (home !== '') {
        uiLogger.error(`settings: home direction ${json(home)} is not one the board knows`);
      }
    }
    const loadedPresets = loadControlPresets(settings.bindings);
    for (const text of loadedPresets.dropped) uiLogger.error(`settings: ${text}`, settings.bindings);
    for (const text of loadedPresets.notes ?? []) uiLogger.error(text);
    this.bindings = loadedPresets.settings;
    this.loaded = true;
    return settings;
  }

  setSoundEnabled(on: boolean): Promise<void> {
    return this.saveWithRollback('soundEnabled', on, prefsCommands.setSoundEnabled, { enabled: on }, 'saving the sound setting failed');
  }

  setDiceStyle(style: DiceStyle): Promise<void> {
    return this.saveWithRollback('diceStyle', style, prefsCommands.setDiceStyle, { style }, 'saving the dice style failed');
  }

  setMoveArrows(show: boolean): Promise<void> {
    return this.saveWithRollback('moveArrows', show, prefsCommands.setMoveArrows, { show }, 'saving the move-arrow setting failed');
  }

  setHomeDirection(home: HomeDirection): Promise<void> {
    return this.saveWithRollback('homeDirection', home, prefsCommands.setHomeDirection, { home }, 'saving the play-direction setting failed');
  }

  /** Saves a whole new presets value, as every preset operation produces one. */
  setBindings(bindings: ControlPresets): Promise<void> {
    return this.saveWithRollback('bindings', bindings, prefsCommands.setBindings, { bindings }, 'saving the controls failed');
  }

  resetBindings(): Promise<void> {
    return this.saveWithRollback('bindings', defaultControlPresets(), prefsCommands.resetBindings, {}, 'resetting the controls failed');
  }

  setUiScale(scale: number): Promise<void> {
    return this.save(prefsCommands.setUiScale, { scale }, 'saving the interface scale failed');
  }

  setMutedSounds(muted: readonly string[]): Promise<void> {
    return this.save(prefsCommands.setMutedSounds, { muted: [...muted] }, 'saving the muted sounds failed');
  }

  private async save<A extends CommandArgs>(command: CoreCommand<A, AppSettings>, args: NoInfer<A>, failure: string): Promise<void> {
    try {
      await runCommand(command, args, this.call);
    } catch (error) {
      uiLogger.error(failure, error);
      throw error;
    }
  }

  private async saveWithRollback<K extends RollbackField, A extends CommandArgs>(
    field: K,
    value: this[K],
    command: CoreCommand<A, AppSettings>,
    args: NoInfer<A>,
    failure: string,
  ): Promise<void> {
    const before = this[field];
    this[field] = value;
    const change = (this.changes[field] += 1);
    try {
      await runCommand(command, args, this.call);
    } catch (error) {
      // A later change is not undone by this one's failure, also when it set the same value.
      if (this.changes[field] === change) this[field] = before;
      uiLogger.error(failure, error);
      throw error;
    }
  }
}

/** The interface's one preferences store. */
export const settingsStore = new SettingsStore();
