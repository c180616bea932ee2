// Saving a match in the background, for every screen that keeps one as it goes (a match played,
// a transcription): 800 ms after the last change, one save at a time with at most one follow-up,
// and a failed save tried again with a growing pause until one succeeds.

import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import { WindowHold } from '../host/windowClose';

export const SaveStatus = { Idle: 'idle', Saving: 'saving', Saved: 'saved', Error: 'error' } as const;
export type SaveStatus = (typeof SaveStatus)[keyof typeof SaveStatus];

export const AUTOSAVE_DELAY_MS = 800;
/** The first pause before a failed save is tried again; it doubles up to the last. */
export const RETRY_DELAYS_MS: readonly number[] = [2_000, 4_000, 8_000, 16_000, 30_000];

/** Writes the match; false when there is nothing to write. */
export type SaveJob = () => Promise<boolean>;

export class AutoSaver {
  status = $state<SaveStatus>(SaveStatus.Idle);
  errorText = $state<string | null>(null);
  private timer: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private failures = 0;
  // The line before the change now waiting, shown again when that change is dropped unsaved.
  private shownBeforeChange: SaveStatus = SaveStatus.Idle;
  private running: Promise<void> | null = null;
  private followUp = false;
  // While a change is unsaved (waiting for its timer, being written, or failed and waiting to
  // be tried again) the window's closing first writes it.
  private readonly windowHold = new WindowHold(() => this.flush());

  /** `failureLog` is the error logged when a save fails. */
  constructor(
    private readonly job: SaveJob,
    private readonly failureLog = 'auto-saving the match failed',
  ) {}

  /** A change: the save runs 800 ms after the last one; until it is written the line says saving. */
  schedule(): void {
    this.windowHold.hold();
    // A failed save keeps its line: it is tried again, with this change, by itself.
    if (this.status !== SaveStatus.Error && this.status !== SaveStatus.Saving) {
      this.shownBeforeChange = this.status;
      this.status = SaveStatus.Saving;
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.saveNow();
    }, AUTOSAVE_DELAY_MS);
  }

  /** Saves at once; while a save runs, one more is asked for and runs after it. */
  saveNow(): Promise<void> {
    if (this.running !== null) {
      this.followUp = true;
      return this.running;
    }
    this.clearRetry();
    this.windowHold.hold();
    const run = this.run().finally(() => {
      this.running = null;
      if (this.followUp) {
        this.followUp = false;
        void this.saveNow();
      } else {
        this.releaseWindowIfSaved();
      }
    });
    this.running = run;
    return run;
  }

  /** Writes the last state now, without waiting for the timer; the failure's text, or null. */
  async flush(): Promise<string | null> {
    this.cancel();
    if (this.running !== null) await this.running;
    await this.saveNow();
    return this.status === SaveStatus.Error ? (this.errorText ?? 'the match could not be saved') : null;
  }

  /** A change waiting for its timer, or a failed save waiting to be tried again, is saved now. */
  saveIfDue(): void {
    if (this.timer === null && this.retryTimer === null) return;
    this.cancel();
    void this.saveNow();
  }

  /** A new or resumed match: pending saves are dropped and the status starts over. */
  reset(status: SaveStatus): void {
    this.cancel();
    this.failures = 0;
    this.status = status;
    this.errorText = null;
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.clearRetry();
    this.followUp = false;
    if (this.running === null) {
      if (this.status === SaveStatus.Saving) this.status = this.shownBeforeChange;
      this.releaseWindowIfSaved();
    }
  }

  /** A change made after this save began, waiting for its timer or for this save to end. */
  private changeWaits(): boolean {
    return this.timer !== null || this.followUp;
  }

  private releaseWindowIfSaved(): void {
    if (this.timer === null && this.retryTimer === null) this.windowHold.release();
  }

  private clearRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private async run(): Promise<void> {
    const before = this.status;
    this.status = SaveStatus.Saving;
    try {
      const wrote = await this.job();
      if (wrote) {
        this.errorText = null;
        this.failures = 0;
      }
      if (this.changeWaits()) this.status = SaveStatus.Saving;
      else this.status = wrote ? SaveStatus.Saved : before === SaveStatus.Saving ? SaveStatus.Idle : before;
    } catch (error) {
      this.status = SaveStatus.Error;
      this.errorText = failureText(error);
      uiLogger.error(this.failureLog, error);
      // Tried again by itself, also when no further change comes.
      const delay = RETRY_DELAYS_MS[Math.min(this.failures, RETRY_DELAYS_MS.length - 1)]!;
      this.failures += 1;
      this.retryTimer = setTimeout(() => {
        this.retryTimer = null;
        if (this.status === SaveStatus.Error) void this.saveNow();
      }, delay);
    }
  }
}
