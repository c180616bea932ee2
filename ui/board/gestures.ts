// What a click, a right click, a double click or Enter/Space on a zone asks of the board's
// owner. Mouse gestures go through the resolved control bindings; the board itself decides
// nothing about the game.

import {
  type MouseEventLike,
  type PositionRecord,
  type ResolvedBindings,
  BindingContext,
  BindingTarget,
  Side,
  actionFor,
  mouseGesture,
  otherSide,
} from '../game';
import { type SetupClickMemory, type Zone, setupBarClick, setupPointClick } from './zones';

export type SetupChange = { slot: number; player: Side; count: number };
export type DieDirection = 'up' | 'down';

export type BoardCall =
  | { call: 'pointClick'; slot: number; alternate: boolean }
  | { call: 'pointRightClick'; slot: number }
  | { call: 'pointDoubleClick'; slot: number }
  | { call: 'diceClick' }
  | { call: 'sideClick' }
  | { call: 'cubeClick' }
  | { call: 'setupChange'; change: SetupChange }
  | { call: 'diceCycle'; index: 1 | 2; direction: DieDirection }
  | { call: 'cubeCycle'; side: Side };

/** A mouse gesture with its click count, or Enter/Space pressed on the zone. */
export type ZoneInput = { type: 'mouse'; event: MouseEventLike; clicks: number } | { type: 'key'; ctrl: boolean };

export interface ZoneContext {
  position: PositionRecord;
  bindings: ResolvedBindings;
  activePlacement: Side;
  setupMemory: SetupClickMemory | null;
}

export interface ZoneOutcome {
  call: BoardCall | null;
  /** The repeated-click memory after this input. */
  setupMemory: SetupClickMemory | null;
}

/**
 * The click counts that a completed click of the middle or the right button stands for, given
 * the event's running click count. A middle click is one click; a right click's single click
 * comes with its context-menu event instead. The second click of a pair is also a double
 * click of that button, as the primary button's double click follows its second click.
 */
export function auxClickCounts(button: number, detail: number): number[] {
  if (button !== 1 && button !== 2) return [];
  return [...(button === 1 ? [1] : []), ...(detail === 2 ? [2] : [])];
}

const isPlainClick = (input: ZoneInput, button: number) =>
  input.type === 'mouse' && input.event.button === button && input.clicks === 1;

/** The side a set-up click places for: the active one on a click or a key, the other on a right click. */
function placingSide(input: ZoneInput, active: Side): Side | null {
  if (input.type === 'key' || isPlainClick(input, 0)) return active;
  if (isPlainClick(input, 2)) return otherSide(active);
  return null;
}

function boundAction(bindings: ResolvedBindings, context: BindingContext, target: BindingTarget, input: ZoneInput) {
  if (input.type !== 'mouse') return null;
  return actionFor(bindings, context, mouseGesture(input.event, input.clicks), target);
}

export function zoneCall(zone: Zone, input: ZoneInput, context: ZoneContext): ZoneOutcome {
  const keep = (call: BoardCall | null): ZoneOutcome => ({ call, setupMemory: context.setupMemory });
  const forget = (call: BoardCall | null): ZoneOutcome => ({ call, setupMemory: call ? null : context.setupMemory });
  switch (zone.kind) {
    case 'side':
      return keep(input.type === 'key' || isPlainClick(input, 0) ? { call: 'sideClick' } : null);
    case 'cube':
      return keep(input.type === 'key' || isPlainClick(input, 0) ? { call: 'cubeClick' } : null);
    case 'point':
    case 'bar': {
      if (input.type === 'key') return keep({ call: 'pointClick', slot: zone.slot, alternate: input.ctrl });
      switch (boundAction(context.bindings, BindingContext.Board, BindingTarget.Point, input)) {
        case 'board.pointPrimary':
          return keep({ call: 'pointClick', slot: zone.slot, alternate: false });
        case 'board.pointAlternate':
          return keep({ call: 'pointClick', slot: zone.slot, alternate: true });
        case 'board.pointSecondary':
          return keep({ call: 'pointRightClick', slot: zone.slot });
        case 'board.pointQuick':
          return keep({ call: 'pointDoubleClick', slot: zone.slot });
        default:
          return keep(null);
      }
    }
    case 'tray': {
      const secondary =
        input.type === 'key' ||
        boundAction(context.bindings, BindingContext.Board, BindingTarget.Point, input) === 'board.pointSecondary';
      return keep(secondary ? { call: 'pointRightClick', slot: zone.slot } : null);
    }
    case 'dice': {
      const click =
        input.type === 'key' ||
        boundAction(context.bindings, BindingContext.Board, BindingTarget.Dice, input) === 'board.diceClick';
      return keep(click ? { call: 'diceClick' } : null);
    }
    case 'setPoint': {
      const player = placingSide(input, context.activePlacement);
      if (!player) return keep(null);
      const { change, memory } = setupPointClick(context.setupMemory, context.position, zone.slot, zone.count, player);
      return { call: { call: 'setupChange', change }, setupMemory: memory };
    }
    case 'clearPoint': {
      const clears = input.type === 'key' || isPlainClick(input, 0) || isPlainClick(input, 2);
      return forget(
        clears ? { call: 'setupChange', change: { slot: zone.slot, player: context.activePlacement, count: 0 } } : null,
      );
    }
    case 'barHalf': {
      const player = placingSide(input, context.activePlacement);
      if (!player) return keep(null);
      const takeAway = input.type === 'mouse' && input.event.shiftKey;
      return forget({ call: 'setupChange', change: setupBarClick(context.position, player, takeAway) });
    }
    case 'cycleDie': {
      if (input.type === 'key') return keep({ call: 'diceCycle', index: zone.index, direction: 'up' });
      const action = boundAction(context.bindings, BindingContext.Setup, BindingTarget.SetupDie, input);
      if (action === 'setup.dieUp') return keep({ call: 'diceCycle', index: zone.index, direction: 'up' });
      if (action === 'setup.dieDown') return keep({ call: 'diceCycle', index: zone.index, direction: 'down' });
      return keep(null);
    }
    case 'cycleCube': {
      const side = placingSide(input, context.activePlacement);
      return keep(side ? { call: 'cubeCycle', side } : null);
    }
    case 'setupTray':
      return keep(null);
  }
}
