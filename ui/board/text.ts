// Breaking a long text into lines for SVG, which does not wrap text by itself, and the room the
// board's labels take on screen.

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
 * The least screen size of the point numbers and the player rows: the interface's small text at
 * the normal text size (0.85 of 16 px), or at a larger text size its smallest texts (0.75 of the
 * root size) where that is more. Read from the page's style, with no layout.
 */
export const leastLabelPx = (root: Element = document.documentElement) => Math.max(0.85 * 16, 0.75 * parseFloat(getComputedStyle(root).fontSize));

/** The width of a player row's character, in ems, taken wide (digits are 0.64 em, blanks 0.32). */
const CHAR_EM = 0.55;
/** Two bold digits of a point number (0.7 em each) leave a gap to the next point's. */
const MOST_NUMBER_FONT = 0.62;

/** How much room the labels take, in picture units for a board of checker size `n`. */
export interface LabelRoom {
  numberFont: number;
  infoFont: number;
  /** The rail outside the points, holding the numbers. */
  railH: number;
  /** 0 without player rows. */
  playerRowH: number;
}

/** The longest status, pip count and score a row holds. */
const LONGEST_ROW = { status: 'Raccoons', pips: 'Pips: 167 (+99)', score: 'Score: 24 / 25' };
/** A player row's text's width at `font`, taken wide. */
export const textWidth = (text: string, font: number) => text.length * CHAR_EM * font;

/**
 * Where a player row's texts stand across a board of checker size `n`, in picture units: the name
 * from the left wall, the status centred over the left field, the pips from the right field's
 * second point, the score ending at the right wall. The board's columns depend on `n` alone, so
 * the labels' room is found from these before the geometry that takes it.
 */
export function rowAnchors(n: number): { name: number; status: number; pips: number; scoreEnd: number } {
  return { name: n / 2 + 6, status: 5 * n, pips: 10 * n + 4, scoreEnd: 17 * n - n / 2 - 6 };
}

/**
 * Where a player row's pip count starts at `font`: at its anchor, or as far left of it as the
 * longest score needs beside it.
 */
export function rowPipsX(n: number, font: number): number {
  const { pips, scoreEnd } = rowAnchors(n);
  return Math.min(pips, scoreEnd - textWidth(LONGEST_ROW.score, font) - font / 2 - textWidth(LONGEST_ROW.pips, font));
}

/**
 * The largest font at which a row's texts stand side by side: the status with two points' width
 * for the name before it, half a font's width between it, the pips and the score.
 */
function mostRowFont(n: number): number {
  const { name, status, scoreEnd } = rowAnchors(n);
  const statusHalf = textWidth(LONGEST_ROW.status, 1) / 2;
  const beforeStatus = (status - (name + 2 * n)) / statusHalf;
  const beforePips = (scoreEnd - status) / (statusHalf + 0.5 + textWidth(LONGEST_ROW.pips, 1) + 0.5 + textWidth(LONGEST_ROW.score, 1));
  return Math.min(beforeStatus, beforePips);
}

/**
 * The labels' sizes and the room they take for a board drawn at `pxPerUnit` screen pixels a
 * picture unit: their drawn sizes (0.26 n and 0.29 n) while that comes out at least
 * `leastPx` on screen, else that size, as far as their places hold it: a point
 * number's two digits no wider than its point, a row's texts side by side. The rails and the
 * rows grow as tall as their texts need. Before the board is measured (`pxPerUnit` 0) the
 * drawn sizes.
 */
export function labelRoom(n: number, showPlayerInfo: boolean, pxPerUnit: number, leastPx: number): LabelRoom {
  const least = pxPerUnit > 0 && Number.isFinite(pxPerUnit) && leastPx > 0 ? leastPx / pxPerUnit : 0;
  const numberFont = Math.max(0.26 * n, Math.min(least, MOST_NUMBER_FONT * n));
  const infoFont = Math.max(0.29 * n, Math.min(least, mostRowFont(n)));
  const railH = Math.max(n / 2, numberFont / 0.84);
  return { numberFont, infoFont, railH, playerRowH: showPlayerInfo ? Math.max(0.7 * n, infoFont / 0.6) : 0 };
}
