// The interface's peer modules bundled for a window, where a test drives a `PeerSession` of its
// own through the page's bridge and events: the other copy of a match, played by the test.

import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { build } from 'vite';
import { inPage, waitFor, type Session } from './harness';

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

/** The loopback address that the offering window's friend dialog reads out. */
export function loopbackOffered(session: Session): Promise<string> {
  return waitFor('the addresses to read out', async () => {
    const texts = await Promise.all((await session.driver.findElements(By.css('li.address'))).map((item) => item.getText()));
    return texts.find((text) => text.startsWith('127.0.0.1:'));
  });
}

/**
 * Starts joining the address from the page with a `PeerSession` of the test's own, kept as
 * `window.peer`: its ends are pushed to `window.peerEnded`, and `window.joining` is the join.
 */
export async function joinFromPage(session: Session, name: string, address: string): Promise<void> {
  await inPage(
    session,
    'the join from the page to start',
    `window.peerEnded = [];
     window.peer = new KrPeer.PeerSession(args[0], { onEnded: (r) => window.peerEnded.push(r), onRefused: () => {} }, { link: KrPeer.hostPeerLink });
     window.joining = window.peer.join(args[1]);
     window.joining.catch(() => {});`,
    [name, address],
  );
}
