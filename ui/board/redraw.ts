// Pointer moves arrive far more often than the screen refreshes; the board takes the latest
// one per animation frame and redraws once for it.

export type FrameRequest = (callback: () => void) => unknown;

const nextFrame: FrameRequest = (callback) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => callback()) : setTimeout(callback, 16);

/** Keeps the latest value handed in and gives it to `apply` once at the next frame. */
export function frameCoalescer<T>(apply: (value: T) => void, request: FrameRequest = nextFrame) {
  let pending = false;
  let latest: T;
  return {
    push(value: T): void {
      latest = value;
      if (pending) return;
      pending = true;
      request(() => {
        if (!pending) return;
        pending = false;
        apply(latest);
      });
    },
    /** Applies a waiting value at once (before a release reads the drag). */
    flush(): void {
      if (!pending) return;
      pending = false;
      apply(latest);
    },
  };
}
