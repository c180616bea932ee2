// The arithmetic of a long list that draws only the rows in view: which rows to draw for a
// scroll offset, where to scroll so that a row shows whole, and where a key moves the choice.
// Rows are of one height, so none of it needs the rows themselves.

/** Rows drawn beyond each edge of the view, so that a short scroll shows no blank. */
export const OVERSCAN_ROWS = 4;

/** The rows to draw, `first` up to but not including `end`. */
export interface RowWindow {
  first: number;
  end: number;
}

export function rowWindow(scrollTop: number, viewHeight: number, rowHeight: number, count: number, overscan: number = OVERSCAN_ROWS): RowWindow {
  if (count <= 0 || rowHeight <= 0) return { first: 0, end: 0 };
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const end = Math.min(count, Math.ceil((scrollTop + Math.max(viewHeight, rowHeight)) / rowHeight) + overscan);
  return { first: Math.min(first, end), end };
}

/** The scroll offset that shows row `index` whole, moving as little as it can. */
export function scrollToShow(index: number, scrollTop: number, viewHeight: number, rowHeight: number): number {
  const top = index * rowHeight;
  const bottom = top + rowHeight;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewHeight) return Math.max(0, bottom - viewHeight);
  return scrollTop;
}

/** The row a key moves the choice to, or null when the key does not move it. */
export function rowForKey(key: string, selected: number, count: number, pageRows: number): number | null {
  if (count <= 0) return null;
  const page = Math.max(1, pageRows - 1);
  const target = (() => {
    switch (key) {
      case 'ArrowDown':
        return selected + 1;
      case 'ArrowUp':
        return selected - 1;
      case 'PageDown':
        return selected + page;
      case 'PageUp':
        return selected - page;
      case 'Home':
        return 0;
      case 'End':
        return count - 1;
      default:
        return null;
    }
  })();
  return target === null ? null : Math.min(count - 1, Math.max(0, target));
}
