// The peer link as the interface sees it: four core commands and three events. The core only
// moves lines; everything they mean lives in this folder.

import { listen } from '../host/bridge';
import type { HostOffer } from '../host/commands';
import { uiLogger } from '../host/logger';
import { callCommand, isHostShell } from '../host/transport';

export interface PeerConnected {
  address: string;
  hosting: boolean;
}

/** Handlers of `peer:connected`, `peer:message` and `peer:disconnected`, given their raw payloads. */
export interface PeerLinkEvents {
  connected(payload: unknown): void;
  message(payload: unknown): void;
  disconnected(payload: unknown): void;
}

export interface PeerLink {
  /** Sends one of the peer commands and answers its reply unread; the session reads it through the command table. */
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Starts hearing the three events; returns the function that stops. */
  listen(events: PeerLinkEvents): () => void;
}

/** The desktop core's link; outside the host nothing is heard. */
export const hostPeerLink: PeerLink = {
  call: (command, args) => callCommand(command, args),
  listen(events) {
    if (!isHostShell()) {
      uiLogger.info('peer play is a host feature; not available in the browser preview');
      return () => {};
    }
    const stops = [
      listen('peer:connected', events.connected),
      listen('peer:message', events.message),
      listen('peer:disconnected', events.disconnected),
    ];
    return () => stops.forEach((stop) => stop());
  },
};

function field(payload: unknown, key: string): unknown {
  return typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>)[key] : undefined;
}

/** The text under `key` of an event payload, or null when the payload is not shaped so. */
export function payloadText(payload: unknown, key: string): string | null {
  const value = field(payload, key);
  return typeof value === 'string' ? value : null;
}

export function readConnected(payload: unknown): PeerConnected {
  return { address: payloadText(payload, 'address') ?? 'an unknown address', hosting: field(payload, 'hosting') === true };
}
