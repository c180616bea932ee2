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

/** Texts joined by commas with `+`, which links long texts instead of copying them. */
function joinedInPieces(texts: readonly string[]): string {
  let joined = '';
  for (const [index, text] of texts.entries()) joined = index === 0 ? text : `${joined},${text}`;
  return joined;
}

/**
 * The JSON text of a value, as `JSON.stringify` writes it, in steps: plain objects key by
 * key, arrays a few hundred elements a step, each element written whole. A large match
 * document is tens of megabytes of text, far more than one frame's work.
 */
export function* jsonTextSteps(value: unknown): Generator<void, string, void> {
  if (Array.isArray(value)) {
    // Joined a step's worth at a time: one join of a hundred thousand rows is itself long.
    const chunks: string[] = [];
    for (let start = 0; start < value.length; start += ELEMENTS_PER_STEP) {
      const parts: string[] = [];
      for (const element of value.slice(start, start + ELEMENTS_PER_STEP)) parts.push(JSON.stringify(element) ?? 'null');
      chunks.push(parts.join(','));
      if (start + ELEMENTS_PER_STEP < value.length) yield;
    }
    return `[${joinedInPieces(chunks)}]`;
  }
  if (isPlainObject(value)) {
    const parts: string[] = [];
    for (const [key, member] of Object.entries(value)) {
      if (member === undefined || typeof member === 'function' || typeof member === 'symbol') continue;
      parts.push(`${JSON.stringify(key)}:${yield* jsonTextSteps(member)}`);
    }
    return `{${joinedInPieces(parts)}}`;
  }
  return JSON.stringify(value) ?? 'null';
}
