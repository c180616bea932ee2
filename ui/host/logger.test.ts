import { afterEach, describe, expect, it, vi } from 'vitest';
import { joinLogItems, setHostLogSink, uiLogger } from './logger';

describe('uiLogger', () => {
  afterEach(() => {
    setHostLogSink(null);
    vi.restoreAllMocks();
  });

  it('joins items: errors by name and message, texts, JSON, and drops empty ones', () => {
    const err = new Error('boom');
    err.stack = undefined;
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    expect(joinLogItems(['a', undefined, '', err, { n: 1 }, circular])).toBe('a Error: boom {"n":1} [object Object]');
  });

  it.each([
    ['begins with the name and message', 'TypeError: no dice\n    at roll (dice.ts:1:1)', 'TypeError: no dice\n    at roll (dice.ts:1:1)'],
    ['is the frames alone, as the window gives it', 'roll@kr://app/index.js:2:10\nclick@[native code]', 'TypeError: no dice\nroll@kr://app/index.js:2:10\nclick@[native code]'],
  ])('gives an error whose stack %s with its message and its stack', (_how, stack, text) => {
    const err = new TypeError('no dice');
    err.stack = stack;
    expect(joinLogItems([err])).toBe(text);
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
