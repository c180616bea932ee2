import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EngineInfo } from '../host/commands';
import { AppFrameState } from './frameState.svelte';

const ember: EngineInfo = { id: 'ember', name: 'Ember' };

function frameReading(...answers: (EngineInfo[] | Error)[]) {
  const read = vi.fn(async () => {
    const next = answers.shift()!;
    if (next instanceof Error) throw next;
    return next;
  });
  return new AppFrameState(read);
}

afterEach(() => vi.restoreAllMocks());

describe('the no-engine dialog', () => {
  it('opens for an empty list, and not again in the same run after an install and a removal', async () => {
    const frame = frameReading([], [ember], []);
    await frame.refreshEngines();
    expect(frame.noEngineDialogOpen).toBe(true);
    frame.noEngineDialogOpen = false;
    await frame.refreshEngines();
    await frame.refreshEngines();
    expect([frame.noEngineDialogOpen, frame.engines]).toEqual([false, []]);
  });

  it('stays shut when the list cannot be read, and the screens get the error text', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const frame = frameReading(new Error('the engines folder is unreadable'), [ember]);
    await frame.refreshEngines();
    expect([frame.noEngineDialogOpen, frame.enginesError]).toEqual([false, 'cannot list engines: the engines folder is unreadable']);
    expect(errors.mock.calls[0]?.[1]).toBe('cannot list engines');
    await frame.refreshEngines();
    expect([frame.enginesError, frame.engines]).toEqual([null, [ember]]);
  });
});

describe('opening screens', () => {
  it('asks the Review screen to rebuild on every open, and carries the Play and Settings requests', () => {
    const frame = frameReading();
    expect(frame.screen).toBe('home');
    frame.openReview('m1');
    frame.openReview();
    expect([frame.screen, frame.reviewMatchId, frame.reviewGeneration]).toEqual(['review', null, 2]);
    frame.openPlay({ kind: 'resume', matchId: 'm2' });
    expect([frame.screen, frame.playIntent]).toEqual(['play', { kind: 'resume', matchId: 'm2' }]);
    frame.openSettings('account');
    expect([frame.screen, frame.settingsCategory]).toEqual(['settings', 'account']);
  });
});
