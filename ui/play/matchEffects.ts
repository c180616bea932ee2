// What the Play match machine's actions answer: the next state and the effects the reactive shell
// runs for it, with the small helpers every action builds them with.

import type { BotOption } from '../analysis/engine/bots';
import type { Grader } from '../analysis/engine/graders';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import { type LiveBoard, type PlayMove, type PositionRecord, Side, Turn, TurnAction, type TurnRecord, setDoubleOffered } from '../game';
import type { MatchState } from './matchState';
import type { DoubleOffer } from './resume';
import type { OpponentMode } from './opponentMode';
import type { TutorAsk } from './tutorGate';

export interface MatchConfig {
  matchLength: number;
  bottomScore: number;
  topScore: number;
  crawford?: boolean;
  opponentMode: OpponentMode;
  bot?: BotOption | null;
}

/** A pause's end, with the board it was started on: a pause outlived by a change does nothing. */
export type TimerEvent =
  | { kind: 'autoCommit'; generation: number }
  | { kind: 'noMove'; generation: number }
  | { kind: 'closedOut'; generation: number; side: Side };

/** A message to the other copy of a peer match; what it is for stands only once it went out. */
export type Telling =
  | { kind: 'play'; record: TurnRecord; grade: TurnGrade | null; moves: PlayMove[]; nonce: number | null; generation: number }
  | { kind: 'double'; offerer: Side }
  | { kind: 'cubeReply'; takes: boolean; offer: DoubleOffer };

export type Effect =
  /** Roll for the opening until the dice differ. */
  | { kind: 'rollOpening' }
  /** The local player's roll; `failure` is the log line when it fails. */
  | { kind: 'roll'; failure: string }
  /** The opponent's seat (the bot, the remote player) takes its turn. */
  | { kind: 'opponentTurn' }
  /** The opponent's seat answers the local player's double. */
  | { kind: 'opponentAnswers'; offer: DoubleOffer }
  /** Ask the move grader for the best bear-off, played for the local player. */
  | { kind: 'greedyBearOff'; generation: number; grader: Grader }
  | { kind: 'timer'; ms: number; event: TimerEvent }
  | { kind: 'askTutor'; ask: TutorAsk; move: Grader; cube: Grader | null }
  | { kind: 'tell'; telling: Telling }
  /** Queue a record for grading in the background. */
  | { kind: 'grade'; record: TurnRecord }
  /** Grading held while the screen was busy may go on. */
  | { kind: 'workGrading' }
  /** A game is left: grading not started is dropped; with `keepAnswers` the answers to come still arrive. */
  | { kind: 'clearGrading'; keepAnswers: boolean }
  | { kind: 'save' }
  /** Save at once, dropping a save that waits. */
  | { kind: 'saveNow' }
  /** A new match starts unsaved, a resumed one saved. */
  | { kind: 'resetSaver'; saved: boolean }
  /** The match ends now: the shell stamps the time. */
  | { kind: 'stampMatchEnd' }
  | { kind: 'logError'; message: string; detail: unknown };

export interface Outcome {
  state: MatchState;
  effects: readonly Effect[];
}

export const same = (state: MatchState, ...effects: Effect[]): Outcome => ({ state, effects });

export function chain(first: Outcome, next: (state: MatchState) => Outcome): Outcome {
  const second = next(first.state);
  return { state: second.state, effects: [...first.effects, ...second.effects] };
}

export const copyOf = (position: PositionRecord): PositionRecord => ({ ...position, dice: { ...position.dice } });
export const turnOf = (side: Side): Turn => (side === Side.Bottom ? Turn.Bottom : Turn.Top);
export const TO_ROLL = { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false } as const;

/** A new board: every pause and answer started on the old one is outlived. */
export const withBoard = (s: MatchState, live: LiveBoard): MatchState => ({ ...s, live, generation: s.generation + 1 });

/** A change worth saving: only once the match has a turn. */
export function saved(s: MatchState): Effect[] {
  return s.matchId !== null && (s.turns.length > 0 || s.finished.length > 0) ? [{ kind: 'save' }] : [];
}

export function cubeRecord(player: Side, action: TurnAction, cubeValue: number, position: PositionRecord): TurnRecord {
  return { player, die1: 0, die2: 0, action, notation: '', cubeValue, cubeOwner: position.cubeOwner, positionBefore: position, positionAfter: position };
}

/** A take or drop of the double offered at `offer`: decided on the doubler's position with the double offered. */
export function answerRecord(player: Side, action: TurnAction, cubeValue: number, offer: PositionRecord): TurnRecord {
  return { ...cubeRecord(player, action, cubeValue, offer), positionBefore: setDoubleOffered(offer, true) };
}

/** A turn without dice or moves: a pass, or the roll at which a double was missed. */
export function emptyRecord(player: Side, position: PositionRecord): TurnRecord {
  return cubeRecord(player, TurnAction.Normal, position.cubeValue, position);
}
