// The Play screen's match as a machine: every action takes the match state and answers the next
// one with what the screen must do about it (roll, let the opponent's seat move or answer, ask the
// tutor, tell the other copy, grade, save, wait out a pause). Nothing here waits or talks to
// anything; the reactive shell (playGame.svelte.ts) runs the effects and feeds their answers back.
// Starting matches is in matchStart.ts, the tutor's card in tutorActions.ts.

import type { Grader } from '../analysis/engine/graders';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import {
  DecisionKind,
  EntryAction,
  type GameResult,
  type LiveBoard,
  type PlayMove,
  Side,
  Turn,
  TurnAction,
  type TurnRecord,
  applyPlay,
  dropResult,
  entryNotation,
  gameResult,
  isBearOffRace,
  isClosedOut,
  isEntryComplete,
  newLiveBoard,
  onlyPlay,
  otherSide,
  performKeyAction,
  scoreAfterGame,
  setDoubleOffered,
  setRolledDice,
  sideOnRoll,
  takeDouble,
  toPlayMoves,
} from '../game';
import { navigationTarget } from '../panes/navigation';
import {
  type Outcome,
  type Telling,
  type TimerEvent,
  TO_ROLL,
  answerRecord,
  chain,
  copyOf,
  cubeRecord,
  emptyRecord,
  same,
  saved,
  turnOf,
  withBoard,
} from './matchEffects';
import { sessionEndHeadline } from './matchFlow';
import {
  Confirmation,
  type MatchState,
  cycleView,
  headlineFor,
  isBrowsing,
  isMatchOver,
  isTutorBlocking,
  localAnswerDue,
  mayDoubleNow,
  opponentOf,
  permissionsOf,
  playsHere,
  shownTurns,
  watchedKey,
} from './matchState';
import type { DoubleOffer } from './resume';
import { OpponentMode } from './opponentMode';
import { BOT_PAUSES, CLOSED_OUT_PAUSE_MS, NO_MOVE_PAUSE_MS, NextStep, stepAfterTurnChange } from './turnCycle';
import { tutorCovers } from './tutor';
import type { TutorAsk } from './tutorGate';

/** The grader the tutor asks about a decision it covers; null when it does not look at it. */
function tutorGrader(s: MatchState, decision: DecisionKind): Grader | null {
  return tutorCovers(s.tutor, decision, s.moveGrader !== null) ? s.moveGrader : null;
}

function askTutor(s: MatchState, move: Grader, ask: TutorAsk): Outcome {
  return same({ ...s, tutorBusy: ask.decision }, { kind: 'askTutor', ask, move, cube: s.cubeGrader });
}

// ---- rolling ----

/** A roll's dice checked and its number used up; the failure's text when it has too few dice. */
export function takeRoll(s: MatchState, nonce: number, dice: readonly number[]): { state: MatchState; dice: [number, number] } | { failure: string } {
  if (dice.length < 2) return { failure: `Roll ${nonce} came back with ${dice.length} dice; a backgammon roll needs two.` };
  const state = s.nextRoll === nonce ? { ...s, nextRoll: nonce + 1, lastRoll: nonce } : s;
  return { state, dice: [dice[0]!, dice[1]!] };
}

/** The opening roll's two different dice (Bottom's first), rolled on the board of `generation`; `at` is when they came. */
export function openingRolled(s: MatchState, [first, second]: [number, number], generation: number, at: number): Outcome {
  if (generation !== s.generation) return same(s);
  // The board shows the higher die first.
  const turned = setRolledDice(s.live, Math.max(first, second), Math.min(first, second));
  const turn = first > second ? Turn.Bottom : Turn.Top;
  const state = { ...withBoard(s, { ...turned, position: { ...turned.position, turn } }), openingPending: false, rollArrivedAt: at };
  const side = turn === Turn.Bottom ? Side.Bottom : Side.Top;
  if (state.opponentMode !== OpponentMode.TwoPlayer && side !== state.localSide) return afterTurnChange(state);
  return afterLocalRoll({ ...state, moveStart: state.live.position });
}

/** The checks after every change of turn, in their order. */
export function afterTurnChange(s: MatchState): Outcome {
  const step = stepAfterTurnChange(cycleView(s));
  if (step === NextStep.BotTurn || step === NextStep.RemoteTurn) return same(s, { kind: 'opponentTurn' });
  if (step === NextStep.AutoRoll) return same(s, { kind: 'roll', failure: 'rolling failed' });
  if (s.autoRoll && permissionsOf(s).canRoll && !mayDoubleNow(s)) return same(s, { kind: 'roll', failure: 'auto-roll failed' });
  return closedOutWait(s);
}

