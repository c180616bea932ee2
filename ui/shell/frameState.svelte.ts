// The frame's state: the screen shown, the engine list every screen receives, what the Play and
// Review screens are asked to open, and the once-per-run "No engine installed" dialog.

import { listEngines, type EngineInfo } from '../analysis/engines';
import { listMatches, onMatchArchiveChange, type MatchListRow } from '../library/matchArchive';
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
  /** The stored matches the home screen lists, or the error of the last read. */
  matchList = $state.raw<{ matches: MatchListRow[]; error: string | null }>({ matches: [], error: null });
  /** A save that failed as the Play screen closed, until the user has seen it. */
  closeSaveError = $state<string | null>(null);
  private noEngineDialogShown = false;

  constructor(
    private readonly readEngines: () => Promise<EngineInfo[]> = listEngines,
    private readonly readMatches: () => Promise<MatchListRow[]> = listMatches,
  ) {}

  async refreshMatches(): Promise<void> {
    try {
      this.matchList = { matches: await this.readMatches(), error: null };
    } catch (error) {
      this.matchList = { matches: this.matchList.matches, error: `cannot list matches: ${failureText(error)}` };
      uiLogger.error('cannot list matches', error);
    }
  }

  /** Reads the list again after every save or removal while the home screen shows it; answers the function that stops. */
  followMatchList(): () => void {
    return onMatchArchiveChange(() => {
      if (this.screen === Screen.Home) void this.refreshMatches();
    });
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
