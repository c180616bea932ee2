import { describe, expect, it, vi } from 'vitest';
import {
  formatByteSize,
  formatCubeErrorLabel,
  formatDicePair,
  formatFixed2,
  formatSavedDate,
  formatScore,
  isSecureLink,
  newSavedPositionId,
} from './format';

describe('formatters', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [2 * 1024 ** 4, '2048.0 GB'],
  ])('formatByteSize(%d) is %s', (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });

  it('orders the dice high then low', () => {
    expect(formatDicePair(3, 6)).toBe('63');
    expect(formatDicePair(6, 3)).toBe('63');
  });

  it('labels cube errors by action', () => {
    expect(['double', 'take', 'drop', 'normal', 'resign'].map((a) => formatCubeErrorLabel(a as never))).toEqual([
      'Wrong double',
      'Wrong take',
      'Wrong drop',
      'Missed double',
      'Missed double',
    ]);
  });

  it('formats fixed numbers and scores with their fallbacks', () => {
    expect(formatFixed2(1.005 + 2)).toBe('3.00');
    expect(formatFixed2(undefined)).toBe('—');
    expect(formatScore({ scoreBottom: 3 })).toBe('—');
    expect(formatScore({ scoreBottom: 3 }, 'n/a')).toBe('n/a');
    expect(formatScore({ scoreBottom: 3, scoreTop: 5 })).toBe('3–5');
  });

  it('gives back an unreadable stored date and logs it', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(formatSavedDate('not a time')).toBe('not a time');
    expect(spy).toHaveBeenCalledWith('[kr]', 'stored match has an unreadable timestamp', 'not a time');
    spy.mockRestore();
  });

  it('makes saved-position ids from the UUID source, else a version-4 UUID from random bytes', () => {
    expect(newSavedPositionId({ randomUUID: () => 'u-1' })).toBe('u-1');
    const fromBytes = { getRandomValues: (array: Uint8Array) => array.fill(0xff) };
    expect(newSavedPositionId(fromBytes)).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
    expect(newSavedPositionId({ getRandomValues: globalThis.crypto.getRandomValues.bind(globalThis.crypto) })).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(() => newSavedPositionId({})).toThrow('no random numbers');
  });
});

describe('isSecureLink', () => {
  it.each([
    ['https://korvane.com/download/app.deb', true],
    ['HTTPS://cdn.test/a.AppImage', true],
    ['http://korvane.com/download/app.deb', false],
    ['http://127.0.0.1:8080/app.deb', false],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['ftp://files.test/a.deb', false],
    ['linux/app.deb', false],
    [' https://korvane.com/a', false],
    ['https://korvane.com/a b', false],
    ['https:', false],
  ])('%s is a link: %s', (url, expected) => {
    expect(isSecureLink(url)).toBe(expected);
  });
});

