// The About section's two reads, owned by the Settings screen so that they start when it opens
// (whichever category shows first) and their answers survive switching categories.

import { checkAppUpdate, readBuildInfo } from './about';
import type { AppUpdate, BuildInfo } from '../host/commands';
import { failureText } from '../host/format';
import { isHostShell } from '../host/transport';
import { uiLogger } from '../host/logger';

export class AboutReads {
  buildInfo = $state<BuildInfo | null>(null);
  update = $state<AppUpdate | null>(null);
  updateError = $state<string | null>(null);
  checking = $state(false);

  constructor(
    private readonly readBuild: () => Promise<BuildInfo> = readBuildInfo,
    private readonly readUpdate: () => Promise<AppUpdate> = checkAppUpdate,
  ) {}

  /** Both reads, inside the desktop host only; the browser preview has no core to ask. */
  start(): void {
    if (!isHostShell()) return;
    this.readBuild()
      .then((info) => (this.buildInfo = info))
      .catch((error: unknown) => uiLogger.error('cannot read the build info', error));
    void this.check();
  }

  async check(): Promise<void> {
    this.checking = true;
    this.updateError = null;
    try {
      this.update = await this.readUpdate();
    } catch (error) {
      uiLogger.error('cannot check for a newer build', error);
      this.updateError = failureText(error);
    } finally {
      this.checking = false;
    }
  }
}
