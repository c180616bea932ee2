// Closing the window ends the program. The shell asks the page first, and waits a few seconds
// for it, so that a save still waiting for its timer, or running, reaches the store.

const pending = new Set<() => Promise<unknown>>();

/** Keeps the window open, while held, until `finish` has run. */
export class WindowHold {
  constructor(private readonly finish: () => Promise<unknown>) {}

  hold(): void {
    pending.add(this.finish);
  }

  release(): void {
    pending.delete(this.finish);
  }
}

/** Runs every held piece of work at once and resolves when all have ended, failed or not. */
export async function finishBeforeClose(): Promise<null> {
  await Promise.allSettled([...pending].map((finish) => finish()));
  return null;
}

declare global {
  interface Window {
    __KR_BEFORE_CLOSE__?: () => Promise<null>;
  }
}

export function answerWindowClose(): void {
  window.__KR_BEFORE_CLOSE__ = finishBeforeClose;
}
