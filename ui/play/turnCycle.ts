// The plain rules of the Play screen's turn cycle: the bot's pauses, who may do what in the
// current state, the board's interaction phase, and which step follows a change of turn.

import { InteractionPhase } from '../board/zones';
import { type PositionRecord, Side, mayDouble, sideOnRoll } from '../game';
import { OpponentMode } from './opponentMode';

export const BotSpeed = { Fast: 'fast', Normal: 'normal', Slow: 'slow' } as const;
export type BotSpeed = (typeof BotSpeed)[keyof typeof BotSpeed];

export interface BotPauses {
  think: number;
  roll: number;
  move: number;
}

/** Milliseconds of each pause of a bot turn, by speed. */
export const BOT_PAUSES: Readonly<Record<BotSpeed, Readonly<BotPauses>>> = Object.freeze({
  fast: { think: 150, roll: 450, move: 300 },
  normal: { think: 300, roll: 900, move: 650 },
  slow: { think: 500, roll: 1700, move: 1300 },
});

/** The wait before a roll without any legal move is committed. */
export const NO_MOVE_PAUSE_MS = 900;
/** The wait before a closed-out turn is passed. */
export const CLOSED_OUT_PAUSE_MS = 700;

/** What the permissions and the phase read of the screen. */
export interface CycleView {
  opponentMode: OpponentMode;
  localSide: Side;
  hasBot: boolean;
  position: PositionRecord;
  openingPending: boolean;
  browsing: boolean;
  matchOver: boolean;
  hasResult: boolean;
  busy: boolean;
  /** The local player's dice are on their way. */
  rolling: boolean;
  /** A tutor card open or being prepared. */
  tutorCard: boolean;
  doublePending: boolean;
  /** Turns logged in the current game. */
  turnsLogged: number;
  peerLinkEnded: boolean;
  movesEntered: number;
  entryComplete: boolean;
}

export interface Permissions {
  mayAct: boolean;
  canRoll: boolean;
  canUndo: boolean;
  canFinalize: boolean;
}

/** A peer match whose link has ended cannot go on: nothing more can be told to the other copy. */
function linkDown(view: CycleView): boolean {
  return view.opponentMode === OpponentMode.Peer && view.peerLinkEnded;
}

function localOnRoll(view: CycleView): boolean {
  const side = sideOnRoll(view.position);
  return side !== null && !linkDown(view) && (view.opponentMode === OpponentMode.TwoPlayer || side === view.localSide);
}

const toRoll = (view: CycleView) => view.position.dice.needsToRoll;

/** The local player may double: the screen is free for it and the cube rules allow it. */
export function localMayDouble(view: CycleView): boolean {
  const side = sideOnRoll(view.position);
  return (
    !view.browsing &&
    !view.openingPending &&
    !view.matchOver &&
    !view.hasResult &&
    !view.doublePending &&
    !view.busy &&
    !view.rolling &&
    !view.tutorCard &&
    side !== null &&
    localOnRoll(view) &&
    toRoll(view) &&
    view.turnsLogged > 0 &&
    mayDouble(view.position, side)
  );
}

export function permissions(view: CycleView): Permissions {
  const mayAct = !view.browsing && !view.matchOver && localOnRoll(view);
  const botless = view.opponentMode === OpponentMode.Bot && !view.hasBot;
  return {
    mayAct,
    canRoll:
      mayAct && toRoll(view) && !view.hasResult && !view.busy && !view.rolling && !botless && !view.tutorCard && !view.doublePending,
    // Busy on the local player's turn: the finished play is on its way to the other copy, as told.
    canUndo: !view.browsing && !view.matchOver && !view.tutorCard && !view.busy && view.movesEntered > 0 && localOnRoll(view),
    canFinalize:
      mayAct && !view.hasResult && !view.tutorCard && !view.busy && !toRoll(view) && !view.doublePending && view.entryComplete,
  };
}

export function interactionPhase(view: CycleView): InteractionPhase {
  if (
    view.openingPending ||
    view.browsing ||
    view.matchOver ||
    view.hasResult ||
    !localOnRoll(view) ||
    view.busy ||
    view.rolling ||
    view.tutorCard ||
    view.doublePending
  ) {
    return InteractionPhase.None;
  }
  if (toRoll(view)) return view.opponentMode === OpponentMode.Bot && !view.hasBot ? InteractionPhase.None : InteractionPhase.Roll;
  return view.entryComplete ? InteractionPhase.Pickup : InteractionPhase.Move;
}

export const NextStep = { BotTurn: 'botTurn', RemoteTurn: 'remoteTurn', AutoRoll: 'autoRoll' } as const;
export type NextStep = (typeof NextStep)[keyof typeof NextStep];

/** The first of the three checks after a change of turn that applies, or null. */
export function stepAfterTurnChange(view: CycleView): NextStep | null {
  const side = sideOnRoll(view.position);
  const opponentOnRoll = side !== null && side !== view.localSide && view.opponentMode !== OpponentMode.TwoPlayer;
  const free = !view.matchOver && !view.hasResult && !view.busy && !view.doublePending;
  if (view.opponentMode === OpponentMode.Bot && view.hasBot && free && opponentOnRoll) return NextStep.BotTurn;
  if (view.opponentMode === OpponentMode.Peer && !view.peerLinkEnded && free && opponentOnRoll) return NextStep.RemoteTurn;
  const localRolls = localOnRoll(view);
  if (
    localRolls &&
    toRoll(view) &&
    !view.browsing &&
    !view.busy &&
    !view.rolling &&
    !view.openingPending &&
    !view.hasResult &&
    !view.doublePending &&
    !view.tutorCard &&
    !localMayDouble(view)
  ) {
    return NextStep.AutoRoll;
  }
  return null;
}

/** The seat names of a match, local first. */
export function opponentName(mode: OpponentMode, botName: string | null, remoteName: string | null, secondName: string | null): string {
  if (mode === OpponentMode.Bot) return botName || 'Opponent';
  if (mode === OpponentMode.Peer) return remoteName || 'The other player';
  return secondName || 'Top';
}
