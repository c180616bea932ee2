// The one road from the page to the core's commands: the host's command call inside the desktop
// host, the development endpoint in an ordinary browser. Replies come back unread; the command
// table (commands/) reads them.

import { hostBridge } from './bridge';
import { type JsonText, allPieces } from './slices';

/** Sends one command by name and answers its reply as the core gave it, unread. */
export type CoreCall = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Sends one command whose arguments are written as JSON text, in its pieces, or still being written. */
export type CoreTextCall = (name: string, argsJson: JsonText) => Promise<unknown>;

export interface Transport {
  call(name: string, args: Record<string, unknown>): Promise<unknown>;
  /** The same with the arguments written as text: a large document, written in slices between frames. */
  callWithText(name: string, argsJson: JsonText): Promise<unknown>;
}

const PREVIEW_BASE = 'http://127.0.0.1:8787';

export function isHostShell(): boolean {
  return typeof window !== 'undefined' && window.__KR_HOST__ !== undefined;
}

export const hostTransport: Transport = {
  call(name, args) {
    const bridge = hostBridge();
    if (!bridge) return Promise.reject(new Error('the desktop host is not available'));
    return bridge.invoke(name, args);
  },
  callWithText(name, argsJson) {
    const bridge = hostBridge();
    if (!bridge) return Promise.reject(new Error('the desktop host is not available'));
    return bridge.invoke(name, argsJson);
  },
};

export function browserPreviewTransport(base: string, fetchFn: typeof fetch = fetch): Transport {
  const preview: Transport = {
    call: (name, args) => preview.callWithText(name, [JSON.stringify(args)]),
    async callWithText(name, argsJson) {
      const response = await fetchFn(`${base}/${name}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: (await allPieces(argsJson)).join(''),
      });
      if (!response.ok) throw `engine transport ${name}: HTTP ${response.status}`;
      const body: unknown = await response.json();
      const members: Record<string, unknown> = typeof body === 'object' && body !== null ? Object.fromEntries(Object.entries(body)) : {};
      if (members.error !== undefined && members.error !== null && members.error !== '') throw members.error;
      return members.result;
    },
  };
  return preview;
}

const transport: Transport = isHostShell() ? hostTransport : browserPreviewTransport(PREVIEW_BASE);

/** The transport chosen when this module loaded; the command table's runner is its one user. */
export const callCommand: CoreCall = (name, args = {}) => transport.call(name, args);
export const callCommandWithText: CoreTextCall = (name, argsJson) => transport.callWithText(name, argsJson);
