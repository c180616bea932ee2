// The frame's plain parts: the top bar's buttons.

import { Screen } from './routes';
import type { SettingsCategory } from './settingsCategories';

export type TopBarAction = { screen: Screen } | { review: true } | { settings: true };

export interface TopBarButton {
  label: string;
  title?: string;
  activeOn: readonly Screen[];
  action: TopBarAction;
}

export const TOP_BAR_BUTTONS: readonly TopBarButton[] = [
  // The home screen holds the new-game form, so Play leads there.
  { label: 'Play', title: 'Play', activeOn: [Screen.Home, Screen.Play], action: { screen: Screen.Home } },
  { label: 'Set up', title: 'Set up a position', activeOn: [Screen.Setup], action: { screen: Screen.Setup } },
  { label: 'Review', activeOn: [Screen.Review], action: { review: true } },
  { label: 'Transcribe', title: 'Transcribe', activeOn: [Screen.Transcribe], action: { screen: Screen.Transcribe } },
  { label: 'Settings', activeOn: [Screen.Settings], action: { settings: true } },
];

/** Settings from the top bar: a phone has no engines to manage, so it opens on the board. */
export function topBarSettingsCategory(mobileHost: boolean): SettingsCategory {
  return mobileHost ? 'board' : 'engines';
}
