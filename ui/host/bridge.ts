/**
 * The page side of the window shell's bridge.
 *
 * The native shell installs one internal object, `window.__KR_HOST__`, before any page
 * script runs. Page code never touches it directly: commands go through the command table's
 * `runCommand` (commands/, over transport.ts), events through `listen`, dialogs and the URL
 * opener through the helpers below. Test scripts driving the real window use the same object.
 *
 *   invoke(command, args)  -> Promise<reply>      (rejects with the core's message text; the
 *                                                 args may come written as JSON text, whole,
 *                                                 as the pieces it was written in, or as the
 *                                                 pieces of a text still being written)
 *   shell(op, args)        -> Promise<reply>      (dialogs, URL opener)
 *   log(level, text)       -> Promise<void>       (forwards a warning or error to the core log)
 *   listen(event, handler) -> () => void          (unsubscribe)
 */
export interface HostBridge {
  invoke(command: string, args: Record<string, unknown> | string | readonly string[] | AsyncIterable<readonly string[]>): Promise<unknown>;
  shell(op: string, args: Record<string, unknown>): Promise<unknown>;
  log(level: 'warn' | 'error', text: string): Promise<void>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __KR_HOST__?: HostBridge;
  }
}

export function hostBridge(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__KR_HOST__;
}

function requireBridge(): HostBridge {
  const bridge = hostBridge();
  if (!bridge) throw new Error('the desktop host is not available');
  return bridge;
}

/** Listens to one event broadcast by the core; returns the function that stops listening. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  return requireBridge().listen(event, (payload) => handler(payload as T));
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** Native file-open dialog; resolves with the chosen path or null when cancelled. */
export async function openFileDialog(options: { title?: string; filters?: FileFilter[] } = {}): Promise<string | null> {
  return (await requireBridge().shell('dialog_open', { ...options })) as string | null;
}

/** Native file-save dialog; resolves with the chosen path or null when cancelled. */
export async function saveFileDialog(
  options: { title?: string; defaultName?: string; filters?: FileFilter[] } = {},
): Promise<string | null> {
  return (await requireBridge().shell('dialog_save', { ...options })) as string | null;
}

/** Native choose-folder dialog; resolves with the chosen folder or null when cancelled. */
export async function chooseFolderDialog(options: { title?: string; folder?: string } = {}): Promise<string | null> {
  return (await requireBridge().shell('dialog_folder', { ...options })) as string | null;
}

/** Opens a secure web address in the system browser; other addresses are refused by the core. */
export async function openUrl(url: string): Promise<void> {
  await requireBridge().shell('open_url', { url });
}