/** The Roll button, a board side click or the automatic roll: a player who could double may meet the tutor first. */
export function requestRoll(s: MatchState): Outcome {
  if (!permissionsOf(s).canRoll) return same(s);
  const side = sideOnRoll(s.live.position);
  const grader = tutorGrader(s, DecisionKind.Double);
  if (side === null || !mayDoubleNow(s) || grader === null) return same(s, { kind: 'roll', failure: 'rolling failed' });
  const record = emptyRecord(side, copyOf(s.live.position));
  return askTutor(s, grader, { decision: DecisionKind.Double, record, pending: { kind: 'roll' }, generation: s.generation, offer: s.offer });
}

/** The local player's dice are asked for; a second roll or a double waits until they come. */
export function rollAsked(s: MatchState): MatchState {
  return { ...s, rolling: true };
}

/**
 * The local player's dice. Their roll number is used up already, so they land on the board
 * whatever happened meanwhile (a turn browsed, say); only a new game drops a roll in flight,
 * even when that game's own roll is on its way by then.
 */
export function localRolled(s: MatchState, dice: [number, number], generation: number): Outcome {
  if (!s.rolling || generation !== s.generation) return same(s);
  const state = withBoard({ ...s, rolling: false }, setRolledDice(s.live, dice[0], dice[1]));
  return afterLocalRoll({ ...state, moveStart: state.live.position });
}

/** The dice did not come (the link ended, say): the Roll button is back. */
export function rollFailed(s: MatchState, generation: number): MatchState {
  return generation === s.generation ? { ...s, rolling: false } : s;
}

function autoPlayDue(s: MatchState): boolean {
  if ((!s.autoPlayForced && !s.greedyBearOff) || s.autoPlaying || s.lastRoll === s.autoPlayedRoll) return false;
  if (s.live.entry.applied.length > 0 || isBrowsing(s) || isMatchOver(s) || s.result !== null || isTutorBlocking(s)) return false;
  return sideOnRoll(s.live.position) !== null && !s.live.position.dice.needsToRoll;
}

/** After the local roll: a forced play or the greedy bear-off is played, else a roll without moves passes. */
function afterLocalRoll(s: MatchState): Outcome {
  if (!autoPlayDue(s)) return noMoveWait(s);
  const side = sideOnRoll(s.live.position)!;
  const { points, dice } = s.live.position;
  const state = { ...s, autoPlaying: true, autoPlayedRoll: s.lastRoll };
  const forced = s.autoPlayForced ? onlyPlay(points, side, dice.die1, dice.die2) : null;
  if (forced !== null) return autoPlayed(state, forced.moves);
  if (s.greedyBearOff && s.moveGrader !== null && isBearOffRace(points, side)) {
    return same(state, { kind: 'greedyBearOff', generation: s.generation, grader: s.moveGrader });
  }
  return noMoveWait({ ...state, autoPlaying: false });
}

function autoPlayed(s: MatchState, moves: readonly PlayMove[]): Outcome {
  if (moves.length === 0) return noMoveWait({ ...s, autoPlaying: false });
  const state = withBoard(s, applyPlay(s.live, [...moves]));
  return same(state, { kind: 'timer', ms: BOT_PAUSES[s.botSpeed].roll, event: { kind: 'autoCommit', generation: state.generation } });
}

/** The grader's bear-off for the board of `generation`, or the failure's text. */
export function greedyAnswered(s: MatchState, generation: number, answer: { moves: readonly PlayMove[] } | { failure: string; error: unknown }): Outcome {
  if ('failure' in answer) {
    const state = { ...s, autoPlaying: false, errorLine: `could not play the bear-off automatically: ${answer.failure}` };
    return chain(same(state, { kind: 'logError', message: 'the greedy bear-off could not be played', detail: answer.error }), noMoveWait);
  }
  if (generation !== s.generation) return same({ ...s, autoPlaying: false });
  return autoPlayed(s, answer.moves);
}

const stuck = (s: MatchState) => !s.live.position.dice.needsToRoll && s.live.entry.applied.length === 0 && isEntryComplete(s.live);

