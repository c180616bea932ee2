// The live entry of a transcription: the dice typed for each turn, the checkers moved on the
// board, the cube actions, the end of a game and the next one, taking turns back and browsing.
// Every action takes the state and answers a new one with what the screen must do next
// (turns to grade, a warning to log); the state itself is plain data.

import type { TurnGrade } from '../analysis/figures/turnGrade';
import {
  type BoardLocation,
  type GameResult,
  type LiveBoard,
  type PositionRecord,
  type SchemeTable,
  type TurnRecord,
  type ClickKind,
  type EntryAction,
  LocationKind,
  Side,
  Turn,
  TurnAction,
  type AvailableSteps,
  availableSteps,
  dropResult,
  editorMove,
  entryNotation,
  gameResult,
  handlePointer,
  isClosedOut,
  isCrawfordGame,
  isEntryComplete,
  locationSlot,
  mayDouble,
  moveFromTo,
  newLiveBoard,
  NO_STEPS,
  nextCrawfordState,
  offSlot,
  otherSide,
  performKeyAction,
  scoreAfterGame,
  setDoubleOffered,
  setRolledDice,
  setSlotCount,
  sideOnRoll,
  startPosition,
  takeDouble,
} from '../game';
import { InteractionPhase } from '../board/zones';

export const OPENING_DOUBLE_BANNER = "The opening roll can't be a double — enter two different dice.";

/** A game of the transcription that has ended. */
export interface FinishedGame {
  turns: TurnRecord[];
  grades: (TurnGrade | null)[];
  result: GameResult | null;
}

export interface ResetSnapshot {
  board: LiveBoard;
  turnStart: PositionRecord | null;
  pendingDie: number | null;
}

export interface EntryMachine {
  live: boolean;
  board: LiveBoard;
  /** Free edit: checkers go anywhere and the turn is stored as an edit, never graded. */
  freeEdit: boolean;
  turns: TurnRecord[];
  /** One per turn; null until graded. */
  grades: (TurnGrade | null)[];
  result: GameResult | null;
  matchWinner: Side | null;
  banner: string | null;
  pendingDie: number | null;
  doubler: Side | null;
  /** The position when the double was offered, before the cube moved. */
  doublePosition: PositionRecord | null;
  /** The position when the roll was entered; none between turns. */
  turnStart: PositionRecord | null;
  /** The position at the start of the turn, dice still to be entered. */
  turnBase: PositionRecord | null;
  resetSnapshot: ResetSnapshot | null;
  /** The browsed turn of the current game, or null while live. */
  browsed: number | null;
  showAfter: boolean;
  finishedGames: FinishedGame[];
  /** ISO 8601 once the transcription is finished. */
  endedUtc: string | null;
}

/** What an action leaves for the screen besides the new state. */
export interface Outcome {
  state: EntryMachine;
  /** Indexes of current-game turns to grade now. */
  grade?: number[];
  /** A warning to log. */
  warning?: string;
}

const same = (state: EntryMachine): Outcome => ({ state });

function toRoll(position: PositionRecord): PositionRecord {
  return {
    ...position,
    dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false, isDoubleOffered: false },
  };
}

function turnOf(side: Side | null): Turn {
  return side === Side.Bottom ? Turn.Bottom : side === Side.Top ? Turn.Top : Turn.None;
}

/** The first position of a game: no side on roll, dice to be entered. */
export function gameStartPosition(matchLength: number, bottomScore: number, topScore: number, crawford: boolean): PositionRecord {
  return { ...startPosition(), matchLength, bottomScore, topScore, crawford };
}

/** A transcription that is not live: what the screen holds before New or Resume. */
export function idleMachine(): EntryMachine {
  const position = startPosition();
  return {
    live: false,
    board: newLiveBoard(position),
    freeEdit: false,
    turns: [],
    grades: [],
    result: null,
    matchWinner: null,
    banner: null,
    pendingDie: null,
    doubler: null,
    doublePosition: null,
    turnStart: null,
    turnBase: position,
    resetSnapshot: null,
    browsed: null,
    showAfter: false,
    finishedGames: [],
    endedUtc: null,
  };
}

