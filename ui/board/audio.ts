// The interface's one sound player and its switches; the start-up wiring restores the
// switches from the preferences.

import { SoundPlayer } from './sound';
import { SoundSwitches } from './switches.svelte';

export const soundPlayer = new SoundPlayer();
export const soundSwitches = new SoundSwitches(soundPlayer);