function noMoveWait(s: MatchState): Outcome {
  if (!stuck(s)) return same(s);
  return same(s, { kind: 'timer', ms: NO_MOVE_PAUSE_MS, event: { kind: 'noMove', generation: s.generation } });
}

function closedOutWait(s: MatchState): Outcome {
  const position = s.live.position;
  const side = sideOnRoll(position);
  const quiet =
    side !== null &&
    playsHere(s, side) &&
    s.opponentMode !== OpponentMode.Peer &&
    position.dice.needsToRoll &&
    !isBrowsing(s) &&
    !isMatchOver(s) &&
    s.result === null &&
    s.offer === null &&
    !s.busy &&
    !s.openingPending &&
    !isTutorBlocking(s);
  if (!quiet || !isClosedOut(position.points, side)) return same(s);
  return same(s, { kind: 'timer', ms: CLOSED_OUT_PAUSE_MS, event: { kind: 'closedOut', generation: s.generation, side } });
}

/** A pause has run out. */
export function timerFired(s: MatchState, event: TimerEvent): Outcome {
  if (event.kind === 'autoCommit') {
    const state = { ...s, autoPlaying: false };
    return event.generation === s.generation ? commitTurn(state, null) : same(state);
  }
  if (event.kind === 'noMove') return event.generation === s.generation && stuck(s) ? commitTurn(s, null) : same(s);
  if (event.generation !== s.generation || !s.live.position.dice.needsToRoll) return same(s);
  return chain(log(s, emptyRecord(event.side, s.live.position), null, false), (next) => passTurn(next, event.side));
}

function passTurn(s: MatchState, from: Side): Outcome {
  const state = withBoard(s, newLiveBoard({ ...s.live.position, turn: turnOf(otherSide(from)), dice: { ...TO_ROLL } }));
  return afterTurnChange(state);
}

// ---- entering and committing the local player's turn ----

/**
 * Replaces the live board after a gesture; the finalize shortcut finalizes the turn. A play
 * already on its way to the other copy is what it was told: the board stays until it is committed.
 */
export function enter(s: MatchState, live: LiveBoard, finalizing: boolean): Outcome {
  if (isTutorBlocking(s) || s.offer !== null || s.telling) return same(s);
  const state = withBoard(s, live);
  return finalizing ? finalize(state) : same(state);
}

export function undo(s: MatchState, all: boolean): Outcome {
  if (!permissionsOf(s).canUndo) return same(s);
  return same(withBoard(s, performKeyAction(s.live, all ? EntryAction.UndoAll : EntryAction.Undo).board));
}

/** Finalize: the tutor may look at the play first; then the turn is committed. */
export function finalize(s: MatchState): Outcome {
  if (!permissionsOf(s).canFinalize || isTutorBlocking(s)) return same(s);
  const record = recordOfTurn(s);
  if (record === null) return same(s);
  const grader = tutorGrader(s, DecisionKind.CheckerPlay);
  if (!playsHere(s, record.player) || record.notation === '' || grader === null) return commitTurn(s, null);
  return askTutor(s, grader, { decision: DecisionKind.CheckerPlay, record, pending: { kind: 'commit' }, generation: s.generation, offer: s.offer });
}

function recordOfTurn(s: MatchState): TurnRecord | null {
  const start = s.moveStart;
  const side = start === null ? null : sideOnRoll(start);
  if (start === null || side === null) return null;
  const position = s.live.position;
  return {
    player: side,
    die1: start.dice.die1,
    die2: start.dice.die2,
    action: TurnAction.Normal,
    notation: s.live.entry.applied.length === 0 ? '' : entryNotation(start.points, side, s.live.entry.applied),
    cubeValue: position.cubeValue,
    cubeOwner: position.cubeOwner,
    positionBefore: start,
    positionAfter: copyOf(position),
  };
}

/**
 * Logs the turn played on the live board with the tutor's grade, if any, and hands the turn on.
 * In a peer match the other copy is told of a local turn first; one it cannot be told of is not
 * committed, and the board stays as it is.
 */
export function commitTurn(s: MatchState, grade: TurnGrade | null): Outcome {
  const record = recordOfTurn(s);
  if (record === null) return same(s);
  if (s.peer === null || record.player !== s.localSide) return commitRecord(s, record, grade);
  if (s.telling) return same(s);
  const moves = toPlayMoves(s.live.entry.applied, record.player);
  return telling(s, { kind: 'play', record, grade, moves, nonce: s.lastRoll, generation: s.generation });
}