/** A live transcription starting at a game's first position. */
export function startedMachine(position: PositionRecord): EntryMachine {
  return { ...idleMachine(), live: true, board: newLiveBoard(position), turnBase: position };
}

// ---- conditions ----

const active = (s: EntryMachine) => s.live && s.browsed === null;
const position = (s: EntryMachine) => s.board.position;
const open = (s: EntryMachine) => active(s) && s.result === null && s.doubler === null;

export function enteringDice(s: EntryMachine): boolean {
  return open(s) && position(s).dice.needsToRoll;
}
export function diceRetypable(s: EntryMachine): boolean {
  return open(s) && !position(s).dice.needsToRoll && s.board.entry.applied.length === 0;
}
export function acceptingDieKeys(s: EntryMachine): boolean {
  return enteringDice(s) || diceRetypable(s);
}
export function diceEntryUndoable(s: EntryMachine): boolean {
  return active(s) && (s.pendingDie !== null || diceRetypable(s));
}
export function canUndo(s: EntryMachine): boolean {
  return active(s) && s.board.entry.applied.length > 0;
}
export function canReset(s: EntryMachine): boolean {
  return open(s) && !position(s).dice.needsToRoll;
}
export function canFinalize(s: EntryMachine): boolean {
  return canReset(s) && (s.freeEdit || isEntryComplete(s.board));
}
export function canFan(s: EntryMachine): boolean {
  return canReset(s) && s.turnStart !== null;
}
export function canDouble(s: EntryMachine): boolean {
  const side = sideOnRoll(position(s));
  return enteringDice(s) && s.pendingDie === null && s.turns.length > 0 && side !== null && mayDouble(position(s), side);
}
export function awaitingAnswer(s: EntryMachine): boolean {
  return active(s) && s.doubler !== null && s.result === null;
}
export function canTakeBack(s: EntryMachine): boolean {
  return active(s) && s.turns.length > 0;
}
export function canResetOrUndoReset(s: EntryMachine): boolean {
  return active(s) && (s.resetSnapshot !== null || (canReset(s) && s.turnBase !== null));
}

export function interactionPhaseOf(s: EntryMachine): InteractionPhase {
  if (!open(s) || position(s).dice.needsToRoll || s.pendingDie !== null) return InteractionPhase.None;
  return isEntryComplete(s.board) ? InteractionPhase.Pickup : InteractionPhase.Move;
}

/** Moves can be entered: a roll on the board and nothing that stops the turn. */
function entering(s: EntryMachine): boolean {
  return open(s) && !position(s).dice.needsToRoll;
}

/** The legal next steps and the dice that still have one, for the board to show. */
export function nextSteps(s: EntryMachine): AvailableSteps {
  const side = sideOnRoll(position(s));
  if (!entering(s) || side === null) return NO_STEPS;
  return availableSteps(s.board.entry, position(s).points, side);
}

/** The board's position: while a first die is pending, that die and a 0. */
export function livePosition(s: EntryMachine): PositionRecord {
  const shown = position(s);
  if (s.pendingDie === null) return shown;
  return { ...shown, dice: { ...shown.dice, die1: s.pendingDie, die2: 0, needsToRoll: false, movesCompleted: false } };
}

export const StripKind = {
  None: 'none',
  Browsing: 'browsing',
  MatchWon: 'match-won',
  GameOver: 'game-over',
  Awaiting: 'awaiting',
  Entry: 'entry',
} as const;
export type StripKind = (typeof StripKind)[keyof typeof StripKind];

