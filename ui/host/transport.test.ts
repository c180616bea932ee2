import { afterEach, describe, expect, it, vi } from 'vitest';
import { browserPreviewTransport, joinLogItems, setHostLogSink, uiLogger } from './transport';

function answering(status: number, body: unknown) {
  return vi.fn(async () => new Response(JSON.stringify(body), { status }));
}

describe('browser-preview transport', () => {
  it('posts the arguments as JSON to the command path', async () => {
    const fetchFn = answering(200, { result: [] });
    const transport = browserPreviewTransport('http://127.0.0.1:8787', fetchFn as unknown as typeof fetch);
    await expect(transport.call('list_engines', {})).resolves.toEqual([]);
    const [url, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:8787/list_engines');
    expect(init.body).toBe('{}');
    expect(init.headers).toEqual({ 'content-type': 'application/json' });
  });

  it.each([
    ['an HTTP failure', 503, {}, 'engine transport x_cmd: HTTP 503'],
    ['an error member', 200, { error: 'no such engine' }, 'no such engine'],
  ])('rejects on %s', async (_what, status, body, reason) => {
    const transport = browserPreviewTransport('http://h', answering(status, body) as unknown as typeof fetch);
    await expect(transport.call('x_cmd', {})).rejects.toBe(reason);
  });

  it('treats an empty error as no error', async () => {
    const transport = browserPreviewTransport('http://h', answering(200, { error: '' }) as unknown as typeof fetch);
    await expect(transport.call('x_cmd', {})).resolves.toBeUndefined();
  });
});

describe('uiLogger', () => {
  afterEach(() => {
    setHostLogSink(null);
    vi.restoreAllMocks();
  });

  it('joins items: errors by stack or name, texts, JSON, and drops empty ones', () => {
    const err = new Error('boom');
    err.stack = undefined;
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    expect(joinLogItems(['a', undefined, '', err, { n: 1 }, circular])).toBe('a Error: boom {"n":1} [object Object]');
  });

  it('forwards an error without detail as the message alone', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const sink = { warn: vi.fn(async () => {}), error: vi.fn(async () => {}) };
    setHostLogSink(sink);
    uiLogger.error('save failed');
    expect(sink.error).toHaveBeenCalledWith('save failed');
    expect(console.error).toHaveBeenCalledWith('[kr]', 'save failed', '');
  });

  it('never throws when the sink fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const debugs = vi.spyOn(console, 'debug').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    setHostLogSink({ warn: () => Promise.reject('disk full'), error: () => { throw new Error('gone'); } });
    uiLogger.warn('w');
    uiLogger.error('e');
    await new Promise((r) => setTimeout(r, 0));
    expect(errors).toHaveBeenCalledWith('[kr]', 'could not write to the log file — it is incomplete', 'disk full');
    expect(debugs).toHaveBeenCalledWith('[kr]', 'host logging unavailable', expect.any(Error));
  });
});

describe('hostPlatform', () => {
  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
    vi.resetModules();
  });

  function fakeHost(invoke: (command: string) => Promise<unknown>) {
    const calls: string[] = [];
    (globalThis as { window?: unknown }).window = {
      __KR_HOST__: {
        invoke: (command: string) => {
          calls.push(command);
          return invoke(command);
        },
      },
    };
    return calls;
  }

  it('asks the core once however often it is called', async () => {
    const calls = fakeHost(async () => 'linux');
    const { hostPlatform, isMobileHost } = await import('./transport');
    const [a, b] = await Promise.all([hostPlatform(), hostPlatform()]);
    expect([a, b, await isMobileHost()]).toEqual(['linux', 'linux', false]);
    expect(calls).toEqual(['host_platform']);
  });

  it('assumes a desktop host when the probe fails, and a browser outside the host', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeHost(async () => Promise.reject('no such command'));
    const inHost = await import('./transport');
    expect(await inHost.hostPlatform()).toBe('windows');
    expect(console.error).toHaveBeenCalledWith('[kr]', 'host_platform failed; assuming a desktop host', 'no such command');

    delete (globalThis as { window?: unknown }).window;
    vi.resetModules();
    const outside = await import('./transport');
    expect(await outside.hostPlatform()).toBe('browser');
  });
});
