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
