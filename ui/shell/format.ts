import { uiLogger } from './transport';

/** Turn action kinds as a turn record stores them. */
export type TurnActionKind = 'normal' | 'double' | 'take' | 'drop' | 'resign';

export function formatCubeErrorLabel(action: TurnActionKind): string {
  switch (action) {
    case 'double':
      return 'Wrong double';
    case 'take':
      return 'Wrong take';
    case 'drop':
      return 'Wrong drop';
    default:
      return 'Missed double';
  }
}

export function formatDicePair(a: number, b: number): string {
  return `${Math.max(a, b)}${Math.min(a, b)}`;
}

export function formatSavedDate(stored: string): string {
  const time = new Date(stored);
  if (Number.isNaN(time.getTime())) {
    uiLogger.error('stored match has an unreadable timestamp', stored);
    return stored;
  }
  return time.toLocaleDateString();
}

export function formatFixed2(value: number | null | undefined): string {
  return value === null || value === undefined ? '—' : value.toFixed(2);
}

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB'] as const;

export function formatByteSize(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} ${BYTE_UNITS[0]}` : `${value.toFixed(1)} ${BYTE_UNITS[unit]}`;
}

export interface ScoredRow {
  scoreBottom?: number | null;
  scoreTop?: number | null;
}

export function formatScore(row: ScoredRow, fallback = '—'): string {
  if (row.scoreBottom === undefined || row.scoreBottom === null) return fallback;
  if (row.scoreTop === undefined || row.scoreTop === null) return fallback;
  return `${row.scoreBottom}–${row.scoreTop}`;
}

export function newSavedPositionId(
  cryptoApi: { randomUUID?: () => string } | undefined = globalThis.crypto,
  now: () => number = Date.now,
  random: () => number = Math.random,
): string {
  if (cryptoApi?.randomUUID) return cryptoApi.randomUUID();
  const fraction = random().toString(36).split('.')[1] ?? '';
  return `p-${now().toString(36)}-${fraction.slice(0, 8)}`;
}

/**
 * Whether an address from outside (a release download, an engine's source) may be offered as
 * a link: only secure web addresses, the only ones the core hands to the system browser.
 * Anything else is shown as plain text.
 */
export function isSecureLink(url: string): boolean {
  if (/[\u0000-\u0020\u007f]/.test(url)) return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'https:' && parsed.host !== '';
  } catch {
    return false;
  }
}
