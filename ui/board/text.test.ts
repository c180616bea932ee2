import { describe, expect, test } from 'vitest';
import { readableFontSize } from './text';

describe('a board text readable on screen', () => {
  test.each([
    // base, most, least px, px per unit, size
    [12, 20, 13.6, 1.2, 12], // a large board draws it at its own size
    [12, 20, 13.6, 0.8, 17], // a smaller one grows it to the least size on screen
    [12, 20, 20.4, 0.6, 20], // never past what its place holds
    [12, 20, 13.6, 0, 12], // not measured yet
    [12, 20, Number.NaN, 0.8, 12],
  ])('%s units, at most %s, at least %s px at %s px a unit: %s', (base, most, least, scale, size) => {
    expect(readableFontSize(base, most, least, scale)).toBeCloseTo(size, 5);
  });
});
