// Runs long work in slices of a few milliseconds and gives the page back between them, so the
// window keeps drawing while a large match is read, replayed or written. The work is a
// generator that yields where it may pause (the game model's steps) and returns its result.

/** Work per slice: well under one frame, so the page draws between slices. */
export const SLICE_MS = 8;

/** Resolves on a fresh task, after the page has had its chance to draw. */
export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Runs the steps, yielding to the page whenever a slice has used its time. */
export async function runInSlices<T>(steps: Generator<void, T, void>, sliceMs: number = SLICE_MS): Promise<T> {
  let sliceStart = performance.now();
  for (;;) {
    const next = steps.next();
    if (next.done === true) return next.value;
    if (performance.now() - sliceStart >= sliceMs) {
      await yieldToPage();
      sliceStart = performance.now();
    }
  }
}
