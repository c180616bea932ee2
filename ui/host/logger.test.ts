import { afterEach, describe, expect, it, vi } from 'vitest';
import { joinLogItems, setHostLogSink, uiLogger } from './logger';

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
