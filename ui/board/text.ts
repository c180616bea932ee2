// Breaking a long text into lines for SVG, which does not wrap text by itself.

/** Splits the text at blanks into lines of at most `width` characters (a longer word stands alone). */
export function wrapLines(text: string, width: number): string[] {
  const most = Math.max(1, Math.floor(width));
  const lines: string[] = [];
  let line = '';
  for (const word of text.split(/\s+/).filter(Boolean)) {
    if (line && line.length + 1 + word.length > most) {
      lines.push(line);
      line = word;
    } else {
      line = line ? `${line} ${word}` : word;
    }
  }
  if (line) lines.push(line);
  return lines;
}

/**
 * The font size, in picture units, of a board text: its drawn size, or more where the picture is
 * shown so small that the text would come out under `leastPx` screen pixels, but never more than
 * `most`, what its place on the board holds. Before the picture is measured (`pxPerUnit` 0) it
 * is the drawn size.
 */
export function readableFontSize(base: number, most: number, leastPx: number, pxPerUnit: number): number {
  if (!(pxPerUnit > 0) || !(leastPx > 0)) return base;
  return Math.min(most, Math.max(base, leastPx / pxPerUnit));
}
