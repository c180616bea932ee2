// The stored matches as the landing watches them: read on start, read again 200 ms after the
// library says a match was saved or deleted. The Review screen's list store does the same for
// its library; the two can be one when both screens are in.

import { type MatchListRow, listMatches, onMatchArchiveChange } from '../library/matchArchive';
import { failureText } from '../shell/format';
import { uiLogger } from '../shell/transport';

export const REREAD_MS = 200;

export class TranscriptionListStore {
  rows = $state.raw<MatchListRow[]>([]);
  error = $state<string | null>(null);
  loaded = $state(false);
  private timer: ReturnType<typeof setTimeout> | undefined;
  private reads = 0;

  constructor(private readonly read: () => Promise<MatchListRow[]> = listMatches) {}

  /** Starts watching; answers the function that stops. */
  watch(): () => void {
    void this.refresh();
    const stop = onMatchArchiveChange(() => {
      clearTimeout(this.timer);
      this.timer = setTimeout(() => void this.refresh(), REREAD_MS);
    });
    return () => {
      stop();
      clearTimeout(this.timer);
    };
  }

  async refresh(): Promise<void> {
    const read = ++this.reads;
    try {
      const rows = await this.read();
      if (read !== this.reads) return;
      this.rows = rows;
      this.error = null;
    } catch (error) {
      if (read !== this.reads) return;
      this.error = failureText(error);
      uiLogger.error('reading the match list failed', error);
    } finally {
      if (read === this.reads) this.loaded = true;
    }
  }
}
