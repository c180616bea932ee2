// The Play screen's match as plain data, and what the screen reads of it: who sits where, who
// may do what now, the names shown, the log and position shown while browsing, and when an open
// confirmation still holds. The machine's actions (matchMachine.ts) produce each new state.

import type { BotOption } from '../analysis/engine/bots';
import type { EngineInfo } from '../host/commands';
import type { Grader } from '../analysis/engine/graders';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import {
  DecisionKind,
  type GameResult,
  type LiveBoard,
  type PositionRecord,
  Side,
  type TurnRecord,
  isEntryComplete,
  modeRules,
  newLiveBoard,
  startPosition,
} from '../game';
import type { FirstAttempt } from '../game/turns';
import type { StoredDiceRecord } from '../game/diceRecord';
import type { AgreedMatch } from '../peer/session';
import type { DoubleOffer, FinishedGame } from './resume';
import { OpponentMode } from './opponentMode';
import { BotSpeed, type CycleView, type Permissions, interactionPhase, localMayDouble, opponentName, permissions } from './turnCycle';
import { resultHeadline } from './matchFlow';
import { DEFAULT_TUTOR, type TutorSettings } from './tutor';
import type { TutorCard } from './tutorGate';

export const Confirmation = { Double: 'double', Drop: 'drop' } as const;
export type Confirmation = (typeof Confirmation)[keyof typeof Confirmation];

export interface MatchState {
  opponentMode: OpponentMode;
  localSide: Side;
  bot: BotOption | null;
  botSpeed: BotSpeed;
  /** The agreed peer match while its seat is taken; its link may have ended since. */
  peer: AgreedMatch | null;
  /** Why the peer link ended, or null while it is up. */
  linkEnded: string | null;
  live: LiveBoard;
  /** Bumped by every change of the board that a pending timer or answer must notice. */
  generation: number;
  openingPending: boolean;
  busy: boolean;
  /**
   * The local player's dice are on their way (in a peer match the other copy takes part in the
   * roll): nothing else is rolled or doubled until they come.
   */
  rolling: boolean;
  /** A message to the other copy is on its way; the step that sent it waits for the answer. */
  telling: boolean;
  errorLine: string | null;
  turns: TurnRecord[];
  grades: (TurnGrade | null)[];
  /** The position when the side on roll got its dice; null between turns. */
  moveStart: PositionRecord | null;
  offer: DoubleOffer | null;
  result: GameResult | null;
  headline: string;
  finished: FinishedGame[];
  matchWinner: Side | null;
  matchEnd: string | null;
  crawfordPlayed: boolean;
  matchId: string | null;
  /** Seat names a resumed or peer match gave (Bottom, Top). */
  firstName: string | null;
  secondName: string | null;
  /** The stored engine of the second seat when its bot was not found, kept for the next save. */
  secondEngineId: number | null;
  /** A resumed peer match's dice record: written back as it was, so that a save never drops it. */
  keptDiceRecord: StoredDiceRecord | null;
  boardViewChosen: boolean;
  autoPlayForced: boolean;
  autoRoll: boolean;
  greedyBearOff: boolean;
  tutor: TutorSettings;
  tutorRequest: TutorCard | null;
  tutorBusy: DecisionKind | null;
  pendingFirstAttempt: FirstAttempt | null;
  moveGrader: Grader | null;
  cubeGrader: Grader | null;
  engines: readonly EngineInfo[];
  /** Browsing: a finished game (index) and a turn of the shown log, or null for the live game. */
  selectedGame: number | null;
  selectedTurn: number | null;
  showAfter: boolean;
  /** The number the next roll of the match takes, and the last one taken. */
  nextRoll: number;
  lastRoll: number | null;
  /** When the dice of the remote player's current turn arrived, in clock milliseconds. */
  rollArrivedAt: number;
  confirmation: { kind: Confirmation; key: string } | null;
  autoPlayedRoll: number | null;
  autoPlaying: boolean;
  /** The opponent rolls next right after their double was taken: no second double check. */
  afterTake: boolean;
}

/** What belongs to the game in play: every game, and the screen before any, starts with these. */
export type GameFields = Pick<
  MatchState,
  | 'turns'
  | 'grades'
  | 'moveStart'
  | 'offer'
  | 'result'
  | 'headline'
  | 'busy'
  | 'rolling'
  | 'errorLine'
  | 'boardViewChosen'
  | 'tutorRequest'
  | 'tutorBusy'
  | 'pendingFirstAttempt'
  | 'confirmation'
  | 'afterTake'
  | 'selectedGame'
  | 'selectedTurn'
  | 'showAfter'
>;

/** A game's fields as it starts: nothing logged, pending, shown or browsed. */
export function freshGameFields(): GameFields {
  return {
    turns: [],
    grades: [],
    moveStart: null,
    offer: null,
    result: null,
    headline: '',
    busy: false,
    rolling: false,
    errorLine: null,
    boardViewChosen: false,
    tutorRequest: null,
    tutorBusy: null,
    pendingFirstAttempt: null,
    confirmation: null,
    afterTake: false,
    selectedGame: null,
    selectedTurn: null,
    showAfter: false,
  };
}

