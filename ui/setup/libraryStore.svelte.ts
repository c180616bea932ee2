// The list of saved positions a shown library reads, kept fresh after every save and delete.

import { type CoreCall, failureText, uiLogger } from '../host';
import { listSavedPositions, onLibraryChange } from './positionLibrary';
import type { SavedPosition } from '../host/commands';

export class PositionLibraryStore {
  positions = $state.raw<SavedPosition[]>([]);
  error = $state<string | null>(null);

  constructor(private readonly call?: CoreCall) {}

  async refresh(): Promise<void> {
    try {
      this.positions = await listSavedPositions(this.call);
      this.error = null;
    } catch (error) {
      this.error = failureText(error);
      uiLogger.error('reading the position library failed', error);
    }
  }

  /** Refreshes now and after every change of the library; answers the function that stops. */
  watch(): () => void {
    const stop = onLibraryChange(() => void this.refresh());
    void this.refresh();
    return stop;
  }
}
