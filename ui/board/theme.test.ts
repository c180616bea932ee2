import { describe, expect, test } from 'vitest';
import { boardFontFamily } from './theme';

describe("the board's font list", () => {
  test.each([
    ["'Segoe UI', system-ui, sans-serif", "'Segoe UI', var(--kr-desktop-font, system-ui), sans-serif"],
    ['Georgia,serif', 'Georgia, serif'],
    ["'system-ui fake', serif", "'system-ui fake', serif"],
  ])('%s is set as %s', (family, set) => expect(boardFontFamily(family)).toBe(set));
});
