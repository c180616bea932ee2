import { uiLogger } from './logger';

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
  return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(2) : '—';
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

export interface RandomSource {
  randomUUID?: () => string;
  getRandomValues?(array: Uint8Array): Uint8Array;
}

/**
 * A random version-4 UUID: the platform's own when it offers one, else one made from its
 * random bytes. The store keys matches and saved positions by `uuid` columns, so an id of any
 * other shape could never be saved.
 */
export function newRandomUuid(source: RandomSource | undefined = globalThis.crypto): string {
  if (source?.randomUUID) return source.randomUUID();
  if (!source?.getRandomValues) throw new Error('this web view offers no random numbers to make an id from');
  const bytes = source.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/**
 * Whether a text is an id the store keeps exactly as given: a UUID in the lower-case, hyphenated
 * form this program makes. The store would also read other spellings of a UUID, but gives them
 * back in this form, and a peer match's dice are drawn from its id as text.
 */
export function isStoredUuid(text: string): boolean {
  return /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/.test(text);
}

export function newSavedPositionId(source: RandomSource | undefined = globalThis.crypto): string {
  return newRandomUuid(source);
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


/** A failure's text as the user reads it: the core rejects with its message text. */
export function failureText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}
