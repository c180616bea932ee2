// Which kind of host the page runs in, asked of the core once.

import { runCommand } from './commands/command';
import { diagnosticsCommands } from './commands/diagnostics';
import { uiLogger } from './logger';
import { hostTransport, isHostShell } from './transport';

let platformProbe: Promise<string> | null = null;

/**
 * The kind of host: `browser` outside the desktop host, inside it the core's answer ("linux"
 * from this core; any other text names another kind of host, such as `android` or `ios`).
 */
export function hostPlatform(): Promise<string> {
  if (platformProbe) return platformProbe;
  platformProbe = (async (): Promise<string> => {
    if (!isHostShell()) return 'browser';
    try {
      return await runCommand(diagnosticsCommands.hostPlatform, {}, (name, args = {}) => hostTransport.call(name, args));
    } catch (error) {
      uiLogger.error('host_platform failed; assuming a desktop host', error);
      return 'windows';
    }
  })();
  return platformProbe;
}

export async function isMobileHost(): Promise<boolean> {
  const platform = await hostPlatform();
  return platform === 'android' || platform === 'ios';
}
