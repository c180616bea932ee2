// Dragging one checker: a press starts a pending drag, a move of 4 screen pixels makes it
// active, and the release reports where it was dropped. Pure: the view feeds it pointer
// positions (screen and picture coordinates) and acts on what it answers.

import type { BoardLocation, Side } from '../game';
import { type BoardLayout, type Spot, dropTargetAt, sameLocation } from './geometry';

/** How far, in screen pixels, the pointer must travel before a press becomes a drag. */
export const DRAG_THRESHOLD = 4;

export interface DragState {
  from: BoardLocation;
  owner: Side;
  pointerId: number;
  /** Where the press was, in screen pixels. */
  pressX: number;
  pressY: number;
  active: boolean;
  /** The pointer in picture coordinates, where the dragged checker is drawn. */
  at: Spot;
}

export function pressDrag(from: BoardLocation, owner: Side, pointerId: number, screen: Spot, at: Spot): DragState {
  return { from, owner, pointerId, pressX: screen.x, pressY: screen.y, active: false, at };
}

/** The drag after a pointer move; it becomes active once it has moved far enough from the press. */
export function moveDrag(drag: DragState, screen: Spot, at: Spot): DragState {
  const active = drag.active || Math.hypot(screen.x - drag.pressX, screen.y - drag.pressY) >= DRAG_THRESHOLD;
  return { ...drag, active, at };
}

/** What a release reports: the move when an active drag was dropped on another place. */
export function dropDrag(layout: BoardLayout, drag: DragState, at: Spot): { from: BoardLocation; to: BoardLocation } | null {
  if (!drag.active) return null;
  const to = dropTargetAt(layout, at.x, at.y, drag.owner);
  if (!to || sameLocation(to, drag.from)) return null;
  return { from: drag.from, to };
}
