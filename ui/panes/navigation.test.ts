import { describe, expect, test } from 'vitest';
import { Browsing } from './browsing.svelte';
import { type NavigationAt, navigationTarget } from './navigation';

const turn = (index: number) => ({ to: 'turn', index }) as const;

describe('the target of a navigation key', () => {
  const live: NavigationAt = { index: null, count: 5, hasLive: true };
  test.each([
    ['nav.nextTurn', { ...live, index: 2 }, turn(3)],
    ['nav.nextTurn', { ...live, index: 4 }, turn(4)],
    ['nav.prevTurn', { ...live, index: 0 }, turn(0)],
    ['nav.prevTurn', { ...live, index: 3 }, turn(2)],
    // From the live position the steps start at the first turn.
    ['nav.nextTurn', live, turn(1)],
    ['nav.firstTurn', { ...live, index: 3 }, turn(0)],
    ['nav.lastTurn', live, turn(4)],
    // A browsed turn beyond a log that shrank steps from its last turn.
    ['nav.prevTurn', { ...live, index: 9 }, turn(3)],
    ['nav.returnToLive', { ...live, index: 2 }, { to: 'live' }],
    ['nav.returnToLive', { index: 2, count: 5, hasLive: false }, null],
    ['nav.lastTurn', { index: null, count: 0, hasLive: true }, null],
    ['turn.confirm', live, null],
  ])('%s from %o', (action, at, target) => {
    expect(navigationTarget(action, at)).toEqual(target);
  });
});

describe('browsing', () => {
  test('with a live position: turns are kept within the log, null returns to live, the index follows a shrinking log', () => {
    let count = 3;
    const browsing = new Browsing(() => count, true);
    expect(browsing.index).toBeNull();
    expect(browsing.navigate('nav.lastTurn')).toBe(true);
    expect(browsing.turn).toBe(2);
    browsing.select(7);
    expect(browsing.turn).toBe(2);
    count = 2;
    expect(browsing.index).toBe(1);
    expect(browsing.navigate('nav.returnToLive')).toBe(true);
    expect(browsing.turn).toBeNull();
    expect(browsing.navigate('turn.undo')).toBe(false);
  });

  test('without a live position a turn is always shown and the return to live is not heard', () => {
    let count = 0;
    const browsing = new Browsing(() => count, false);
    expect([browsing.turn, browsing.index]).toEqual([0, null]);
    expect(browsing.navigate('nav.lastTurn')).toBe(false);
    count = 4;
    browsing.navigate('nav.lastTurn');
    expect(browsing.navigate('nav.returnToLive')).toBe(false);
    expect(browsing.index).toBe(3);
    browsing.select(null);
    expect(browsing.index).toBe(0);
  });
});
