// The peer link as the interface sees it: four core commands and three events. The core only
// moves lines; everything they mean lives in this folder.

import { listen } from '../host/bridge';
import { callCommand, isHostShell, uiLogger } from '../host/transport';

export type PeerCommand = 'peer_host' | 'peer_join' | 'peer_send' | 'peer_disconnect';
export interface HostOffer {
  port: number;
  addresses: string[];
}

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
  call(command: PeerCommand, args: Record<string, unknown>): Promise<unknown>;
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

export function readHostOffer(reply: unknown): HostOffer {
  const port = field(reply, 'port');
  const addresses = field(reply, 'addresses');
  if (typeof port !== 'number' || !Array.isArray(addresses) || !addresses.every((a) => typeof a === 'string')) {
    throw new Error('The core answered the offer without a port and addresses.');
  }
  return { port, addresses: [...addresses] };
}

export function readConnected(payload: unknown): PeerConnected {
  return { address: payloadText(payload, 'address') ?? 'an unknown address', hosting: field(payload, 'hosting') === true };
}