/** Which contents the status strip under the board shows. */
export function stripKind(s: EntryMachine): StripKind {
  if (!s.live) return StripKind.None;
  if (s.browsed !== null) return StripKind.Browsing;
  if (s.matchWinner !== null) return StripKind.MatchWon;
  if (s.result !== null) return StripKind.GameOver;
  if (s.doubler !== null) return StripKind.Awaiting;
  return StripKind.Entry;
}

// ---- entering the roll ----

export function enterDie(s: EntryMachine, die: number): Outcome {
  if (!acceptingDieKeys(s) || !Number.isInteger(die) || die < 1 || die > 6) return same(s);
  if (s.pendingDie === null) return same({ ...s, resetSnapshot: null, pendingDie: die });
  const first = s.pendingDie;
  const opening = s.turns.length === 0;
  if (opening && first === die) return same({ ...s, resetSnapshot: null, banner: OPENING_DOUBLE_BANNER });
  // On the opening turn the higher die decides who starts, so the side on roll goes first.
  const base: LiveBoard = opening ? { ...s.board, position: { ...position(s), turn: Turn.None } } : s.board;
  const board = setRolledDice(base, first, die);
  return same({ ...s, resetSnapshot: null, pendingDie: null, board, turnStart: board.position, banner: null });
}

export function undoDiceEntry(s: EntryMachine): Outcome {
  if (!diceEntryUndoable(s)) return same(s);
  if (s.pendingDie !== null) return same({ ...s, pendingDie: null });
  return same({ ...s, resetSnapshot: null, turnStart: null, board: newLiveBoard(toRoll(position(s))) });
}

// ---- entering moves ----

export function pointer(s: EntryMachine, scheme: SchemeTable, kind: ClickKind, slot: number): Outcome {
  if (!entering(s) || s.pendingDie !== null) return same(s);
  const result = handlePointer(s.board, scheme, kind, slot, s.freeEdit);
  const next = { ...s, board: result.board };
  return result.shortcut === 'finalize' ? finalize(next) : same(next);
}

/** A click on the board's "Pick up dice" zone. */
export function pickUp(s: EntryMachine): Outcome {
  return interactionPhaseOf(s) === InteractionPhase.Pickup ? finalize(s) : same(s);
}

function placeName(location: BoardLocation): string {
  if (location.kind === LocationKind.Point) return `point ${location.slot}`;
  return `${location.side} ${location.kind}`;
}

export function drag(s: EntryMachine, from: BoardLocation, to: BoardLocation): Outcome {
  if (!entering(s) || s.pendingDie !== null) return same(s);
  const shown = position(s);
  if (s.freeEdit) {
    const moved = editorMove(shown.points, from, to);
    if (!moved.ok) return { state: s, warning: `Transcribe: free-edit drag refused (${moved.reason}) ${placeName(from)} → ${placeName(to)}` };
    return same({ ...s, board: { ...s.board, position: { ...shown, points: moved.points } } });
  }
  const side = sideOnRoll(shown);
  if (side === null) return same(s);
  const fromSlot = locationSlot(from);
  const toSlot = to.kind === LocationKind.Off ? offSlot(side) : locationSlot(to);
  if (fromSlot === null || toSlot === null) return same(s);
  const made = moveFromTo(s.board.entry, shown.points, fromSlot, toSlot, side);
  if (made.moves.length === 0) return same(s);
  const board: LiveBoard = {
    position: { ...shown, points: made.points, dice: { ...shown.dice, movesCompleted: made.state.movesCompleted } },
    entry: made.state,
  };
  return same({ ...s, board });
}

/** A count edit of the board in free edit. */
export function setCount(s: EntryMachine, change: { slot: number; player: Side; count: number }): Outcome {
  if (!entering(s) || !s.freeEdit) return same(s);
  const shown = position(s);
  return same({ ...s, board: { ...s.board, position: { ...shown, points: setSlotCount(shown.points, change) } } });
}

