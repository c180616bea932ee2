import { afterEach, describe, expect, it, vi } from 'vitest';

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
    const { hostPlatform, isMobileHost } = await import('./platform');
    const [a, b] = await Promise.all([hostPlatform(), hostPlatform()]);
    expect([a, b, await isMobileHost()]).toEqual(['linux', 'linux', false]);
    expect(calls).toEqual(['host_platform']);
  });

  it('assumes a desktop host when the probe fails, and a browser outside the host', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeHost(async () => Promise.reject('no such command'));
    const inHost = await import('./platform');
    expect(await inHost.hostPlatform()).toBe('windows');
    expect(console.error).toHaveBeenCalledWith('[kr]', 'host_platform failed; assuming a desktop host', 'no such command');

    delete (globalThis as { window?: unknown }).window;
    vi.resetModules();
    const outside = await import('./platform');
    expect(await outside.hostPlatform()).toBe('browser');
  });
});
