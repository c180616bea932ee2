// The board's colours and die-face style: built-in defaults that a given theme overrides
// field by field.

export const DiceStyle = { Numbers: 'Numbers', Pips: 'Pips' } as const;
export type DiceStyle = (typeof DiceStyle)[keyof typeof DiceStyle];

export interface BoardTheme {
  wallColor: string;
  boardColor: string;
  pointLightColor: string;
  pointDarkColor: string;
  trayBackgroundColor: string;
  playerInfoBackgroundColor: string;
  numberTextColor: string;
  playerInfoTextColor: string;
  fontFamily: string;
  numberFontFamily: string;
  topCheckerPrimary: string;
  topCheckerSecondary: string;
  bottomCheckerPrimary: string;
  bottomCheckerSecondary: string;
  checkerOverlayTextColor: string;
  diceTopColor: string;
  diceBottomColor: string;
  diceStyle: DiceStyle;
  cubeBackgroundColor: string;
  cubeTextColor: string;
  offeredCubeBackgroundColor: string;
  offeredCubeTextColor: string;
}

const FONT = "'Segoe UI', system-ui, sans-serif";

/**
 * A theme's font list as the board's texts set it: the desktop's interface font, which the
 * window names (`--kr-desktop-font`), where the list says `system-ui`, since the web view makes
 * `system-ui` anew for each size and weight at about twice the cost of a font named outright.
 * Outside the window the variable is unset and `system-ui` stands.
 */
export function boardFontFamily(family: string): string {
  return family
    .split(',')
    .map((name) => (name.trim() === 'system-ui' ? 'var(--kr-desktop-font, system-ui)' : name.trim()))
    .join(', ');
}

export const DEFAULT_BOARD_THEME: Readonly<BoardTheme> = Object.freeze({
  wallColor: '#1a1d24',
  boardColor: '#252930',
  pointLightColor: '#3a404a',
  pointDarkColor: '#2e333b',
  trayBackgroundColor: '#1e2128',
  playerInfoBackgroundColor: '#171a21',
  numberTextColor: '#6b7280',
  playerInfoTextColor: '#e0e4ea',
  fontFamily: FONT,
  numberFontFamily: FONT,
  topCheckerPrimary: '#d0d5de',
  topCheckerSecondary: '#6b7586',
  bottomCheckerPrimary: '#ffb866',
  bottomCheckerSecondary: '#e07820',
  checkerOverlayTextColor: '#ffffff',
  diceTopColor: '#8a95a8',
  diceBottomColor: '#ff8a3c',
  diceStyle: DiceStyle.Numbers,
  cubeBackgroundColor: '#2b313b',
  cubeTextColor: '#f4f6fa',
  offeredCubeBackgroundColor: '#ff8a3c',
  offeredCubeTextColor: '#0f1014',
});

/** The defaults overlaid with the fields the given theme sets (absent fields keep the default). */
export function resolveBoardTheme(theme?: Partial<BoardTheme> | null): BoardTheme {
  const resolved: BoardTheme = { ...DEFAULT_BOARD_THEME };
  if (!theme) return resolved;
  for (const key of Object.keys(DEFAULT_BOARD_THEME) as (keyof BoardTheme)[]) {
    const value = theme[key];
    if (value !== undefined && value !== null) (resolved as unknown as Record<string, unknown>)[key] = value;
  }
  return resolved;
}
