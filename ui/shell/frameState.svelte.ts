// The frame's state: the screen shown, the engine list every screen receives, what the Play and
// Review screens are asked to open, and the once-per-run "No engine installed" dialog.

import { listEngines, type EngineInfo } from '../analysis/engines';
import type { PlayIntent } from './frame';
import { Screen, screenFromPath } from './routes';
import type { SettingsCategory } from './settingsCategories';
import { failureText } from './format';
import { uiLogger } from './transport';

export class AppFrameState {
  screen = $state<Screen>(screenFromPath() ?? Screen.Home);
  mobileHost = $state(false);
  engines = $state.raw<EngineInfo[]>([]);
  enginesError = $state<string | null>(null);
  playIntent = $state.raw<PlayIntent | null>(null);
  reviewMatchId = $state<string | null>(null);
  reviewGeneration = $state(0);
  settingsCategory = $state<SettingsCategory>('engines');
  noEngineDialogOpen = $state(false);
  private noEngineDialogShown = false;

  constructor(private readonly readEngines: () => Promise<EngineInfo[]> = listEngines) {}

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
