import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Gesture } from '../game';
import { GestureCapture, MOUSE_CAPTURE_SETTLE_MS, pressClicks } from './gestureCapture.svelte';

let bound: [string, Gesture][];
let capture: GestureCapture;

beforeEach(() => {
  vi.useFakeTimers();
  bound = [];
  capture = new GestureCapture((id, gesture) => bound.push([id, gesture]));
});
afterEach(() => vi.useRealTimers());

const keyEvent = (key: string, held: Partial<Record<'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey', boolean>> = {}) => ({
  key,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...held,
  preventDefault: vi.fn(),
  stopPropagation: vi.fn(),
});
const press = (button: number, detail: number, ctrlKey = false) => ({ button, detail, ctrlKey, shiftKey: false, altKey: false, metaKey: false });

describe('key capture', () => {
  it('takes every key press, ignores modifiers alone, and binds the first other key with its modifiers', () => {
    capture.toggle('turn.undo', 'key');
    const shift = keyEvent('Shift', { shiftKey: true });
    capture.key(shift);
    expect([bound, capture.capturing?.actionId]).toEqual([[], 'turn.undo']);
    expect([shift.preventDefault, shift.stopPropagation].map((f) => f.mock.calls.length)).toEqual([1, 1]);
    const u = keyEvent('u', { ctrlKey: true });
    capture.key(u);
    expect(u.preventDefault).toHaveBeenCalled();
    expect(bound).toEqual([['turn.undo', { kind: 'key', key: 'u', ctrl: true, shift: false, alt: false }]]);
    expect(capture.capturing).toBeNull();
    // After the capture the window's keys are its own again.
    const later = keyEvent('x');
    capture.key(later);
    expect([bound.length, later.preventDefault.mock.calls.length]).toEqual([1, 0]);
  });

  it('ends without a change on Escape', () => {
    capture.toggle('nav.nextTurn', 'key');
    const escape = keyEvent('Escape');
    capture.key(escape);
    expect([bound, capture.capturing, escape.preventDefault.mock.calls.length]).toEqual([[], null, 1]);
  });

  it('cancels on a second Change of the same row and moves to another row', () => {
    capture.toggle('nav.nextTurn', 'key');
    capture.toggle('nav.nextTurn', 'key');
    expect(capture.capturing).toBeNull();
    capture.toggle('nav.nextTurn', 'key');
    capture.toggle('board.pointQuick', 'mouse');
    expect(capture.capturing).toEqual({ actionId: 'board.pointQuick', accepts: 'mouse' });
    capture.key(keyEvent('a'));
    expect(bound).toEqual([]);
  });
});

describe('mouse capture', () => {
  it('binds a double click as 2 clicks once the settling time has run out', () => {
    capture.toggle('board.pointQuick', 'mouse');
    capture.press(press(0, 1));
    vi.advanceTimersByTime(MOUSE_CAPTURE_SETTLE_MS - 100);
    capture.press(press(0, 2));
    // The second press restarts the time: 259 ms after it nothing is bound yet.
    vi.advanceTimersByTime(MOUSE_CAPTURE_SETTLE_MS - 1);
    expect(bound).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(bound).toEqual([['board.pointQuick', { kind: 'mouse', button: 0, clicks: 2, ctrl: false, shift: false, alt: false }]]);
    expect(capture.capturing).toBeNull();
  });

  it('binds a single press with its button and modifiers after 260 ms', () => {
    capture.toggle('board.pointSecondary', 'mouse');
    capture.press(press(1, 1, true));
    vi.advanceTimersByTime(MOUSE_CAPTURE_SETTLE_MS);
    expect(bound).toEqual([['board.pointSecondary', { kind: 'mouse', button: 1, clicks: 1, ctrl: true, shift: false, alt: false }]]);
  });

  it('binds nothing when cancelled while settling, and nothing for a key action', () => {
    capture.toggle('board.pointPrimary', 'mouse');
    capture.press(press(0, 1));
    capture.toggle('board.pointPrimary', 'mouse');
    capture.toggle('turn.confirm', 'key');
    capture.press(press(0, 1));
    vi.advanceTimersByTime(1000);
    expect([bound, capture.capturing?.actionId]).toEqual([[], 'turn.confirm']);
  });

  it.each([
    [0, 1],
    [1, 1],
    [2, 2],
    [3, 2],
    [Number.NaN, 1],
  ])('takes a click count of %s as %s', (detail, clicks) => {
    expect(pressClicks(detail)).toBe(clicks);
  });
});
