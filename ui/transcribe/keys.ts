// The Transcribe screen's keys: the bound navigation and turn actions, then the screen's own
// letters and digits, heard only outside text fields and without Ctrl, Meta or Alt.

import { BindingContext, type ResolvedBindings, actionFor, keyGesture } from '../game';

export type TranscribeCommand =
  | { kind: 'nav'; action: 'nav.nextTurn' | 'nav.prevTurn' | 'nav.firstTurn' | 'nav.lastTurn' | 'nav.returnToLive' }
  | { kind: 'turn'; action: 'turn.undoAll' | 'turn.undo' | 'turn.confirm' }
  | { kind: 'die'; die: number }
  | { kind: 'letter'; action: 'undoDice' | 'undo' | 'reset' | 'fan' | 'double' | 'takeback' | 'swap' | 'direction' | 'freeEdit' };

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  /** The key comes from an input field, a list, a text area or editable content. */
  fromField: boolean;
}

const NAV = new Set(['nav.nextTurn', 'nav.prevTurn', 'nav.firstTurn', 'nav.lastTurn', 'nav.returnToLive']);
const TURN = new Set(['turn.undoAll', 'turn.undo', 'turn.confirm']);

const LETTERS: Readonly<Record<string, Extract<TranscribeCommand, { kind: 'letter' }>['action']>> = {
  backspace: 'undoDice',
  u: 'undo',
  r: 'reset',
  f: 'fan',
  d: 'double',
  t: 'takeback',
  s: 'swap',
  h: 'direction',
  i: 'freeEdit',
};

/** Letters that always keep the key from the web view, acted on or not (with the digits). */
const ALWAYS_STOPPED = new Set(['fan', 'takeback', 'swap', 'direction', 'freeEdit']);

/** The command a key means on the screen, or null; browsing hears only navigation. */
export function transcribeCommand(
  input: KeyInput,
  bindings: ResolvedBindings,
  state: { live: boolean; browsing: boolean },
): TranscribeCommand | null {
  const bound = (context: BindingContext) => (input.fromField ? null : actionFor(bindings, context, keyGesture(input)));
  if (state.browsing) {
    const action = bound(BindingContext.Navigation);
    return action !== null && NAV.has(action) ? { kind: 'nav', action: action as Extract<TranscribeCommand, { kind: 'nav' }>['action'] } : null;
  }
  if (!state.live) return null;
  const turnAction = bound(BindingContext.Turn);
  if (turnAction !== null && TURN.has(turnAction)) {
    return { kind: 'turn', action: turnAction as Extract<TranscribeCommand, { kind: 'turn' }>['action'] };
  }
  if (input.fromField || input.ctrlKey || input.metaKey || input.altKey) return null;
  if (/^[1-6]$/.test(input.key)) return { kind: 'die', die: Number(input.key) };
  const letter = LETTERS[input.key.toLowerCase()];
  return letter === undefined ? null : { kind: 'letter', action: letter };
}

/** Whether the web view's own handling of the key stops even when the command did nothing. */
export function alwaysStops(command: TranscribeCommand): boolean {
  return command.kind === 'die' || (command.kind === 'letter' && ALWAYS_STOPPED.has(command.action));
}
