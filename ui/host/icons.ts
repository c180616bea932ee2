// Small symbols drawn as vector paths rather than font glyphs: several of the usual glyphs
// (the copy squares, the skip-to-end triangles) are missing from common desktop fonts and
// would show as empty boxes. Each is drawn on a 16 × 16 grid in the text colour.

export interface IconShape {
  /** Filled shapes, or outlines of a 1.5-unit pen. */
  paint: 'fill' | 'stroke';
  paths: readonly string[];
}

export const ICONS = {
  /** Two overlapping squares: copy to the clipboard. */
  copy: {
    paint: 'stroke',
    paths: ['M6 1.75h7A1.25 1.25 0 0 1 14.25 3v7A1.25 1.25 0 0 1 13 11.25H6A1.25 1.25 0 0 1 4.75 10V3A1.25 1.25 0 0 1 6 1.75Z', 'M11.25 11.25V13A1.25 1.25 0 0 1 10 14.25H3A1.25 1.25 0 0 1 1.75 13V6A1.25 1.25 0 0 1 3 4.75h1.75'],
  },
  check: { paint: 'stroke', paths: ['M2.75 8.5l3.5 3.5 7-7.5'] },
  first: { paint: 'fill', paths: ['M2.5 3h2v10h-2Z', 'M13.5 3v10L5.5 8Z'] },
  previous: { paint: 'fill', paths: ['M12 3v10L4 8Z'] },
  next: { paint: 'fill', paths: ['M4 3v10l8-5Z'] },
  /** A triangle towards an exclamation mark: to the nearest error that way, past clean turns. */
  previousError: { paint: 'fill', paths: ['M1.5 3h2.25v6.5H1.5Z', 'M1.5 11h2.25v2.25H1.5Z', 'M14.5 3v10L6 8Z'] },
  nextError: { paint: 'fill', paths: ['M12.25 3h2.25v6.5h-2.25Z', 'M12.25 11h2.25v2.25h-2.25Z', 'M1.5 3v10L10 8Z'] },
  last: { paint: 'fill', paths: ['M11.5 3h2v10h-2Z', 'M2.5 3v10l8-5Z'] },
} as const satisfies Record<string, IconShape>;

export type IconName = keyof typeof ICONS;
