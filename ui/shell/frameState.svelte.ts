// The frame's state: the screen shown, the engine list every screen receives, what the Play and
// Review screens are asked to open, who is signed in, and the once-per-run "No engine installed" dialog.

import { readAccountState } from '../account/account';
import type { AccountIdentity, EngineInfo } from '../host/commands';
import { listEngines } from '../analysis/engine/engines';
import type { PlayIntent } from '../play/intent';
import { Screen, screenFromPath } from './routes';
import type { SettingsCategory } from './settingsCategories';
import { failureText } from '../host/format';
import { isHostShell } from '../host/transport';
import { uiLogger } from '../host/logger';

export class AppFrameState {
  screen = $state<Screen>(screenFromPath() ?? Screen.Home);
  readonly hostShell = isHostShell();
  mobileHost = $state(false);
  /** Who is signed in, as the top bar's chip shows it. */
  account = $state.raw<AccountIdentity | null>(null);
  engines = $state.raw<EngineInfo[]>([]);
  enginesError = $state<string | null>(null);
  playIntent = $state.raw<PlayIntent | null>(null);
  reviewMatchId = $state<string | null>(null);
  reviewGeneration = $state(0);
  settingsCategory = $state<SettingsCategory>('engines');
  noEngineDialogOpen = $state(false);
  /** The stored matches the home screen lists, or the error of the last read. */
  /** A save that failed as the Play screen closed, until the user has seen it. */
  closeSaveError = $state<string | null>(null);
  private noEngineDialogShown = false;

  constructor(
    private readonly readEngines: () => Promise<EngineInfo[]> = listEngines,
    private readonly readAccount: () => Promise<AccountIdentity | null> = readAccountState,
  ) {}

  /** The chip's first read, inside the desktop host only; without it the chip offers sign-in. */
  async refreshAccount(): Promise<void> {
    if (!this.hostShell) return;
    try {
      this.account = await this.readAccount();
    } catch (error) {
      uiLogger.error('cannot read the account state', error);
    }
  }

  openPlay(intent: PlayIntent): void {
    this.playIntent = intent;
    this.screen = Screen.Play;
  }

  openReview(matchId: string | null = null): void {
    this.reviewMatchId = matchId;
    this.screen = Screen.Review;
    this.reviewGeneration += 1;
  }

  openSettings(category: SettingsCategory): void {
    this.settingsCategory = category;
    this.screen = Screen.Settings;
  }

  async refreshEngines(): Promise<void> {
    try {
      this.engines = await this.readEngines();
    } catch (error) {
      this.enginesError = `cannot list engines: ${failureText(error)}`;
      uiLogger.error('cannot list engines', error);
      return;
    }
    this.enginesError = null;
    // Only a read that found no engine opens the dialog, and only once in a run.
    if (this.engines.length === 0 && !this.noEngineDialogShown) {
      this.noEngineDialogShown = true;
      this.noEngineDialogOpen = true;
    }
  }
}
