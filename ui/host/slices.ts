// Runs long work in slices and gives the page back between them, so the window keeps drawing
// while a large match is read, replayed or written. The work is a generator that yields where
// it may pause (the game model's steps) and returns its result.

/**
 * Work per slice. The page draws between slices, so a slice is the longest the window goes
 * without a frame; each frame drawn meanwhile costs the work its drawing time, so slices much
 * shorter than this spend a large share of a long import on frames nobody needs.
 */
export const SLICE_MS = 16;

/** A frame later than this since the last one, and the next pause waits for one. */
const FRAME_WAIT_MS = 50;

/** The longest a pause waits for a frame: a page hidden meanwhile draws none. */
const FRAME_WAIT_LIMIT_MS = 100;

/**
 * Resolves on a fresh task. A message rather than a timer: timers set from timers wait at
 * least 4 ms, which over a long import adds up to a fifth of the time or more.
 */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * The page's frames while work runs in slices. The window usually draws between message
 * tasks, but is not bound to: a window that draws less often under a run of messages would
 * stop drawing for the whole import. A pause that comes when no frame has been drawn for a
 * while therefore waits for the next one.
 */
class FrameWatch {
  private lastFrame = performance.now();
  private request: number | null = null;
  private waiting: (() => void)[] = [];

  constructor() {
    if (typeof requestAnimationFrame === 'function') this.watch();
  }

  private watch(): void {
    this.request = requestAnimationFrame(() => {
      this.lastFrame = performance.now();
      const waiting = this.waiting;
      this.waiting = [];
      for (const resume of waiting) resume();
      this.watch();
    });
  }

  stop(): void {
    if (this.request !== null) cancelAnimationFrame(this.request);
    this.request = null;
  }

  private frameOverdue(): boolean {
    return this.request !== null && document.visibilityState === 'visible' && performance.now() - this.lastFrame > FRAME_WAIT_MS;
  }

  /** Gives the page back: a frame first when one is overdue, then a fresh task, after the frame is drawn. */
  async pause(): Promise<void> {
    if (this.frameOverdue()) {
      await new Promise<void>((resolve) => {
        this.waiting.push(resolve);
        setTimeout(resolve, FRAME_WAIT_LIMIT_MS);
      });
    }
    await nextTask();
  }
}

/**
 * The steps run in slices: each time a slice has used its time, this yields, and the page is
 * given back when the next is asked for. Returns the steps' result.
 */
async function* slicesOf<T>(steps: Generator<void, T, void>, sliceMs: number): AsyncGenerator<void, T, void> {
  const frames = new FrameWatch();
  try {
    let sliceStart = performance.now();
    for (;;) {
      const next = steps.next();
      if (next.done === true) return next.value;
      if (performance.now() - sliceStart >= sliceMs) {
        yield;
        await frames.pause();
        sliceStart = performance.now();
      }
    }
  } finally {
    frames.stop();
  }
}

/** Runs the steps, yielding to the page whenever a slice has used its time. */
export async function runInSlices<T>(steps: Generator<void, T, void>, sliceMs: number = SLICE_MS): Promise<T> {
  const slices = slicesOf(steps, sliceMs);
  for (;;) {
    const slice = await slices.next();
    if (slice.done === true) return slice.value;
  }
}

/**
 * A JSON text handed over while it is still being written: the pieces each slice wrote, as the
 * slice ends. The core can read a long document's first rows while the page writes the rest.
 */
export type JsonStream = AsyncIterable<JsonPieces>;

/** A JSON text written whole, or still being written. */
export type JsonText = JsonPieces | JsonStream;

/** Steps that write a text's pieces into `out`, in order, as they go. */
export type TextWriter = (out: string[]) => Generator<void, void, void>;

/**
 * Runs the writer in slices, as `runInSlices` does, handing over what each slice wrote as soon
 * as it ends. Nothing more is written until the reader asks for the next pieces, so a reader
 * that sends them on holds the writing back while it waits.
 */
export async function* textInSlices(write: TextWriter, sliceMs: number = SLICE_MS): JsonStream {
  const out: string[] = [];
  const slices = slicesOf(write(out), sliceMs);
  try {
    for (;;) {
      const slice = await slices.next();
      if (out.length > 0) yield out.splice(0);
      if (slice.done === true) return;
    }
  } finally {
    // A reader that stops early stops the slices too, and with them the frame watch.
    await slices.return(undefined);
  }
}

/** The writer's whole text, written at once. */
export function writtenText(write: TextWriter): string {
  const out: string[] = [];
  const steps = write(out);
  while (steps.next().done !== true);
  return out.join('');
}

/** Every piece of a text, once it is all written. */
export async function allPieces(text: JsonText): Promise<JsonPieces> {
  if (!isStream(text)) return text;
  const pieces: string[] = [];
  for await (const written of text) pieces.push(...written);
  return pieces;
}

export function isStream(text: JsonText): text is JsonStream {
  return Symbol.asyncIterator in text;
}

/** Array elements written between pauses of `jsonTextSteps`. */
const ELEMENTS_PER_STEP = 500;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/**
 * A JSON text as the pieces it was written in, in order: their concatenation is the text. A
 * text of tens of megabytes is never made one string, so it is never copied whole (the bridge
 * sends it in parts of about a megabyte, each made of a few pieces).
 */
export type JsonPieces = readonly string[];

/**
 * The JSON text of a value, as `JSON.stringify` writes it, in steps and in pieces: plain
 * objects key by key, arrays a few hundred elements a step and a piece, each element written
 * whole. A large match document is tens of megabytes of text, far more than one frame's work.
 */
export function* jsonTextSteps(value: unknown): Generator<void, JsonPieces, void> {
  const pieces: string[] = [];
  yield* writePieces(value, pieces);
  return pieces;
}

function* writePieces(value: unknown, pieces: string[]): Generator<void, void, void> {
  if (Array.isArray(value)) {
    pieces.push('[');
    for (let start = 0; start < value.length; start += ELEMENTS_PER_STEP) {
      // A run of elements written in one call, its brackets dropped: one string per piece
      // rather than one per element and another to join them.
      const written = JSON.stringify(value.slice(start, start + ELEMENTS_PER_STEP));
      if (start > 0) pieces.push(',');
      pieces.push(written.slice(1, -1));
      if (start + ELEMENTS_PER_STEP < value.length) yield;
    }
    pieces.push(']');
    return;
  }
  if (isPlainObject(value)) {
    let first = true;
    pieces.push('{');
    for (const [key, member] of Object.entries(value)) {
      if (member === undefined || typeof member === 'function' || typeof member === 'symbol') continue;
      pieces.push(`${first ? '' : ','}${JSON.stringify(key)}:`);
      first = false;
      yield* writePieces(member, pieces);
    }
    pieces.push('}');
    return;
  }
  pieces.push(JSON.stringify(value) ?? 'null');
}
