// The interface's one logger: the console always, and inside the host the core's log files for
// warnings and errors, through a sink installed at start-up.

import { hostBridge } from './bridge';

export interface LogSink {
  warn(text: string): Promise<void>;
  error(text: string): Promise<void>;
}

const PREFIX = '[kr]';

/** One log item as text: errors give their name, message and stack, texts themselves, the rest JSON. */
export function logItemText(item: unknown): string {
  if (item === undefined) return '';
  if (item instanceof Error) return errorText(item);
  if (typeof item === 'string') return item;
  try {
    const json = JSON.stringify(item);
    return json === undefined ? String(item) : json;
  } catch {
    return String(item);
  }
}

function errorText(error: Error): string {
  const said = `${error.name}: ${error.message}`;
  // Some engines' stacks begin with the name and message, others (the window's) are the frames alone.
  if (error.stack === undefined || error.stack === '') return said;
  return error.stack.startsWith(said) ? error.stack : `${said}\n${error.stack}`;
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
