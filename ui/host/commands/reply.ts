// Readers of the core's replies. A reply is untrusted input: each reader checks one shape and
// answers a fresh value built from what it checked, or throws a ReplyShapeError that says where
// the reply went wrong and what was expected there.

/** Reads the value found at `at` (a path such as "engines[2].latest", empty for the reply itself). */
export type Reader<T> = (value: unknown, at: string) => T;

/** What a reader of the given reader type answers. */
export type ReadValue<R> = R extends Reader<infer T> ? T : never;

export class ReplyShapeError extends Error {
  override name = 'ReplyShapeError';
}

function refuse(at: string, expected: string): never {
  throw new ReplyShapeError(`${at === '' ? 'the reply' : at} is not ${expected}`);
}

function member(at: string, key: string): string {
  return at === '' ? key : `${at}.${key}`;
}

export const aText: Reader<string> = (value, at) => (typeof value === 'string' ? value : refuse(at, 'a text'));

export const aFlag: Reader<boolean> = (value, at) => (typeof value === 'boolean' ? value : refuse(at, 'true or false'));

/** A finite number; the core's JSON never writes NaN or infinities, so neither is one. */
export const aNumber: Reader<number> = (value, at) =>
  typeof value === 'number' && Number.isFinite(value) ? value : refuse(at, 'a number');

/** A count, a size or an index: a whole number from 0 up. */
export const aCount: Reader<number> = (value, at) =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : refuse(at, 'a whole number from 0 up');

export const aPort: Reader<number> = (value, at) =>
  typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 65535 ? value : refuse(at, 'a port number');

/** Any JSON value, for replies whose shape belongs to another reader (an engine's answer, a stored document). */
export const aJsonValue: Reader<unknown> = (value) => value;

/** The reply of a command that only acts: null (a development endpoint may leave it out). */
export const noReply: Reader<null> = (value, at) => (value === null || value === undefined ? null : refuse(at, 'null'));

export function oneOf<const W extends string>(words: readonly W[]): Reader<W> {
  return (value, at) => words.find((word) => word === value) ?? refuse(at, `one of ${words.join(', ')}`);
}

export function nullOr<T>(read: Reader<T>): Reader<T | null> {
  return (value, at) => (value === null ? null : read(value, at));
}

/** The reader of a field that may be left out: the record `recordOf` reads leaves its key optional. */
export type OptionalReader<T> = Reader<T | undefined> & { readonly mayBeLeftOut: true };

/** A field the core always writes but a development endpoint or a fake core may leave out. */
export function optional<T>(read: Reader<T>): OptionalReader<T> {
  const readGiven: Reader<T | undefined> = (value, at) => (value === undefined ? undefined : read(value, at));
  return Object.assign(readGiven, { mayBeLeftOut: true as const });
}

export function listOf<T>(read: Reader<T>): Reader<T[]> {
  return (value, at) => (Array.isArray(value) ? value.map((item, index) => read(item, `${at}[${index}]`)) : refuse(at, 'a list'));
}

type Fields = Record<string, Reader<unknown>>;
type Flat<T> = { [K in keyof T]: T[K] };

/**
 * The record a `recordOf` reader answers: each field the type its reader answers, optional when
 * its reader is `optional`. A reply's type is this of its reader, never written out again.
 */
export type RecordValue<F extends Fields> = Flat<
  { [K in keyof F as F[K] extends OptionalReader<unknown> ? never : K]: ReadValue<F[K]> } & {
    [K in keyof F as F[K] extends OptionalReader<unknown> ? K : never]?: ReadValue<F[K]>;
  }
>;

/** An object with the fields given, each read by its reader; fields not named are left out. */
export function recordOf<const F extends Fields>(fields: F): Reader<RecordValue<F>> {
  return (value, at) => {
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return refuse(at, 'an object');
    const given = new Map(Object.entries(value));
    // Every key of F is read by its own reader just above, so the entries are the record's type.
    return Object.fromEntries(
      Object.entries(fields).map(([key, read]) => [key, read(given.get(key), member(at, key))]),
    ) as RecordValue<F>;
  };
}
