import { describe, expect, it } from 'vitest';
import { readFileText } from './fileText';

describe('readFileText', () => {
  // Long enough to come in several pieces, with characters of two, three and four bytes
  // falling across the pieces' ends.
  const long = 'é€😀 abc\n'.repeat(40_000);
  const cases: [string, Uint8Array<ArrayBuffer>][] = [
    ['empty', new Uint8Array()],
    ['a long text of several pieces', new TextEncoder().encode(long)],
    ['a byte-order mark', new Uint8Array([0xef, 0xbb, 0xbf, 0x41])],
    ['bytes that are no UTF-8, one cut short at the end', new Uint8Array([0x41, 0xff, 0xfe, 0x42, 0xe2, 0x82])],
  ];
  it.each(cases)('reads %s as Blob.text() does', async (_, bytes) => {
    const file = new Blob([bytes]);
    expect(await readFileText(file)).toBe(await file.text());
  });
});
