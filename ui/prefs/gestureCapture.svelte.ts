// Capturing a new gesture for one action of the Controls section. A key action takes the next
// key press on the window (the modifier keys alone are not a gesture, Escape gives up); a
// mouse action records every button pressed on the pad and binds the last one once no further
// press has come for a moment, so that the second press of a double click can still arrive.

import { type Gesture, type GestureKind, type KeyEventLike, type MouseEventLike, keyGesture, mouseGesture } from '../game';

/** How long a mouse capture waits after a press for another one. */
export const MOUSE_CAPTURE_SETTLE_MS = 260;

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

export interface CaptureTimers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const windowTimers: CaptureTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export type CapturedKey = KeyEventLike & Pick<KeyboardEvent, 'preventDefault' | 'stopPropagation'>;
export type CapturedPress = MouseEventLike & Pick<MouseEvent, 'detail'>;

/** The click count of a press: the event's count, 1 when it has none, at most 2. */
export function pressClicks(detail: number | undefined): number {
  return typeof detail === 'number' && Number.isFinite(detail) && detail >= 1 ? Math.min(2, Math.floor(detail)) : 1;
}

export class GestureCapture {
  /** The action being captured, with the kind of gesture it takes. */
  capturing = $state<{ actionId: string; accepts: GestureKind } | null>(null);
  private recorded: Gesture | null = null;
  private timer: unknown = null;

  constructor(
    private readonly bind: (actionId: string, gesture: Gesture) => void,
    private readonly timers: CaptureTimers = windowTimers,
  ) {}

  /** "Change" on a row: starts capturing for it, or cancels when it is the row capturing. */
  toggle(actionId: string, accepts: GestureKind): void {
    const same = this.capturing?.actionId === actionId;
    this.cancel();
    if (!same) this.capturing = { actionId, accepts };
  }

  /** Ends any capture without a change. */
  cancel(): void {
    this.stopTimer();
    this.recorded = null;
    this.capturing = null;
  }

  /** A key press on the window; taken whole while a key action captures. */
  key(event: CapturedKey): void {
    if (this.capturing?.accepts !== 'key') return;
    event.preventDefault();
    event.stopPropagation();
    if (MODIFIER_KEYS.has(event.key)) return;
    const { actionId } = this.capturing;
    this.cancel();
    if (event.key !== 'Escape') this.bind(actionId, keyGesture(event));
  }

  /** A button pressed on the pad: recorded, and the settling time starts again. */
  press(event: CapturedPress): void {
    if (this.capturing?.accepts !== 'mouse') return;
    this.recorded = mouseGesture(event, pressClicks(event.detail));
    this.stopTimer();
    this.timer = this.timers.set(() => this.settle(), MOUSE_CAPTURE_SETTLE_MS);
  }

  private settle(): void {
    this.timer = null;
    const { capturing, recorded } = this;
    this.cancel();
    if (capturing !== null && recorded !== null) this.bind(capturing.actionId, recorded);
  }

  private stopTimer(): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }
}