export function undo(s: EntryMachine, action: EntryAction): Outcome {
  if (!canUndo(s)) return same(s);
  return same({ ...s, board: performKeyAction(s.board, action, s.freeEdit).board });
}

// ---- recording turns ----

function cubeOf(p: PositionRecord): Pick<TurnRecord, 'cubeValue' | 'cubeOwner'> {
  return { cubeValue: p.cubeValue, cubeOwner: p.cubeOwner };
}

function recordPlayed(s: EntryMachine, start: PositionRecord): { state: EntryMachine; graded: boolean } {
  const shown = position(s);
  const player = sideOnRoll(start) ?? Side.Bottom;
  const base = { player, die1: start.dice.die1, die2: start.dice.die2, action: TurnAction.Normal, ...cubeOf(shown), positionBefore: start, positionAfter: shown };
  const turn: TurnRecord = s.freeEdit
    ? { ...base, notation: '(edit)', illegalEdit: true }
    : { ...base, notation: entryNotation(start.points, player, s.board.entry.applied) };
  return { state: { ...s, turns: [...s.turns, turn], grades: [...s.grades, null], turnStart: null }, graded: !s.freeEdit };
}

function passTurn(s: EntryMachine): EntryMachine {
  const shown = position(s);
  const side = sideOnRoll(shown);
  const next = toRoll({ ...shown, turn: turnOf(side === null ? null : otherSide(side)) });
  return { ...s, board: newLiveBoard(next), turnBase: next };
}

/** The end of a played turn: the game ends when the board shows a finished game, else the turn passes. */
function afterPlayed(s: EntryMachine, graded: boolean, now: Date): Outcome {
  const grade = graded ? [s.turns.length - 1] : [];
  const won = gameResult(position(s));
  return { state: won === null ? passTurn(s) : endGame(s, won, now), grade };
}

export function finalize(s: EntryMachine, now: Date = new Date()): Outcome {
  if (!canFinalize(s) || s.turnStart === null) return same(s);
  const recorded = recordPlayed({ ...s, resetSnapshot: null }, s.turnStart);
  return afterPlayed(recorded.state, recorded.graded, now);
}

/** Fan: the roll stands, nothing moves. */
export function fan(s: EntryMachine, now: Date = new Date()): Outcome {
  if (!canFan(s) || s.turnStart === null) return same(s);
  const start = s.turnStart;
  const board: LiveBoard = {
    position: { ...start, dice: { ...start.dice, movesCompleted: true } },
    entry: { diceOrder: [], applied: [], swapped: false, movesCompleted: true },
  };
  const recorded = recordPlayed({ ...s, resetSnapshot: null, board }, start);
  return afterPlayed(recorded.state, recorded.graded, now);
}

/** The side whose roll is due and who cannot enter from the bar, or null. */
export function closedOutSide(s: EntryMachine): Side | null {
  const side = sideOnRoll(position(s));
  if (!enteringDice(s) || s.pendingDie !== null || side === null) return null;
  return isClosedOut(position(s).points, side) ? side : null;
}

/** The turn of a side closed out on the bar: no roll, nothing moved. */
export function passClosedOut(s: EntryMachine): Outcome {
  const side = closedOutSide(s);
  if (side === null) return same(s);
  const before = position(s);
  const turn: TurnRecord = { player: side, die1: 0, die2: 0, action: TurnAction.Normal, notation: '', ...cubeOf(before), positionBefore: before, positionAfter: before };
  return same(passTurn({ ...s, turns: [...s.turns, turn], grades: [...s.grades, null], pendingDie: null, resetSnapshot: null, turnStart: null }));
}

// ---- the cube ----

