import { hostBridge } from './bridge';

export type HostPlatform = 'windows' | 'macos' | 'linux' | 'android' | 'ios' | 'browser';

export interface Transport {
  call(name: string, args: Record<string, unknown>): Promise<unknown>;
}

export interface LogSink {
  warn(text: string): Promise<void>;
  error(text: string): Promise<void>;
}

const PREFIX = '[kr]';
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
};

export function browserPreviewTransport(base: string, fetchFn: typeof fetch = fetch): Transport {
  return {
    async call(name, args) {
      const response = await fetchFn(`${base}/${name}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(args),
      });
      if (!response.ok) throw `engine transport ${name}: HTTP ${response.status}`;
      const body = (await response.json()) as { result?: unknown; error?: unknown };
      if (body.error !== undefined && body.error !== null && body.error !== '') throw body.error;
      return body.result;
    },
  };
}

const transport: Transport = isHostShell() ? hostTransport : browserPreviewTransport(PREVIEW_BASE);

export function callCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport.call(name, args) as Promise<T>;
}

/** One log item as text: errors give their stack (or name and message), texts themselves, the rest JSON. */
export function logItemText(item: unknown): string {
  if (item === undefined) return '';
  if (item instanceof Error) return item.stack ?? `${item.name}: ${item.message}`;
  if (typeof item === 'string') return item;
  try {
    const json = JSON.stringify(item);
    return json === undefined ? String(item) : json;
  } catch {
    return String(item);
  }
}

export function joinLogItems(items: readonly unknown[]): string {
  return items
    .map(logItemText)
    .filter((text) => text !== '')
    .join(' ');
}

let sink: LogSink | null = null;

export function setHostLogSink(next: LogSink | null): void {
  sink = next;
}

function forward(level: 'warn' | 'error', items: readonly unknown[]): void {
  const current = sink;
  if (!current) return;
  try {
    current[level](joinLogItems(items)).catch((reason: unknown) => {
      console.error(PREFIX, 'could not write to the log file — it is incomplete', reason);
    });
  } catch (error) {
    console.debug(PREFIX, 'host logging unavailable', error);
  }
}

export const uiLogger = {
  debug(...items: unknown[]): void {
    console.debug(PREFIX, ...items);
  },
  info(...items: unknown[]): void {
    console.info(PREFIX, ...items);
  },
  warn(...items: unknown[]): void {
    console.warn(PREFIX, ...items);
    forward('warn', items);
  },
  error(message: unknown, detail?: unknown, ...more: unknown[]): void {
    console.error(PREFIX, message, detail ?? '', ...more);
    forward('error', [message, detail, ...more]);
  },
};

/** The host's log forwarding as a sink; installed at mount inside the host only. */
export function hostLogSink(): LogSink | null {
  const bridge = hostBridge();
  if (!bridge) return null;
  return {
    warn: (text) => bridge.log('warn', text),
    error: (text) => bridge.log('error', text),
  };
}

let platformProbe: Promise<HostPlatform> | null = null;

export function hostPlatform(): Promise<HostPlatform> {
  if (platformProbe) return platformProbe;
  platformProbe = (async (): Promise<HostPlatform> => {
    if (!isHostShell()) return 'browser';
    try {
      return (await hostTransport.call('host_platform', {})) as HostPlatform;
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