/** A message to the other copy goes out with the screen busy, so nothing else moves meanwhile. */
const telling = (s: MatchState, message: Telling): Outcome => same({ ...s, telling: true, busy: true }, { kind: 'tell', telling: message });

const TELL_FAILURES: Record<Telling['kind'], { line: string; log: string }> = {
  play: { line: 'cannot tell the other player what was played', log: 'cannot tell the other player what was played' },
  double: { line: 'cannot tell the other player about the double', log: 'offering the double failed' },
  cubeReply: { line: 'cannot tell the other player the answer to the double', log: 'answering the double failed' },
};

/** A message to the other copy went out (failure null) or not; `seated` is false when its match has gone since. */
export function told(s: MatchState, message: Telling, failure: string | null, seated: boolean): Outcome {
  const after = idle({ ...s, telling: false });
  if (failure !== null) {
    const texts = TELL_FAILURES[message.kind];
    return chain(after, (next) => same({ ...next, errorLine: `${texts.line}: ${failure}` }, { kind: 'logError', message: texts.log, detail: failure }));
  }
  if (!seated) return after;
  if (message.kind === 'play') return message.generation === s.generation ? chain(after, (next) => commitRecord(next, message.record, message.grade)) : after;
  if (message.kind === 'double') return chain(after, (next) => offerDouble(next, message.offerer));
  if (s.offer !== message.offer) return after;
  return chain(after, (next) => settleAnswer(next, message.takes));
}

function commitRecord(s: MatchState, record: TurnRecord, grade: TurnGrade | null): Outcome {
  return chain(log(s, record, grade, true), (logged) => {
    const state = { ...logged, moveStart: null };
    const won = gameResult(state.live.position);
    return won === null ? passTurn(state, record.player) : endGame(state, won);
  });
}

/** Appends a record to the log; one without a grade is queued for grading. */
function log(s: MatchState, record: TurnRecord, grade: TurnGrade | null, takesFirstAttempt: boolean): Outcome {
  const attempt = takesFirstAttempt ? s.pendingFirstAttempt : null;
  const logged = attempt === null ? record : { ...record, firstAttempt: attempt };
  const state: MatchState = {
    ...s,
    turns: [...s.turns, logged],
    grades: [...s.grades, grade],
    pendingFirstAttempt: attempt === null ? s.pendingFirstAttempt : null,
  };
  return same(state, ...(grade === null ? [{ kind: 'grade', record: logged } as const] : []), ...saved(state));
}

// ---- the opponent's turn, step by step as its seat reports them ----

/** The opponent's turn begins with the screen busy; `afterTake` tells whether it follows their taken double. */
export function beginOpponentTurn(s: MatchState): { state: MatchState; afterTake: boolean } {
  return { state: { ...s, busy: true, errorLine: null, afterTake: false }, afterTake: s.afterTake };
}

/** The opponent doubles instead of rolling. */
export function opponentDoubles(s: MatchState, side: Side): Outcome {
  return chain(idle(s), (next) => offerDouble(next, side));
}

/** The opponent's dice are on the board; `at` is when a remote roll arrived. */
export function opponentRolled(s: MatchState, dice: [number, number], at: number | null): Outcome {
  const state = withBoard(s, setRolledDice(s.live, dice[0], dice[1]));
  return same({ ...state, moveStart: state.live.position, rollArrivedAt: at ?? s.rollArrivedAt });
}

/** The opponent plays dice already on the board (the opening roll's). */
export function opponentKeepsDice(s: MatchState): Outcome {
  return same(s.moveStart === null ? { ...s, moveStart: s.live.position } : s);
}

export function opponentPlayed(s: MatchState, moves: readonly PlayMove[]): Outcome {
  return same(withBoard(s, applyPlay(s.live, [...moves])));
}

export function opponentDone(s: MatchState): Outcome {
  return chain(idle(s), (next) => commitTurn(next, null));
}

/** The opponent could not move; the line says why, or nothing is said when the wait was withdrawn. */
export function opponentFailed(s: MatchState, errorLine: string | null): Outcome {
  return chain(idle(s), (next) => same(errorLine === null ? next : { ...next, errorLine }));
}

// ---- the cube ----

/** The Double button or a cube click: the confirmation opens. */
export function askDouble(s: MatchState): Outcome {
  return same(mayDoubleNow(s) ? confirm(s, Confirmation.Double) : s);
}

