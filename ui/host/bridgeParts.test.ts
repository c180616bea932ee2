// The window shell's page-side bridge (src/shell/bridge.js) carrying long texts in parts: run as
// the shell installs it, over message handlers that answer as the core does.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { HostBridge } from './bridge';

const bridgeScript = readFileSync(new URL('../../src/shell/bridge.js', import.meta.url), 'utf8');
const PART_CHARS = 1 << 20;

type Message = unknown[];
type Handler = (message: Message) => Promise<unknown>;

function installBridge(kr: Handler, krParts: Handler): HostBridge {
  const page: { webkit: unknown; __KR_HOST__?: HostBridge } = {
    webkit: { messageHandlers: { kr: { postMessage: kr }, kr_parts: { postMessage: krParts }, kr_shell: { postMessage: kr } } },
  };
  new Function('window', bridgeScript)(page);
  return page.__KR_HOST__!;
}

describe('long arguments', () => {
  it('go ahead of the call in ordered parts that join to the text, never cut inside a surrogate pair', async () => {
    // A pair straddles the first part's end (`{"doc":"` and the a's): the part ends before it.
    const text = JSON.stringify({ doc: `${'a'.repeat(PART_CHARS - 9)}😀${'b'.repeat(PART_CHARS + 5)}` });
    const parts: Message[] = [];
    let called: Message | undefined;
    const bridge = installBridge(
      async (message) => {
        called = message;
        return 'true';
      },
      async (message) => {
        parts.push(message);
        return 'null';
      },
    );
    await expect(bridge.invoke('save_match', text)).resolves.toBe(true);
    // The stream of a text written already: the first part names the command, the call counts them.
    const call = parts[0]![1];
    expect(parts.map((part) => [...part.slice(0, 3), ...part.slice(4)])).toEqual([
      ['stream', call, 0, 'save_match'],
      ['stream', call, 1],
      ['stream', call, 2],
    ]);
    expect(parts.map((part) => part[3]).join('')).toBe(text);
    expect((parts[0]![3] as string).endsWith('a')).toBe(true);
    expect(called).toEqual(['save_match', call, 3]);
  });

  it('written in pieces go in parts made of whole pieces where they fit', async () => {
    const pieces = ['{"doc":[', 'x'.repeat(PART_CHARS - 20), ',', 'y'.repeat(PART_CHARS / 2), ',', 'z'.repeat(PART_CHARS / 2), ']}'];
    const parts: string[] = [];
    const bridge = installBridge(
      async () => 'null',
      async (message) => {
        parts.push(message[3] as string);
        return 'null';
      },
    );
    await bridge.invoke('save_match', pieces);
    expect(parts.join('')).toBe(pieces.join(''));
    expect(parts.map((part) => part.length)).toEqual([PART_CHARS - 11, PART_CHARS / 2 + 1, PART_CHARS / 2 + 2]);
  });

  it("stop at the core's refusal of a part, which reaches the caller as its text", async () => {
    const calls: Message[] = [];
    const bridge = installBridge(
      async (message) => {
        calls.push(message);
        return 'null';
      },
      async () => Promise.reject(new Error('part 1 of the arguments of call 1 arrived out of order: part 2 was next')),
    );
    await expect(bridge.invoke('save_match', 'x'.repeat(PART_CHARS * 2))).rejects.toBe('part 1 of the arguments of call 1 arrived out of order: part 2 was next');
    // The call that follows gives the core's side up, with no parts: the command never runs.
    expect(calls.map((call) => call[2])).toEqual([0]);
  });

  it('of an ordinary size go in the call itself', async () => {
    const sent: Message[] = [];
    const bridge = installBridge(
      async (message) => {
        sent.push(message);
        return '{"ok":1}';
      },
      async () => Promise.reject(new Error('no parts expected')),
    );
    await expect(bridge.invoke('list_matches', { take: 3 })).resolves.toEqual({ ok: 1 });
    expect(sent).toEqual([['list_matches', '{"take":3}']]);
  });
});

describe('long replies', () => {
  // As the core writes them: the value with its long lists empty, then [path, rows] in order.
  const pieces = [
    '{"match":{"id":"m"},"doc":{"turns":[],"games":[1]},"n":null}',
    '[["doc","turns"],[{"turn_no":1},{"turn_no":2}]]',
    '[["doc","turns"],[{"turn_no":3}]]',
  ];

  it('are read one piece at a time, in order, into the whole value', async () => {
    const asked: Message[] = [];
    const bridge = installBridge(
      async () => [12, pieces.length],
      async (message) => {
        asked.push(message);
        return pieces[message[2] as number];
      },
    );
    await expect(bridge.invoke('load_match', { id: 'm' })).resolves.toEqual({
      match: { id: 'm' },
      doc: { turns: [{ turn_no: 1 }, { turn_no: 2 }, { turn_no: 3 }], games: [1] },
      n: null,
    });
    expect(asked).toEqual([
      ['reply', 12, 0],
      ['reply', 12, 1],
      ['reply', 12, 2],
    ]);
  });

  it.each([
    ['a path to no list', '[["doc","games","0"],[1]]'],
    ['a path to no member', '[["doc","__proto__"],[1]]'],
    ['rows that are no list', '[["doc","turns"],{"turn_no":3}]'],
  ])('refuse a piece with %s', async (_case, damaged) => {
    const bridge = installBridge(
      async () => [3, 2],
      async (message) => (message[2] === 0 ? pieces[0] : damaged),
    );
    await expect(bridge.invoke('load_match', { id: 'm' })).rejects.toBe('piece 1 of reply 3 does not continue a list of the reply');
  });

  it('refuse a damaged piece though the next, asked for ahead, is refused too', async () => {
    const bridge = installBridge(
      async () => [4, 3],
      async (message) => {
        if (message[2] === 0) return pieces[0];
        if (message[2] === 1) return '[["doc","games","0"],[1]]';
        throw new Error('reply 4 is not held (it was read, or given up)');
      },
    );
    await expect(bridge.invoke('load_match', { id: 'm' })).rejects.toBe('piece 1 of reply 4 does not continue a list of the reply');
  });
});