export function double(s: EntryMachine): Outcome {
  if (!canDouble(s)) return same(s);
  const before = position(s);
  const doubler = sideOnRoll(before)!;
  const turn: TurnRecord = {
    player: doubler,
    die1: 0,
    die2: 0,
    action: TurnAction.Double,
    notation: '',
    cubeValue: before.cubeValue * 2,
    cubeOwner: before.cubeOwner,
    positionBefore: before,
    positionAfter: before,
  };
  const state: EntryMachine = {
    ...s,
    resetSnapshot: null,
    doubler,
    doublePosition: before,
    turns: [...s.turns, turn],
    grades: [...s.grades, null],
    board: newLiveBoard(setDoubleOffered(before, true)),
  };
  return { state, grade: [state.turns.length - 1] };
}

export function take(s: EntryMachine): Outcome {
  if (!awaitingAnswer(s) || s.doubler === null || s.doublePosition === null) return same(s);
  const remembered = s.doublePosition;
  const taker = otherSide(s.doubler);
  const turn: TurnRecord = {
    player: taker,
    die1: 0,
    die2: 0,
    action: TurnAction.Take,
    notation: '',
    cubeValue: remembered.cubeValue * 2,
    cubeOwner: taker,
    positionBefore: setDoubleOffered(remembered, true),
    positionAfter: remembered,
  };
  const next = toRoll({ ...takeDouble(position(s), taker), turn: turnOf(s.doubler) });
  const state: EntryMachine = {
    ...s,
    doubler: null,
    doublePosition: null,
    turns: [...s.turns, turn],
    grades: [...s.grades, null],
    board: newLiveBoard(next),
    turnBase: next,
  };
  return { state, grade: [state.turns.length - 1] };
}

export function drop(s: EntryMachine, now: Date = new Date()): Outcome {
  if (!awaitingAnswer(s) || s.doubler === null || s.doublePosition === null) return same(s);
  const remembered = s.doublePosition;
  const turn: TurnRecord = {
    player: otherSide(s.doubler),
    die1: 0,
    die2: 0,
    action: TurnAction.Drop,
    notation: '',
    ...cubeOf(remembered),
    positionBefore: setDoubleOffered(remembered, true),
    positionAfter: remembered,
  };
  const result = dropResult(position(s), s.doubler);
  const recorded: EntryMachine = { ...s, doubler: null, doublePosition: null, turns: [...s.turns, turn], grades: [...s.grades, null] };
  return { state: endGame(recorded, result, now), grade: [recorded.turns.length - 1] };
}

// ---- games ----

/** The result kept, the score moved on, the entry emptied; a won match is finished now. */
export function endGame(s: EntryMachine, result: GameResult, now: Date = new Date()): EntryMachine {
  const shown = position(s);
  const score = scoreAfterGame(shown, result);
  const finalPosition: PositionRecord = {
    ...shown,
    bottomScore: score.bottomScore,
    topScore: score.topScore,
    dice: { ...shown.dice, isDoubleOffered: false },
  };
  return {
    ...s,
    result,
    matchWinner: score.matchWinner,
    board: newLiveBoard(finalPosition),
    turnStart: null,
    pendingDie: null,
    endedUtc: score.matchWinner !== null && s.endedUtc === null ? now.toISOString() : s.endedUtc,
  };
}

/** Whether an earlier game of the transcription, or the current one, was the Crawford game. */
function crawfordPlayed(s: EntryMachine): boolean {
  return s.finishedGames.some((game) => game.turns[0]?.positionBefore.crawford === true);
}

export function nextGame(s: EntryMachine): Outcome {
  if (!s.live || s.result === null || s.matchWinner !== null) return same(s);
  const last = position(s);
  const { crawford } = nextCrawfordState(last, crawfordPlayed(s));
  const start = gameStartPosition(last.matchLength, last.bottomScore, last.topScore, crawford);
  return same({
    ...startedMachine(start),
    freeEdit: s.freeEdit,
    finishedGames: [...s.finishedGames, { turns: s.turns, grades: s.grades, result: s.result }],
  });
}

