// Where a bound navigation key takes a screen that browses turns: a turn of the log, back to
// the live position, or nowhere. Every screen that browses (Play, Transcribe, Review) steps the
// same way, so the targets live here and each screen only applies them.

export const NavigationAction = {
  NextTurn: 'nav.nextTurn',
  PrevTurn: 'nav.prevTurn',
  FirstTurn: 'nav.firstTurn',
  LastTurn: 'nav.lastTurn',
  ReturnToLive: 'nav.returnToLive',
} as const;
export type NavigationAction = (typeof NavigationAction)[keyof typeof NavigationAction];

export type NavigationTarget = { to: 'turn'; index: number } | { to: 'live' };

export interface NavigationAt {
  /** The browsed turn, or null on the live position (stepping then starts from the first turn). */
  index: number | null;
  count: number;
  /** The screen has a live position to return to (a match going on, a transcription). */
  hasLive: boolean;
}

/** The target of a bound action, or null when it is no navigation action or has nowhere to go. */
export function navigationTarget(action: string, at: NavigationAt): NavigationTarget | null {
  if (action === NavigationAction.ReturnToLive) return at.hasLive ? { to: 'live' } : null;
  if (at.count === 0) return null;
  const last = at.count - 1;
  const current = Math.max(0, Math.min(last, at.index ?? 0));
  const steps: Readonly<Record<string, number>> = {
    [NavigationAction.NextTurn]: Math.min(last, current + 1),
    [NavigationAction.PrevTurn]: Math.max(0, current - 1),
    [NavigationAction.FirstTurn]: 0,
    [NavigationAction.LastTurn]: last,
  };
  const index = steps[action];
  return index === undefined ? null : { to: 'turn', index };
}
