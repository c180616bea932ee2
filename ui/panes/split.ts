// The share of a split's top pane, kept within its limits.
export function splitFraction(value: number, min: number, max: number): number {
  return Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : min;
}
