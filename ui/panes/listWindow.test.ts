import { describe, expect, it } from 'vitest';
import { rowForKey, rowWindow, scrollToShow } from './listWindow';

describe('a list that draws only the rows in view', () => {
  it.each([
    // scrollTop, view, row, count → rows drawn (4 beyond each edge)
    [0, 100, 20, 2_400, { first: 0, end: 9 }],
    [1_000, 100, 20, 2_400, { first: 46, end: 59 }],
    [47_900, 100, 20, 2_400, { first: 2_391, end: 2_400 }],
    // A list shorter than its view, an empty list, a row not yet measured.
    [0, 100, 20, 3, { first: 0, end: 3 }],
    [0, 100, 20, 0, { first: 0, end: 0 }],
    [0, 100, 0, 2_400, { first: 0, end: 0 }],
    // A view scrolled past its end (a list that just got shorter) draws nothing out of range.
    [5_000, 100, 20, 10, { first: 10, end: 10 }],
  ])('at %d in a view of %d with rows of %d among %d draws %o', (scrollTop, view, row, count, expected) => {
    expect(rowWindow(scrollTop, view, row, count)).toEqual(expected);
  });

  it.each([
    // index, scrollTop → the offset that shows the row whole, moving least
    [10, 0, 120],
    [10, 150, 150],
    [10, 300, 200],
    [0, 300, 0],
  ])('row %d seen from %d scrolls to %d', (index, scrollTop, expected) => {
    expect(scrollToShow(index, scrollTop, 100, 20)).toBe(expected);
  });

  it.each([
    ['ArrowDown', 5, 6],
    ['ArrowUp', 0, 0],
    ['ArrowDown', 9, 9],
    ['PageDown', 5, 9],
    ['PageUp', 5, 1],
    ['Home', 5, 0],
    ['End', 5, 9],
    ['Enter', 5, null],
  ])('%s from row %d of 10 goes to %s', (key, selected, expected) => {
    expect(rowForKey(key, selected, 10, 5)).toBe(expected);
  });
});
