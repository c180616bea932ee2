// Long pure work written as steps: a generator that yields at points where it may pause and
// returns its result. Run at once here; the interface runs the same steps in slices between
// which the page draws (host/slices.ts), so a large file never holds the window.

export type Steps<T> = Generator<void, T, void>;

/** Runs every step at once and gives the result. */
export function runSteps<T>(steps: Steps<T>): T {
  for (;;) {
    const next = steps.next();
    if (next.done === true) return next.value;
  }
}