/** The screen before any match: the start position, nothing pending. */
export function newMatchState(): MatchState {
  return {
    ...freshGameFields(),
    opponentMode: OpponentMode.Bot,
    localSide: Side.Bottom,
    bot: null,
    botSpeed: BotSpeed.Normal,
    peer: null,
    linkEnded: null,
    live: newLiveBoard(startPosition()),
    generation: 0,
    openingPending: true,
    telling: false,
    finished: [],
    matchWinner: null,
    matchEnd: null,
    crawfordPlayed: false,
    matchId: null,
    firstName: null,
    secondName: null,
    secondEngineId: null,
    keptDiceRecord: null,
    autoPlayForced: true,
    autoRoll: false,
    greedyBearOff: false,
    tutor: { ...DEFAULT_TUTOR },
    moveGrader: null,
    cubeGrader: null,
    engines: [],
    nextRoll: 0,
    lastRoll: null,
    rollArrivedAt: 0,
    autoPlayedRoll: null,
    autoPlaying: false,
  };
}

export const isBrowsing = (s: MatchState): boolean => s.selectedTurn !== null || s.selectedGame !== null;
export const isMatchOver = (s: MatchState): boolean => s.matchWinner !== null || s.matchEnd !== null;
export const isTutorBlocking = (s: MatchState): boolean => s.tutorRequest !== null || s.tutorBusy !== null;

export function opponentOf(s: MatchState): string {
  return opponentName(s.opponentMode, s.bot?.name ?? null, s.peer?.remoteName ?? null, s.secondName);
}

/** The name shown for a side's seat. */
export function seatName(s: MatchState, side: Side): string {
  if (s.opponentMode === OpponentMode.TwoPlayer) return side === Side.Bottom ? s.firstName || 'Bottom' : opponentOf(s);
  return side === s.localSide ? 'You' : opponentOf(s);
}

/** The answer to a pending double is given here: always in a two-player match, else when the other side offered. */
export function localAnswerDue(s: MatchState): boolean {
  if (s.offer === null || s.result !== null) return false;
  return s.opponentMode === OpponentMode.TwoPlayer || s.offer.offerer !== s.localSide;
}

export function cycleView(s: MatchState): CycleView {
  return {
    opponentMode: s.opponentMode,
    localSide: s.localSide,
    hasBot: s.bot !== null,
    position: s.live.position,
    openingPending: s.openingPending,
    browsing: isBrowsing(s),
    matchOver: isMatchOver(s),
    hasResult: s.result !== null,
    busy: s.busy,
    rolling: s.rolling,
    tutorCard: isTutorBlocking(s),
    doublePending: s.offer !== null,
    turnsLogged: s.turns.length,
    peerLinkEnded: s.peer === null || s.linkEnded !== null,
    movesEntered: s.live.entry.applied.length,
    entryComplete: isEntryComplete(s.live),
  };
}

export const permissionsOf = (s: MatchState): Permissions => permissions(cycleView(s));
export const phaseOf = (s: MatchState) => interactionPhase(cycleView(s));
export const mayDoubleNow = (s: MatchState): boolean => localMayDouble(cycleView(s));

/** The side on roll sits at this machine: both sides in a two-player match, else the local side. */
export const playsHere = (s: MatchState, side: Side): boolean => s.opponentMode === OpponentMode.TwoPlayer || side === s.localSide;

export function turnsInMatch(s: MatchState): number {
  return s.finished.reduce((count, game) => count + game.turns.length, s.turns.length);
}

/** Grades are shown during the game only in modes that show errors, else once the game has a result. */
export function gradesShown(s: MatchState): boolean {
  return modeRules(s.tutor.mode).showsErrorsDuringGame || s.result !== null || s.selectedGame !== null;
}

/** The log shown: the selected finished game's, else the current game's. */
export function shownTurns(s: MatchState): readonly TurnRecord[] {
  return s.selectedGame === null ? s.turns : (s.finished[s.selectedGame]?.turns ?? []);
}
export function shownGrades(s: MatchState): readonly (TurnGrade | null)[] {
  return s.selectedGame === null ? s.grades : (s.finished[s.selectedGame]?.grades ?? []);
}

/** The position the board shows: a browsed turn's, else the live one. */
export function shownPosition(s: MatchState): PositionRecord {
  const turn = s.selectedTurn === null ? undefined : shownTurns(s)[s.selectedTurn];
  if (turn === undefined) return s.live.position;
  return s.showAfter ? turn.positionAfter : turn.positionBefore;
}

/** What a confirmation watches: it closes by itself when any of these change. */
export function watchedKey(s: MatchState): string {
  const { turn, dice } = s.live.position;
  return JSON.stringify([turn, dice.die1, dice.die2, dice.needsToRoll, s.offer?.offerer ?? null, s.selectedGame, s.selectedTurn, s.result !== null]);
}

/** The confirmation shown now, if the state it was opened in still holds. */
export function shownConfirmation(s: MatchState): Confirmation | null {
  const shown = s.confirmation;
  return shown !== null && shown.key === watchedKey(s) ? shown.kind : null;
}

/** The result card's headline for a game's result, with the match's end when it was won. */
export function headlineFor(s: MatchState, result: GameResult, matchWinner: Side | null): string {
  const position = s.live.position;
  // The match's score as its winner reads it: the winner's first, as in "wins the match 3–0".
  const [winner, loser] = matchWinner === Side.Top ? [position.topScore, position.bottomScore] : [position.bottomScore, position.topScore];
  const end = matchWinner === null ? null : { winnerName: seatName(s, matchWinner), winnerScore: winner, loserScore: loser };
  return resultHeadline(seatName(s, result.winner), result, end);
}
