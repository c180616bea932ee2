// Text that came from the other copy goes into log lines and messages only through here: control
// and direction-changing characters are written as escapes (so a peer cannot forge log lines or
// reorder what is shown), and the text is cut to a bounded length.

const UNSAFE = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069\ufeff]/g;

export const LOG_TEXT_LIMIT = 200;

export function logText(text: string, limit = LOG_TEXT_LIMIT): string {
  let cut = text;
  if (text.length > limit) {
    // Never leave half of a surrogate pair at the cut.
    const end = /[\ud800-\udbff]/.test(text.charAt(limit - 1)) ? limit - 1 : limit;
    cut = `${text.slice(0, end)}…`;
  }
  return cut.replace(UNSAFE, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}