/** The confirmed double: the tutor may look at it first. */
export function confirmDouble(s: MatchState): Outcome {
  const state = { ...s, confirmation: null };
  const side = sideOnRoll(state.live.position);
  if (side === null || !mayDoubleNow(state)) return same(state);
  const grader = tutorGrader(state, DecisionKind.Double);
  if (grader === null) return offerLocalDouble(state, side);
  const position = copyOf(state.live.position);
  const record = cubeRecord(side, TurnAction.Double, position.cubeValue * 2, position);
  return askTutor(state, grader, { decision: DecisionKind.Double, record, pending: { kind: 'double', side }, generation: state.generation, offer: state.offer });
}

/** The local player's double; in a peer match it stands only once the other copy has it. */
export function offerLocalDouble(s: MatchState, offerer: Side): Outcome {
  if (s.peer === null) return offerDouble(s, offerer);
  return s.telling ? same(s) : telling(s, { kind: 'double', offerer });
}

/** The offer itself, by either side; the opponent's seat answers a local double. */
function offerDouble(s: MatchState, offerer: Side): Outcome {
  const position = copyOf(s.live.position);
  const offer: DoubleOffer = { offerer, position };
  return chain(log({ ...s, offer }, cubeRecord(offerer, TurnAction.Double, position.cubeValue * 2, position), null, true), (logged) => {
    const state = withBoard(logged, { ...logged.live, position: setDoubleOffered(logged.live.position, true) });
    if (offerer !== state.localSide || state.opponentMode === OpponentMode.TwoPlayer) return same(state);
    return same({ ...state, busy: true }, { kind: 'opponentAnswers', offer });
  });
}

/** The opponent's answer to `offer`: take or drop, a failure to show, or null when the wait was withdrawn. */
export function opponentAnswered(s: MatchState, offer: DoubleOffer, answer: 'take' | 'drop' | { failure: string; error: unknown } | null): Outcome {
  // An answer to an offer no longer pending (its game or match left since) says nothing about
  // the one pending now, and the screen stays busy for that one's answer.
  if (s.offer !== offer) return same(s);
  const after = idle(s);
  if (answer === null) return after;
  if (typeof answer === 'object') {
    const opponent = opponentOf(s);
    return chain(after, (next) =>
      same({ ...next, errorLine: `${opponent} could not answer the double: ${answer.failure}` }, { kind: 'logError', message: `${opponent} could not answer the double`, detail: answer.error }),
    );
  }
  return chain(after, (next) => (answer === 'take' ? take(next, otherSide(offer.offerer)) : drop(next, otherSide(offer.offerer))));
}

/** Take or Drop from the answer row (a drop after its confirmation); the tutor may look first. */
export function answer(s: MatchState, takes: boolean): Outcome {
  const state = { ...s, confirmation: null };
  const offer = state.offer;
  if (offer === null || !localAnswerDue(state) || isTutorBlocking(state)) return same(state);
  const grader = tutorGrader(state, DecisionKind.Take);
  if (grader === null) return answerDouble(state, takes);
  const answerer = otherSide(offer.offerer);
  const action = takes ? TurnAction.Take : TurnAction.Drop;
  const record = answerRecord(answerer, action, takes ? offer.position.cubeValue * 2 : offer.position.cubeValue, offer.position);
  return askTutor(state, grader, { decision: DecisionKind.Take, record, pending: { kind: 'answer', takes }, generation: state.generation, offer });
}

/** The local answer; in a peer match it is told to the other copy before it stands here. */
export function answerDouble(s: MatchState, takes: boolean): Outcome {
  if (s.offer === null) return same(s);
  if (s.peer === null) return settleAnswer(s, takes);
  return s.telling ? same(s) : telling(s, { kind: 'cubeReply', takes, offer: s.offer });
}

function settleAnswer(s: MatchState, takes: boolean): Outcome {
  const offer = s.offer;
  if (offer === null) return same(s);
  return takes ? take(s, otherSide(offer.offerer)) : drop(s, otherSide(offer.offerer));
}

function take(s: MatchState, taker: Side): Outcome {
  const offer = s.offer;
  if (offer === null) return same(s);
  return chain(log(s, answerRecord(taker, TurnAction.Take, offer.position.cubeValue * 2, offer.position), null, true), (logged) => {
    const state = { ...withBoard(logged, { ...logged.live, position: takeDouble(logged.live.position, taker) }), offer: null };
    // The opponent rolls next without a second double check.
    if (offer.offerer !== state.localSide && state.opponentMode !== OpponentMode.TwoPlayer) return same({ ...state, afterTake: true }, { kind: 'opponentTurn' });
    return afterTurnChange(state);
  });
}