export function takeBack(s: EntryMachine): Outcome {
  if (!canTakeBack(s)) return same(s);
  const turn = s.turns[s.turns.length - 1]!;
  const cleared: EntryMachine = {
    ...s,
    turns: s.turns.slice(0, -1),
    grades: s.grades.slice(0, -1),
    result: null,
    matchWinner: null,
    endedUtc: null,
    pendingDie: null,
    resetSnapshot: null,
    turnStart: null,
    banner: null,
  };
  if (turn.action === TurnAction.Take || turn.action === TurnAction.Drop) {
    const before = turn.positionBefore;
    return same({ ...cleared, board: newLiveBoard(setDoubleOffered(before, true)), doubler: otherSide(turn.player), doublePosition: setDoubleOffered(before, false) });
  }
  const before = toRoll({ ...turn.positionBefore, turn: turnOf(turn.player) });
  return same({ ...cleared, board: newLiveBoard(before), turnBase: before, doubler: null, doublePosition: null });
}

export function reset(s: EntryMachine): Outcome {
  if (!active(s)) return same(s);
  const snapshot = s.resetSnapshot;
  if (snapshot !== null) return same({ ...s, board: snapshot.board, turnStart: snapshot.turnStart, pendingDie: snapshot.pendingDie, resetSnapshot: null });
  if (!canReset(s) || s.turnBase === null) return same(s);
  return same({
    ...s,
    resetSnapshot: { board: s.board, turnStart: s.turnStart, pendingDie: s.pendingDie },
    board: newLiveBoard(toRoll(s.turnBase)),
    turnStart: null,
    pendingDie: null,
  });
}

export function setFreeEdit(s: EntryMachine, on: boolean): Outcome {
  return same({ ...s, freeEdit: on });
}

// ---- browsing ----

export function browse(s: EntryMachine, index: number | null): Outcome {
  if (!s.live) return same(s);
  const browsed = index === null || s.turns.length === 0 ? null : Math.max(0, Math.min(s.turns.length - 1, index));
  return same({ ...s, browsed, showAfter: browsed === null ? false : s.showAfter });
}

export function setShowAfter(s: EntryMachine, showAfter: boolean): Outcome {
  return same({ ...s, showAfter });
}

// ---- match settings ----

function withPosition(s: EntryMachine, change: (p: PositionRecord) => PositionRecord): EntryMachine {
  return {
    ...s,
    board: { ...s.board, position: change(position(s)) },
    turnBase: s.turnBase === null ? null : change(s.turnBase),
    turnStart: s.turnStart === null ? null : change(s.turnStart),
  };
}

const wholeAtLeastZero = (value: number) => (Number.isFinite(value) ? Math.max(0, Math.trunc(value)) : 0);

export function setMatchLength(s: EntryMachine, value: number): Outcome {
  if (!s.live) return same(s);
  const matchLength = wholeAtLeastZero(value);
  return same(withPosition(s, (p) => ({ ...p, matchLength, crawford: isCrawfordGame(matchLength, p.bottomScore, p.topScore, false) })));
}

export function setScore(s: EntryMachine, side: Side, value: number): Outcome {
  if (!s.live) return same(s);
  const score = wholeAtLeastZero(value);
  return same(withPosition(s, (p) => (side === Side.Bottom ? { ...p, bottomScore: score } : { ...p, topScore: score })));
}

/** The grade of a turn, when that turn is still the one at its index. */
export function withGrade(s: EntryMachine, index: number, turn: TurnRecord, grade: TurnGrade | null): EntryMachine {
  if (s.turns[index] !== turn) return s;
  const grades = s.grades.slice();
  grades[index] = grade;
  return { ...s, grades };
}

/** The position the board shows: a browsed turn's before or after, else the live one. */
export function shownPosition(s: EntryMachine): PositionRecord {
  const turn = s.browsed === null ? undefined : s.turns[s.browsed];
  if (turn === undefined) return livePosition(s);
  return s.showAfter ? turn.positionAfter : turn.positionBefore;
}
