// @vitest-environment happy-dom
// Keys on a board zone: one reached with the keyboard takes Enter as its click; one the pointer
// pressed leaves Enter to the screen's keys, until the keyboard moves the focus.
import { flushSync, mount, unmount } from 'svelte';
import { describe, expect, it } from 'vitest';
import { Side } from '../game';
import BoardView from './BoardView.svelte';
import { positionWith } from './testing/positions';
import { BoardMode } from './zones';

describe('Enter on a board zone', () => {
  it('clicks a zone focused from the keyboard, and not one the pointer pressed', () => {
    const changes: number[] = [];
    const target = document.createElement('div');
    document.body.append(target);
    const board = mount(BoardView, {
      target,
      props: {
        position: positionWith(),
        mode: {
          kind: BoardMode.Setup,
          activePlacement: Side.Bottom,
          gestures: { setupChange: (change) => void changes.push(change.slot), checkerDrag: () => undefined },
        },
      },
    });
    flushSync();
    const zone = target.querySelector<SVGRectElement>('rect[aria-label="Clear point 6"]')!;
    const enter = () => {
      const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
      zone.dispatchEvent(event);
      return event.defaultPrevented;
    };

    zone.focus();
    expect([enter(), changes]).toEqual([true, [6]]);

    zone.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }));
    expect([enter(), changes]).toEqual([false, [6]]);

    // Tabbing away and back: the keyboard has the zone again.
    zone.blur();
    zone.focus();
    expect([enter(), changes]).toEqual([true, [6, 6]]);
    unmount(board);
    target.remove();
  });
});
