import { describe, expect, it, vi } from 'vitest';
import { browserPreviewTransport } from './transport';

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
