// The peer link's commands. The core only moves lines; what they mean lives in the peer folder.

import { type CoreCommand, type NoArgs, command } from './command';
import { type ReadValue, aPort, aText, listOf, noReply, recordOf } from './reply';

const hostOffer = recordOf({ port: aPort, addresses: listOf(aText) });

export type HostOffer = ReadValue<typeof hostOffer>;

export const peerCommands = {
  /** A null port lets the system choose one; the offer names the one it chose. */
  peerHost: command<{ port: number | null }, HostOffer>('peer_host', hostOffer),
  peerJoin: command<{ address: string }, null>('peer_join', noReply),
  peerSend: command<{ line: string }, null>('peer_send', noReply),
  peerDisconnect: command<NoArgs, null>('peer_disconnect', noReply),
} satisfies Record<string, CoreCommand<never, unknown>>;
