// The categories of the Settings screen, in rail order.

export const SettingsCategory = {
  Engines: 'engines',
  Board: 'board',
  Controls: 'controls',
  Sound: 'sound',
  Account: 'account',
  About: 'about',
} as const;
export type SettingsCategory = (typeof SettingsCategory)[keyof typeof SettingsCategory];

export interface CategoryEntry {
  id: SettingsCategory;
  label: string;
  hint: string;
}

export const SETTINGS_CATEGORIES: readonly CategoryEntry[] = [
  { id: 'engines', label: 'Engines', hint: 'Download and manage the programs that play and analyse' },
  { id: 'board', label: 'Appearance', hint: 'Text size, and how the board and dice are drawn' },
  { id: 'controls', label: 'Controls', hint: 'Keyboard shortcuts and what each mouse gesture does' },
  { id: 'sound', label: 'Sound', hint: 'Whether the board makes any noise' },
  { id: 'account', label: 'Account', hint: 'Sign in to sync matches and use cloud analysis' },
  { id: 'about', label: 'About', hint: 'Version and build' },
];

/** The rail: a phone or tablet has no engines of its own to manage. */
export function shownCategories(mobileHost: boolean): readonly CategoryEntry[] {
  return mobileHost ? SETTINGS_CATEGORIES.filter((entry) => entry.id !== 'engines') : SETTINGS_CATEGORIES;
}

/** The category a Settings screen opens on: the one asked for, else the rail's first. */
export function openingCategory(initial: SettingsCategory | undefined, mobileHost: boolean): SettingsCategory {
  return initial ?? shownCategories(mobileHost)[0]!.id;
}
