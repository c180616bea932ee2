// Which turn a screen shows: the live position, or a turn of its log browsed back to. The count
// of turns is read when needed, since the log grows (a match being played) or is swapped (another
// game of a match chosen) under the browsed turn.

import { type NavigationTarget, navigationTarget } from './navigation';

export class Browsing {
  /** The browsed turn, or null on the live position. */
  turn = $state<number | null>(null);

  /**
   * `hasLive`: the screen has a live position; without one (a stored match) a turn is always
   * shown, the first one to begin with.
   */
  constructor(
    private readonly turnCount: () => number,
    readonly hasLive: boolean,
  ) {
    if (!hasLive) this.turn = 0;
  }

  /** The browsed turn among the turns there are now; null while live or without turns. */
  get index(): number | null {
    const count = this.turnCount();
    return this.turn === null || count === 0 ? null : Math.max(0, Math.min(count - 1, this.turn));
  }

  /** Browses a turn (kept within the log), or with null returns to the live position. */
  select(index: number | null): void {
    const count = this.turnCount();
    if (index === null || count === 0) this.turn = this.hasLive ? null : 0;
    else this.turn = Math.max(0, Math.min(count - 1, index));
  }

  /** Where a bound navigation action goes from here; null when it is none or has nowhere to go. */
  target(action: string): NavigationTarget | null {
    return navigationTarget(action, { index: this.index, count: this.turnCount(), hasLive: this.hasLive });
  }

  /** Follows a bound navigation action; whether it was one that went somewhere. */
  navigate(action: string): boolean {
    const target = this.target(action);
    if (target === null) return false;
    this.select(target.to === 'live' ? null : target.index);
    return true;
  }
}
