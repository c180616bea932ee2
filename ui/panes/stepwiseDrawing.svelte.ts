// A view just opened is built while the work that opened it (a match read or imported) has used
// the frame, and perhaps with its code running for the first time, several times slower than
// it ever runs again: a view of several panes then takes many frames' time to build in one go,
// and the window stops drawing meanwhile. Such a view is built a part a frame. Built again for
// the same content (another game of the same match), it is built whole, so that going from one
// game to the next never shows it half built.

/** Whether a view was built before for its content; kept by whoever holds that content. */
export interface DrawingMemory {
  drawnBefore: boolean;
}

/** How many of a view's parts are drawn so far: its first part at once, one more each frame. */
export interface StepwiseDrawing {
  readonly drawn: number;
}

/** The parts of a view to draw, for a component being set up. */
export function stepwiseDrawing(parts: number, memory: DrawingMemory): StepwiseDrawing {
  let drawn = $state(memory.drawnBefore ? parts : 1);
  memory.drawnBefore = true;
  $effect(() => {
    if (drawn >= parts) return;
    const frame = requestAnimationFrame(() => (drawn += 1));
    return () => cancelAnimationFrame(frame);
  });
  return {
    get drawn() {
      return drawn;
    },
  };
}
