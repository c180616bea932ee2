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

/** Array elements written between pauses of `jsonTextSteps`. */
const ELEMENTS_PER_STEP = 500;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/**
 * The JSON text of a value, as `JSON.stringify` writes it, in steps: plain objects key by
 * key, arrays a few hundred elements a step, each element written whole. A large match
 * document is tens of megabytes of text, far more than one frame's work.
 */
export function* jsonTextSteps(value: unknown): Generator<void, string, void> {
  if (Array.isArray(value)) {
    const parts: string[] = [];
    for (const [index, element] of value.entries()) {
      parts.push(JSON.stringify(element) ?? 'null');
      if (index % ELEMENTS_PER_STEP === ELEMENTS_PER_STEP - 1) yield;
    }
    return `[${parts.join(',')}]`;
  }
  if (isPlainObject(value)) {
    const parts: string[] = [];
    for (const [key, member] of Object.entries(value)) {
      if (member === undefined || typeof member === 'function' || typeof member === 'symbol') continue;
      parts.push(`${JSON.stringify(key)}:${yield* jsonTextSteps(member)}`);
    }
    return `{${parts.join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}
