// The master sound switch and the muted categories, kept in the preferences through the two
// callbacks that the start-up wiring hands over. Reactive, so the Sound settings follow them.

import { uiLogger } from '../host';
import { type SoundCategory, isSoundCategory } from './sound';

/** What the switches need of the player: waking it when sound is switched on. */
export interface SoundWaker {
  unlock(): void;
  load(): Promise<void>;
}

/** Saves a switch; a rejected answer means it was not saved. */
export type Persist<T> = (value: T) => unknown;

export class SoundSwitches {
  private on = $state(true);
  private muted = $state<ReadonlySet<SoundCategory>>(new Set());
  private persistEnabled: Persist<boolean> | null = null;
  private persistMuted: Persist<SoundCategory[]> | null = null;

  constructor(private readonly player: SoundWaker) {}

  restore(enabled: boolean, persistEnabled: Persist<boolean>, muted: readonly unknown[], persistMuted: Persist<SoundCategory[]>): void {
    this.on = enabled;
    this.persistEnabled = persistEnabled;
    this.persistMuted = persistMuted;
    this.muted = new Set(muted.filter(isSoundCategory));
  }

  get enabled(): boolean {
    return this.on;
  }

  set enabled(on: boolean) {
    const before = this.on;
    this.on = on;
    if (this.persistEnabled) {
      // A switch that could not be saved goes back, unless it has been switched again since.
      // The persistence callback has logged the failure in its own words.
      Promise.resolve(this.persistEnabled(on)).catch(() => {
        if (this.on === on) this.on = before;
      });
    } else uiLogger.warn('[sound] sound was switched with no persistence wired; the setting will not survive a restart');
    if (on) this.wake();
  }

  toggle(): void {
    this.enabled = !this.on;
  }

  /** The master switch is on and the category is not muted. */
  audible(category: SoundCategory): boolean {
    return this.on && !this.muted.has(category);
  }

  isOn(category: SoundCategory): boolean {
    return !this.muted.has(category);
  }

  setOn(category: SoundCategory, on: boolean): void {
    const muted = new Set(this.muted);
    if (on) muted.delete(category);
    else muted.add(category);
    this.muted = muted;
    if (this.persistMuted) this.persistMuted([...muted]);
    else uiLogger.warn('[sound] a sound was muted with no persistence wired; the choice will not survive a restart');
    if (on) this.wake();
  }

  private wake(): void {
    this.player.unlock();
    this.player.load().catch((error: unknown) => uiLogger.error('[sound] preload failed', error));
  }
}
