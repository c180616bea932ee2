// The interface's peer modules bundled for a window, where a test drives a `PeerSession` of its
// own through the page's bridge and events: the other copy of a match, played by the test.

import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import type { Session } from './harness';

const PEER_ENTRY = fileURLToPath(new URL('../peer/index.ts', import.meta.url));

/** The peer modules as one script that defines `window.KrPeer`. */
export async function peerBundle(): Promise<string> {
  const output = await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: { entry: PEER_ENTRY, formats: ['iife'], name: 'KrPeer', fileName: 'peer' },
    },
  });
  const results = Array.isArray(output) ? output : [output];
  for (const result of results) {
    if (!('output' in result)) continue;
    const chunk = result.output.find((item) => item.type === 'chunk');
    if (chunk && chunk.type === 'chunk') return chunk.code;
  }
  throw new Error('the peer modules did not bundle');
}

/** Loads the bundle into the window as `window.KrPeer`. */
export async function loadPeerModules(session: Session, script: string): Promise<void> {
  await session.driver.executeScript(`${script}\nwindow.KrPeer = KrPeer;`);
}