function drop(s: MatchState, dropper: Side): Outcome {
  const offer = s.offer;
  if (offer === null) return same(s);
  return chain(log(s, answerRecord(dropper, TurnAction.Drop, offer.position.cubeValue, offer.position), null, true), (logged) =>
    endGame({ ...logged, offer: null }, dropResult(offer.position, offer.offerer)),
  );
}

// ---- confirmations ----

export function confirm(s: MatchState, kind: Confirmation): MatchState {
  return { ...s, confirmation: { kind, key: watchedKey(s) } };
}

// ---- graders and grading in the background ----

/** The graders resolved for the latest engine list; undefined keeps a grader whose resolution failed. */
export function gradersResolved(s: MatchState, move: Grader | null | undefined, cube: Grader | null | undefined): Outcome {
  return same({ ...s, moveGrader: move === undefined ? s.moveGrader : move, cubeGrader: cube === undefined ? s.cubeGrader : cube }, { kind: 'workGrading' });
}

/** The screen is free again, and grading held for it goes on. */
export function idle(s: MatchState): Outcome {
  return same({ ...s, busy: false }, { kind: 'workGrading' });
}

/** A grade goes to the record it was computed for, also when that game has finished since. */
export function gradeArrived(s: MatchState, record: TurnRecord, grade: TurnGrade): Outcome {
  const index = s.turns.indexOf(record);
  const state =
    index >= 0
      ? { ...s, grades: s.grades.map((old, at) => (at === index ? grade : old)) }
      : {
          ...s,
          finished: s.finished.map((game) => {
            const at = game.turns.indexOf(record);
            return at < 0 ? game : { ...game, grades: game.turns.map((_, i) => (i === at ? grade : (game.grades[i] ?? null))) };
          }),
        };
  return same(state, ...saved(state));
}

// ---- the end of games and matches ----

function endGame(s: MatchState, result: GameResult): Outcome {
  const position = s.live.position;
  const score = scoreAfterGame(position, result);
  const board = newLiveBoard(setDoubleOffered({ ...position, bottomScore: score.bottomScore, topScore: score.topScore }, false));
  const ended = { ...withBoard(s, board), result, matchWinner: score.matchWinner ?? s.matchWinner, boardViewChosen: false };
  const state = { ...ended, headline: headlineFor(ended, result, score.matchWinner) };
  return same(state, ...(score.matchWinner === null ? [] : [{ kind: 'stampMatchEnd' } as const]), ...saved(state));
}

/** Money play: the session ends here, is saved at once and becomes reviewable. */
export function endSession(s: MatchState): Outcome {
  if (s.live.position.matchLength > 0 || isMatchOver(s)) return same(s);
  const { bottomScore, topScore } = s.live.position;
  const state = { ...s, boardViewChosen: true, selectedGame: null, selectedTurn: null, headline: sessionEndHeadline(bottomScore, topScore, opponentOf(s)) };
  return same(state, { kind: 'stampMatchEnd' }, { kind: 'saveNow' });
}

// ---- browsing ----

/** Browsing: a turn of the shown log, or the live game with null. */
export function selectTurn(s: MatchState, index: number | null): MatchState {
  if (index === null) return { ...s, selectedTurn: null, selectedGame: null, showAfter: false };
  const count = shownTurns(s).length;
  return { ...s, selectedTurn: count === 0 ? null : Math.max(0, Math.min(count - 1, index)), showAfter: false };
}

/** A bound navigation key while browsing: the turn it steps to, or the live game; null when it is none or goes nowhere. */
export function navigate(s: MatchState, action: string): MatchState | null {
  const target = navigationTarget(action, { index: s.selectedTurn, count: shownTurns(s).length, hasLive: true });
  if (target === null) return null;
  return selectTurn(s, target.to === 'live' ? null : target.index);
}

/** The game select: a finished game opens at its first turn; the current game returns to live. */
export function selectGame(s: MatchState, index: number | null): MatchState {
  if (index === null || index >= s.finished.length) return selectTurn(s, null);
  return { ...s, selectedGame: index, selectedTurn: (s.finished[index]?.turns.length ?? 0) > 0 ? 0 : null, showAfter: false };
}
