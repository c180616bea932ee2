// The Play screen's match: the live board, the turn log with its grades, the dice, the opening
// roll, the local player's, the bot's and the remote player's turns with their pauses, the
// no-move and closed-out rules, auto-play, the cube (also over the peer link), the tutor's
// checkpoints, background grading, the end of games and matches, resuming a stored match and
// saving it. Views read its state and call its actions.

import { type BotOption, botMove as engineBotMove } from '../analysis/engine/bots';
import { type CubeAnalysis, type EngineInfo, requestCubeAnalysis } from '../analysis/engine/engines';
import type { Grader } from '../analysis/engine/graders';
import { gradeTurn as engineGradeTurn } from '../analysis/runs/grading';
import { type TurnGrade } from '../analysis/figures/turnGrade';
import {
  DecisionKind,
  EntryAction,
  type GameResult,
  type LiveBoard,
  type PlayMove,
  type PositionRecord,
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
  mayChangeMode,
  mayDouble,
  modeRules,
  newLiveBoard,
  nextCrawfordState,
  onlyPlay,
  otherSide,
  performKeyAction,
  positionToIds,
  scoreAfterGame,
  setDoubleOffered,
  setRolledDice,
  sideOnRoll,
  startPosition,
  takeDouble,
  toPlayMoves,
} from '../game';
import type { StoredDiceRecord } from '../game/diceRecord';
import type { FirstAttempt } from '../game/turns';
import { newMatchDocumentId, playSessionToReview, type SaveMatchInput, saveMatch as archiveSaveMatch } from '../library/matchArchive';
import { MatchSource } from '../library/matchDocument';
import { RollCounter } from '../peer/dice';
import type { AgreedMatch, PeerSession } from '../peer/session';
import { toStoredDiceRecord } from '../peer/transcript';
import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import { AutoSaver, SaveStatus } from '../library/autosaver.svelte';
import { botDoubles, botTakes } from './botCube';
import { freshGamePosition, resultHeadline, sessionEndHeadline } from './matchFlow';
import { PeerSeat } from './peerSeat';
import { REMOTE_PLAY_MIN_MS, checkRemotePlay, refusalText, watchesForDouble } from './remotePlay';
import { type DoubleOffer, type FinishedGame, type StoredMatch, resumeMatch } from './resume';
import {
  BOT_PAUSES,
  BotSpeed,
  CLOSED_OUT_PAUSE_MS,
  type CycleView,
  NO_MOVE_PAUSE_MS,
  NextStep,
  OpponentMode,
  interactionPhase,
  localMayDouble,
  opponentName,
  permissions,
  stepAfterTurnChange,
} from './turnCycle';
import { DEFAULT_TUTOR, type TutorSettings, checkerPlayStops, cubeActionStops, lossOf, missedDoubleStops, tutorCovers } from './tutor';

/** Where the dice come from: the local roller, or the peer match's roll coordinator. */
export interface DiceSource {
  roll(nonce: number): number[] | Promise<number[]>;
}

export type BotMover = (position: PositionRecord, die1: number, die2: number, bot: BotOption) => Promise<PlayMove[]>;

/** What starts a match: the bot set-up form's configuration, or two players at this machine. */
export interface MatchConfig {
  matchLength: number;
  bottomScore: number;
  topScore: number;
  crawford?: boolean;
  opponentMode: OpponentMode;
  bot?: BotOption | null;
}

export interface PlayGameDeps {
  dice: DiceSource;
  botMove?: BotMover;
  /** The cube grader's answer for a position with its side on roll as the one who may double. */
  cubeAnalysis?: (grader: Grader, position: PositionRecord) => Promise<CubeAnalysis>;
  gradeTurn?: (move: Grader, cube: Grader | null, record: TurnRecord) => Promise<TurnGrade>;
  saveMatch?: (input: SaveMatchInput) => Promise<string>;
  newMatchId?: () => string;
}

/** A tutor card: the decision, its analysis and loss, and what the two ways out do. */
export interface TutorRequest {
  decision: DecisionKind;
  analysis: TurnGrade;
  loss: number;
  cubeAction: TurnAction | null;
  proceed: () => void;
  revert: () => void;
}

export const Confirmation = { Double: 'double', Drop: 'drop' } as const;
export type Confirmation = (typeof Confirmation)[keyof typeof Confirmation];

async function engineCubeAnalysis(grader: Grader, position: PositionRecord): Promise<CubeAnalysis> {
  const { positionId, matchId } = positionToIds(position);
  return requestCubeAnalysis(grader.engineId, grader.level, positionId, matchId);
}

const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));
const copyOf = (position: PositionRecord): PositionRecord => ({ ...position, dice: { ...position.dice } });
const turnOf = (side: Side): Turn => (side === Side.Bottom ? Turn.Bottom : Turn.Top);
const TO_ROLL = { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false } as const;

/** A received play that the board refused; the link ends with its text. */
class RemotePlayRefused extends Error {}

export class PlayGame {
  opponentMode = $state<OpponentMode>(OpponentMode.Bot);
  localSide = $state<Side>(Side.Bottom);
  /** The other player's seat in a peer match, and why its link ended (null while it is up). */
  peer = $state.raw<PeerSeat | null>(null);
  linkEnded = $state<string | null>(null);
  bot = $state.raw<BotOption | null>(null);
  botSpeed = $state<BotSpeed>(BotSpeed.Normal);
  live = $state.raw<LiveBoard>(newLiveBoard(startPosition()));
  openingPending = $state(true);
  busy = $state(false);
  errorLine = $state<string | null>(null);
  turns = $state.raw<TurnRecord[]>([]);
  grades = $state.raw<(TurnGrade | null)[]>([]);
  /** The current game's records whose grading runs or waits. */
  pendingGrades = $state.raw<ReadonlySet<TurnRecord>>(new Set());
  moveStart = $state.raw<PositionRecord | null>(null);
  offer = $state.raw<DoubleOffer | null>(null);
  result = $state.raw<GameResult | null>(null);
  headline = $state('');
  finished = $state.raw<FinishedGame[]>([]);
  matchWinner = $state<Side | null>(null);
  matchEnd = $state<string | null>(null);
  crawfordPlayed = $state(false);
  matchId = $state<string | null>(null);
  /** Seat names a resumed match stored (Bottom, Top). */
  firstName = $state<string | null>(null);
  secondName = $state<string | null>(null);
  /** The stored engine of the second seat when its bot was not found, kept for the next save. */
  private secondEngineId: number | null = null;
  /** A resumed peer match's dice record: written back as it was, so that a save never drops it. */
  private keptDiceRecord: StoredDiceRecord | null = null;
  boardViewChosen = $state(false);
  autoPlayForced = $state(true);
  autoRoll = $state(false);
  greedyBearOff = $state(false);
  tutor = $state<TutorSettings>({ ...DEFAULT_TUTOR });
  tutorRequest = $state.raw<TutorRequest | null>(null);
  tutorBusy = $state<DecisionKind | null>(null);
  pendingFirstAttempt = $state.raw<FirstAttempt | null>(null);
  moveGrader = $state.raw<Grader | null>(null);
  cubeGrader = $state.raw<Grader | null>(null);
  engines = $state.raw<readonly EngineInfo[]>([]);
  /** Browsing: a finished game (index) and a turn of the shown log, or null for the live game. */
  selectedGame = $state<number | null>(null);
  selectedTurn = $state<number | null>(null);
  showAfter = $state(false);
  lastRoll = $state<number | null>(null);
  private confirmation = $state.raw<{ kind: Confirmation; key: string } | null>(null);
  readonly saver: AutoSaver;
  private counter = new RollCounter();
  private dice: DiceSource;
  /** When the dice of the remote player's current turn arrived. */
  private rollArrivedAt = 0;
  /** A message to the other copy is on its way; the step that sent it waits for the answer. */
  private telling = false;
  // Bumped by every change of state that a pending timer must notice.
  private generation = 0;
  private autoPlayedRoll: number | null = null;
  private autoPlaying = false;
  /** The bot rolls next right after its double was taken: no second double check. */
  private afterTake = false;
  private queue: TurnRecord[] = [];
  private readonly deps: Required<PlayGameDeps>;

  constructor(deps: PlayGameDeps) {
    this.deps = {
      botMove: engineBotMove,
      cubeAnalysis: engineCubeAnalysis,
      gradeTurn: engineGradeTurn,
      saveMatch: archiveSaveMatch,
      newMatchId: () => newMatchDocumentId(),
      ...deps,
    };
    this.dice = this.deps.dice;
    this.saver = new AutoSaver(() => this.save());
  }

  get browsing(): boolean {
    return this.selectedTurn !== null || this.selectedGame !== null;
  }
  get matchOver(): boolean {
    return this.matchWinner !== null || this.matchEnd !== null;
  }
  get opponent(): string {
    return opponentName(this.opponentMode, this.bot?.name ?? null, this.peer?.match.remoteName ?? null, this.secondName);
  }
  /** The name shown for a side's seat. */
  seatName(side: Side): string {
    if (this.opponentMode === OpponentMode.TwoPlayer) return side === Side.Bottom ? this.firstName || 'Bottom' : this.opponent;
    return side === this.localSide ? 'You' : this.opponent;
  }
  /** The side that answers at this machine: the opponent of a local double in a two-player match, else the local side. */
  get localAnswerDue(): boolean {
    if (this.offer === null || this.result !== null) return false;
    return this.opponentMode === OpponentMode.TwoPlayer || this.offer.offerer !== this.localSide;
  }
  get tutorBlocking(): boolean {
    return this.tutorRequest !== null || this.tutorBusy !== null;
  }

  get view(): CycleView {
    return {
      opponentMode: this.opponentMode,
      localSide: this.localSide,
      hasBot: this.bot !== null,
      position: this.live.position,
      openingPending: this.openingPending,
      browsing: this.browsing,
      matchOver: this.matchOver,
      hasResult: this.result !== null,
      busy: this.busy,
      tutorCard: this.tutorBlocking,
      doublePending: this.offer !== null,
      turnsLogged: this.turns.length,
      peerLinkEnded: this.peer === null || this.linkEnded !== null,
      movesEntered: this.live.entry.applied.length,
      entryComplete: isEntryComplete(this.live),
    };
  }
  get permissions() {
    return permissions(this.view);
  }
  get phase() {
    return interactionPhase(this.view);
  }
  /** The local player may double now. */
  get mayDoubleNow(): boolean {
    return localMayDouble(this.view);
  }

  private set(live: LiveBoard): void {
    this.live = live;
    this.generation += 1;
  }

  // ---- engines and graders ----

  /** The engine list changed: the graders are resolved again. */
  async useEngines(engines: readonly EngineInfo[], resolve: { move: () => Promise<Grader | null>; cube: () => Promise<Grader | null> }): Promise<void> {
    this.engines = engines;
    const [move, cube] = await Promise.allSettled([resolve.move(), resolve.cube()]);
    if (move.status === 'fulfilled') this.moveGrader = move.value;
    else uiLogger.error('no engine could be resolved to grade checker play', move.reason);
    if (cube.status === 'fulfilled') this.cubeGrader = cube.value;
    else uiLogger.error('no engine could be resolved to grade cube decisions', cube.reason);
    this.workQueue();
  }

  // ---- starting matches and games ----

  /** Starts a new match and its first game. */
  startMatch(config: MatchConfig): void {
    this.detachPeer();
    this.opponentMode = config.opponentMode;
    this.bot = config.bot ?? null;
    this.finished = [];
    this.crawfordPlayed = config.crawford === false;
    this.firstName = null;
    this.secondName = null;
    this.secondEngineId = null;
    this.keptDiceRecord = null;
    this.matchWinner = null;
    this.matchEnd = null;
    this.counter = new RollCounter();
    this.lastRoll = null;
    this.matchId = this.deps.newMatchId();
    this.saver.reset(SaveStatus.Idle);
    this.startGame(freshGamePosition(config.matchLength, config.bottomScore, config.topScore, this.crawfordPlayed));
  }

  /** Starts the match agreed with a friend through the peer dialog. */
  startPeerMatch(session: PeerSession, agreed: AgreedMatch): void {
    this.detachPeer();
    const seat = new PeerSeat(session, agreed);
    this.peer = seat;
    this.opponentMode = OpponentMode.Peer;
    this.bot = null;
    this.localSide = agreed.localSide;
    this.dice = seat;
    this.counter = new RollCounter();
    this.lastRoll = null;
    this.finished = [];
    this.crawfordPlayed = false;
    [this.firstName, this.secondName] = agreed.localSide === Side.Bottom ? [agreed.localName, agreed.remoteName] : [agreed.remoteName, agreed.localName];
    this.secondEngineId = null;
    this.keptDiceRecord = null;
    this.matchWinner = null;
    this.matchEnd = null;
    this.matchId = agreed.matchId;
    this.saver.reset(SaveStatus.Idle);
    this.startGame(freshGamePosition(agreed.matchLength, 0, 0, false));
    session.whenEnded((reason) => this.linkEnd(seat, reason));
  }

  /** The link ended: nothing waits for the other player any more, and the match is saved as it stands. */
  private linkEnd(seat: PeerSeat, reason: string): void {
    if (this.peer !== seat) return;
    this.linkEnded = reason;
    this.setBusy(false);
    this.errorLine = `${this.opponent} is no longer connected: ${reason}`;
    this.changed();
  }

  /** Lets go of a peer match: the link is left when it is still up, and the dice are local again. */
  detachPeer(): void {
    const seat = this.peer;
    this.peer = null;
    this.linkEnded = null;
    this.localSide = Side.Bottom;
    this.dice = this.deps.dice;
    if (seat !== null && seat.ended === null) void seat.leave('they closed the game');
  }

  /** The next game of the match, after a result. */
  nextGame(): void {
    if (this.result === null || this.matchOver) return;
    const position = this.live.position;
    const next = nextCrawfordState(position, this.crawfordPlayed);
    this.finished = [...this.finished, this.finishedGame()];
    this.crawfordPlayed = next.crawfordPlayed;
    this.startGame({ ...freshGamePosition(position.matchLength, position.bottomScore, position.topScore, true), crawford: next.crawford });
  }

  private finishedGame(): FinishedGame {
    const { bottomScore, topScore, crawford } = this.live.position;
    return { turns: this.turns, grades: this.grades, result: this.result, bottomScore, topScore, crawford: this.gameWasCrawford(crawford) };
  }

  private gameWasCrawford(fallback: boolean | undefined): boolean {
    return this.turns[0]?.positionBefore.crawford ?? fallback === true;
  }

  private clearGame(): void {
    this.turns = [];
    this.grades = [];
    this.queue = [];
    this.pendingGrades = new Set();
    this.moveStart = null;
    this.offer = null;
    this.result = null;
    this.headline = '';
    this.busy = false;
    this.errorLine = null;
    this.boardViewChosen = false;
    this.tutorRequest = null;
    this.tutorBusy = null;
    this.pendingFirstAttempt = null;
    this.confirmation = null;
    this.afterTake = false;
    this.selectedGame = null;
    this.selectedTurn = null;
    this.showAfter = false;
  }

  private startGame(position: PositionRecord): void {
    this.clearGame();
    this.set(newLiveBoard(position));
    this.autoRoll = false;
    this.greedyBearOff = false;
    this.openingPending = true;
    this.changed();
    if (this.opponentMode === OpponentMode.Bot && this.bot === null) return;
    void this.openingRoll().catch((error: unknown) => uiLogger.error('the opening roll failed', error));
  }

  /** Continues a stored match; the bot options are those offered now. */
  resume(matchId: string, stored: StoredMatch, bots: readonly BotOption[]): boolean {
    const resumed = resumeMatch(stored, bots, this.engines);
    if (resumed === null) return false;
    this.detachPeer();
    this.clearGame();
    this.finished = resumed.finished;
    this.crawfordPlayed = resumed.crawfordPlayed;
    this.turns = resumed.turns;
    this.grades = resumed.grades;
    this.offer = resumed.offer;
    this.firstName = resumed.firstName;
    this.secondName = resumed.secondName;
    this.bot = resumed.bot;
    this.secondEngineId = resumed.secondEngineId;
    this.keptDiceRecord = stored.diceTranscript ?? null;
    this.opponentMode = resumed.bot === null ? OpponentMode.TwoPlayer : OpponentMode.Bot;
    this.errorLine = resumed.errorLine;
    this.matchWinner = resumed.matchWinner;
    this.matchEnd = null;
    this.matchId = matchId;
    this.counter = new RollCounter();
    this.lastRoll = null;
    this.openingPending = resumed.openingPending;
    this.set(newLiveBoard(resumed.position));
    this.saver.reset(SaveStatus.Saved);
    if (resumed.result !== null) {
      // A game that had ended comes back at its result card; nothing is played on in it.
      this.result = resumed.result;
      this.headline = this.headlineFor(resumed.result, this.live.position, resumed.matchWinner);
      return true;
    }
    if (this.offer !== null && this.offer.offerer === this.localSide && this.opponentMode === OpponentMode.Bot) void this.botAnswers();
    else if (!resumed.openingPending) this.afterTurnChange();
    else if (this.opponentMode !== OpponentMode.Bot || this.bot !== null) {
      void this.openingRoll().catch((error: unknown) => uiLogger.error('the opening roll failed', error));
    }
    return true;
  }

  // ---- rolling ----

  /** This side's roll, or in a peer match with `observe` the other side's roll of the same number. */
  private async rollOnce(observe = false): Promise<[number, number]> {
    const nonce = this.counter.peek();
    const peer = this.peer;
    const dice = observe && peer !== null ? await peer.observe(nonce) : await this.dice.roll(nonce);
    return this.useRoll(nonce, dice);
  }

  /** Checks a roll's dice and uses its number up. */
  private useRoll(nonce: number, dice: readonly number[]): [number, number] {
    if (dice.length < 2) throw new Error(`Roll ${nonce} came back with ${dice.length} dice; a backgammon roll needs two.`);
    if (this.counter.peek() === nonce) {
      this.counter.take();
      this.lastRoll = nonce;
    }
    return [dice[0]!, dice[1]!];
  }

  private async openingRoll(): Promise<void> {
    const generation = this.generation;
    // In a peer match the host rolls the opening and the guest observes each roll.
    const observe = this.peer !== null && this.peer.match.role === 'guest';
    let dice = await this.rollOnce(observe);
    while (dice[0] === dice[1]) dice = await this.rollOnce(observe);
    if (generation !== this.generation) return;
    const [first, second] = dice;
    // Bottom's die first; the board shows the higher die first.
    const turned = setRolledDice(this.live, Math.max(first, second), Math.min(first, second));
    const turn = first > second ? Turn.Bottom : Turn.Top;
    this.set({ ...turned, position: { ...turned.position, turn } });
    this.openingPending = false;
    this.rollArrivedAt = Date.now();
    const side = turn === Turn.Bottom ? Side.Bottom : Side.Top;
    if (this.opponentMode !== OpponentMode.TwoPlayer && side !== this.localSide) {
      this.afterTurnChange();
      return;
    }
    this.moveStart = this.live.position;
    this.afterLocalRoll();
  }

  /** The checks after every change of turn, in their order. */
  afterTurnChange(): void {
    const step = stepAfterTurnChange(this.view);
    if (step === NextStep.BotTurn) void this.botTurn();
    else if (step === NextStep.RemoteTurn) void this.remoteTurn();
    else if (step === NextStep.AutoRoll) void this.roll().catch((error: unknown) => uiLogger.error('rolling failed', error));
    else if (this.autoRoll && this.permissions.canRoll && !this.mayDoubleNow) {
      void this.roll().catch((error: unknown) => uiLogger.error('auto-roll failed', error));
    } else this.maybePassClosedOut();
  }

  /** The Roll button, a board side click or the automatic roll; a player who could double may meet the tutor first. */
  async requestRoll(): Promise<void> {
    if (!this.permissions.canRoll) return;
    const side = sideOnRoll(this.live.position);
    if (side !== null && this.mayDoubleNow && this.covers(DecisionKind.Double)) {
      const position = copyOf(this.live.position);
      const grade = await this.analyse(DecisionKind.Double, {
        player: side,
        die1: 0,
        die2: 0,
        action: TurnAction.Normal,
        notation: '',
        cubeValue: position.cubeValue,
        cubeOwner: position.cubeOwner,
        positionBefore: position,
        positionAfter: position,
      });
      if (grade !== null && missedDoubleStops(this.tutor, grade)) {
        this.openCard({
          decision: DecisionKind.Double,
          analysis: grade,
          loss: lossOf(grade, DecisionKind.Double),
          cubeAction: null,
          proceed: () => void this.roll().catch((error: unknown) => uiLogger.error('rolling failed', error)),
          revert: () => this.recordFirstAttempt(DecisionKind.Double, '', lossOf(grade, DecisionKind.Double)),
        });
        return;
      }
    }
    await this.roll();
  }

  /** The local player's dice. */
  async roll(): Promise<void> {
    if (!this.permissions.canRoll) return;
    const [die1, die2] = await this.rollOnce();
    if (!this.permissions.canRoll) return;
    this.set(setRolledDice(this.live, die1, die2));
    this.moveStart = this.live.position;
    this.afterLocalRoll();
  }

  private afterLocalRoll(): void {
    void this.tryAutoPlay()
      .then((played) => {
        if (!played) void this.noMoveRule();
      })
      .catch((error: unknown) => uiLogger.error('auto-play failed', error));
  }

  private async tryAutoPlay(): Promise<boolean> {
    if ((!this.autoPlayForced && !this.greedyBearOff) || this.autoPlaying || this.lastRoll === this.autoPlayedRoll) return false;
    if (this.live.entry.applied.length > 0 || this.browsing || this.matchOver || this.result !== null || this.tutorBlocking) return false;
    const side = sideOnRoll(this.live.position);
    const { die1, die2, needsToRoll } = this.live.position.dice;
    if (side === null || needsToRoll) return false;
    this.autoPlaying = true;
    this.autoPlayedRoll = this.lastRoll;
    try {
      const generation = this.generation;
      let moves: readonly PlayMove[] | null = null;
      const forced = this.autoPlayForced ? onlyPlay(this.live.position.points, side, die1, die2) : null;
      if (forced !== null) moves = forced.moves;
      else if (this.greedyBearOff && this.moveGrader !== null && isBearOffRace(this.live.position.points, side)) {
        const grader = this.moveGrader;
        try {
          moves = await this.deps.botMove(this.live.position, die1, die2, { ...graderBot(grader) });
        } catch (error) {
          this.errorLine = `could not play the bear-off automatically: ${failureText(error)}`;
          uiLogger.error('the greedy bear-off could not be played', error);
          return false;
        }
        if (generation !== this.generation) return true;
      }
      if (moves === null || moves.length === 0) return false;
      this.set(applyPlay(this.live, [...moves]));
      const applied = this.generation;
      await sleep(BOT_PAUSES[this.botSpeed].roll);
      if (applied === this.generation) this.commitTurn(null);
      return true;
    } finally {
      this.autoPlaying = false;
    }
  }

  private async noMoveRule(): Promise<void> {
    const stuck = () => !this.live.position.dice.needsToRoll && this.live.entry.applied.length === 0 && isEntryComplete(this.live);
    if (!stuck()) return;
    const generation = this.generation;
    await sleep(NO_MOVE_PAUSE_MS);
    if (generation === this.generation && stuck()) this.commitTurn(null);
  }

  private maybePassClosedOut(): void {
    const position = this.live.position;
    const side = sideOnRoll(position);
    const quiet =
      side !== null &&
      (this.opponentMode === OpponentMode.TwoPlayer || side === this.localSide) &&
      this.opponentMode !== OpponentMode.Peer &&
      position.dice.needsToRoll &&
      !this.browsing &&
      !this.matchOver &&
      this.result === null &&
      this.offer === null &&
      !this.busy &&
      !this.openingPending &&
      !this.tutorBlocking;
    if (!quiet || !isClosedOut(position.points, side)) return;
    const generation = this.generation;
    void sleep(CLOSED_OUT_PAUSE_MS).then(() => {
      if (generation !== this.generation || !this.live.position.dice.needsToRoll) return;
      const before = this.live.position;
      this.log(
        { player: side, die1: 0, die2: 0, action: TurnAction.Normal, notation: '', cubeValue: before.cubeValue, cubeOwner: before.cubeOwner, positionBefore: before, positionAfter: before },
        null,
        false,
      );
      this.passTurn(side);
    });
  }

  private passTurn(from: Side): void {
    const next = otherSide(from);
    this.set(newLiveBoard({ ...this.live.position, turn: turnOf(next), dice: { ...TO_ROLL } }));
    this.afterTurnChange();
  }

  // ---- entering and committing the local player's turn ----

  /** Replaces the live board after a gesture; the finalize shortcut finalizes the turn. */
  enter(live: LiveBoard, finalize: boolean): void {
    if (this.tutorBlocking || this.offer !== null) return;
    this.set(live);
    if (finalize) void this.finalize();
  }

  undo(all: boolean): void {
    if (!this.permissions.canUndo) return;
    this.set(performKeyAction(this.live, all ? EntryAction.UndoAll : EntryAction.Undo).board);
  }

  /** Finalize: the tutor may look at the play first; then the turn is committed. */
  async finalize(): Promise<void> {
    if (!this.permissions.canFinalize || this.tutorBlocking) return;
    try {
      const record = this.recordOfTurn();
      if (record === null) return;
      const local = this.opponentMode === OpponentMode.TwoPlayer || record.player === this.localSide;
      if (!local || record.notation === '' || !this.covers(DecisionKind.CheckerPlay)) {
        this.commitTurn(null);
        return;
      }
      const generation = this.generation;
      const grade = await this.analyse(DecisionKind.CheckerPlay, record);
      if (generation !== this.generation) return;
      if (grade === null || !checkerPlayStops(this.tutor, grade)) {
        this.commitTurn(grade);
        return;
      }
      const loss = lossOf(grade, DecisionKind.CheckerPlay);
      this.openCard({
        decision: DecisionKind.CheckerPlay,
        analysis: grade,
        loss,
        cubeAction: null,
        proceed: () => this.commitTurn(grade),
        revert: () => {
          this.recordFirstAttempt(DecisionKind.CheckerPlay, record.notation, loss);
          this.set(performKeyAction(this.live, EntryAction.UndoAll).board);
        },
      });
    } catch (error) {
      uiLogger.error('finalizing the turn failed', error);
    }
  }

  private recordOfTurn(): TurnRecord | null {
    const start = this.moveStart;
    const side = start === null ? null : sideOnRoll(start);
    if (start === null || side === null) return null;
    const position = this.live.position;
    return {
      player: side,
      die1: start.dice.die1,
      die2: start.dice.die2,
      action: TurnAction.Normal,
      notation: this.live.entry.applied.length === 0 ? '' : entryNotation(start.points, side, this.live.entry.applied),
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
  private commitTurn(grade: TurnGrade | null): void {
    const record = this.recordOfTurn();
    if (record === null) return;
    const peer = this.peer;
    if (peer !== null && record.player === this.localSide) {
      void this.tellAndCommit(peer, record, grade);
      return;
    }
    this.commitRecord(record, grade);
  }

  private async tellAndCommit(peer: PeerSeat, record: TurnRecord, grade: TurnGrade | null): Promise<void> {
    if (this.telling) return;
    const generation = this.generation;
    const moves = toPlayMoves(this.live.entry.applied, record.player);
    peer.dropStaleDoubles();
    const failure = await this.whileTelling(() => peer.tellPlay(this.lastRoll, moves));
    if (failure !== null) {
      this.errorLine = `cannot tell the other player what was played: ${failure}`;
      uiLogger.error('cannot tell the other player what was played', failure);
      return;
    }
    if (generation !== this.generation || this.peer !== peer) return;
    this.commitRecord(record, grade);
  }

  /** Runs one message to the other copy with the screen busy, so nothing else moves meanwhile. */
  private async whileTelling<T>(step: () => Promise<T>): Promise<T> {
    this.telling = true;
    this.busy = true;
    try {
      return await step();
    } finally {
      this.telling = false;
      this.setBusy(false);
    }
  }

  private commitRecord(record: TurnRecord, grade: TurnGrade | null): void {
    this.log(record, grade, true);
    this.moveStart = null;
    const won = gameResult(this.live.position);
    if (won !== null) {
      this.endGame(won);
      return;
    }
    this.passTurn(record.player);
  }

  /** Appends a record to the log; one without a grade is queued for grading. */
  private log(record: TurnRecord, grade: TurnGrade | null, takesFirstAttempt: boolean): void {
    let logged = record;
    if (takesFirstAttempt && this.pendingFirstAttempt !== null) {
      logged = { ...record, firstAttempt: this.pendingFirstAttempt };
      this.pendingFirstAttempt = null;
    }
    this.turns = [...this.turns, logged];
    this.grades = [...this.grades, grade];
    if (grade === null) {
      this.queue.push(logged);
      this.pendingGrades = new Set([...this.pendingGrades, logged]);
      // Worked once the turn has been handed on: a bot turn that starts now holds the queue
      // when the graders share its one engine process, so the bot's own request is not sent
      // behind the grading of the turn just played.
      queueMicrotask(() => this.workQueue());
    }
    this.changed();
  }

  // ---- the cube ----

  /** The Double button or a cube click: the confirmation opens. */
  askDouble(): void {
    if (this.mayDoubleNow) this.confirm(Confirmation.Double);
  }

  /** The confirmed double: the tutor may look at it first. */
  async confirmDouble(): Promise<void> {
    this.confirmation = null;
    const side = sideOnRoll(this.live.position);
    if (side === null || !this.mayDoubleNow) return;
    try {
      if (this.covers(DecisionKind.Double)) {
        const position = copyOf(this.live.position);
        const record = this.cubeRecord(side, TurnAction.Double, position.cubeValue * 2, position);
        const grade = await this.analyse(DecisionKind.Double, record);
        if (grade !== null && cubeActionStops(this.tutor, grade)) {
          const loss = lossOf(grade, DecisionKind.Double);
          this.openCard({
            decision: DecisionKind.Double,
            analysis: grade,
            loss,
            cubeAction: TurnAction.Double,
            proceed: () => this.offerLocalDouble(side),
            revert: () => this.recordFirstAttempt(DecisionKind.Double, '', loss),
          });
          return;
        }
      }
      this.offerLocalDouble(side);
    } catch (error) {
      uiLogger.error('offering the double failed', error);
    }
  }

  private cubeRecord(player: Side, action: TurnAction, cubeValue: number, position: PositionRecord): TurnRecord {
    return { player, die1: 0, die2: 0, action, notation: '', cubeValue, cubeOwner: position.cubeOwner, positionBefore: position, positionAfter: position };
  }

  /** The local player's double; in a peer match it stands only once the other copy has it. */
  private offerLocalDouble(offerer: Side): void {
    const peer = this.peer;
    if (peer === null) this.offerDouble(offerer);
    else void this.doubleOverLink(peer, offerer);
  }

  private async doubleOverLink(peer: PeerSeat, offerer: Side): Promise<void> {
    if (this.telling) return;
    const failure = await this.whileTelling(() => peer.tellDouble());
    if (failure !== null) {
      this.errorLine = `cannot tell the other player about the double: ${failure}`;
      uiLogger.error('offering the double failed', failure);
      return;
    }
    if (this.peer !== peer) return;
    this.offerDouble(offerer);
    const offer = this.offer;
    this.busy = true;
    try {
      const answer = await peer.cubeReply(() => this.offer === offer && offer !== null);
      this.setBusy(false);
      if (this.peer !== peer || this.offer !== offer) return;
      if (answer === 'take') this.take(otherSide(offerer));
      else this.drop(otherSide(offerer));
    } catch (error) {
      this.setBusy(false);
      // A wait that the link's end withdrew: the link-end line says what happened.
      if (this.peer !== peer || peer.ended !== null) return;
      this.errorLine = `${this.opponent} could not answer the double: ${failureText(error)}`;
      uiLogger.error(`${this.opponent} could not answer the double`, error);
    }
  }

  /** The local answer to the other player's double, told to them before it stands here. */
  private async answerOverLink(peer: PeerSeat, takes: boolean, answerer: Side): Promise<void> {
    if (this.telling) return;
    const offer = this.offer;
    const failure = await this.whileTelling(() => peer.tellCubeReply(takes ? 'take' : 'drop'));
    if (failure !== null) {
      this.errorLine = `cannot tell the other player the answer to the double: ${failure}`;
      uiLogger.error('answering the double failed', failure);
      return;
    }
    if (this.peer !== peer || this.offer !== offer) return;
    if (takes) this.take(answerer);
    else this.drop(answerer);
  }

  /** The offer itself, by either side. */
  private offerDouble(offerer: Side): void {
    const position = copyOf(this.live.position);
    this.offer = { offerer, position };
    this.log(this.cubeRecord(offerer, TurnAction.Double, position.cubeValue * 2, position), null, true);
    this.set({ ...this.live, position: setDoubleOffered(this.live.position, true) });
    if (offerer === this.localSide && this.opponentMode === OpponentMode.Bot) void this.botAnswers();
  }

  private async botAnswers(): Promise<void> {
    const offer = this.offer;
    if (offer === null) return;
    this.busy = true;
    const taker = otherSide(offer.offerer);
    const decide = async (): Promise<boolean> => {
      const grader = this.cubeGrader;
      if (grader === null) return true;
      try {
        return botTakes(await this.deps.cubeAnalysis(grader, offer.position));
      } catch (error) {
        uiLogger.error('the bot could not decide whether to take; defaulting to take', error);
        return true;
      }
    };
    try {
      const [, takes] = await Promise.all([sleep(BOT_PAUSES[this.botSpeed].think + 300), decide()]);
      this.setBusy(false);
      if (this.offer !== offer) return;
      if (takes) this.take(taker);
      else this.drop(taker);
    } catch (error) {
      this.setBusy(false);
      uiLogger.error('the bot could not answer the double', error);
    }
  }

  /** Take or Drop from the answer row (a drop after its confirmation); the tutor may look first. */
  async answer(takes: boolean): Promise<void> {
    this.confirmation = null;
    const offer = this.offer;
    if (offer === null || !this.localAnswerDue || this.tutorBlocking) return;
    const answerer = otherSide(offer.offerer);
    const peer = this.peer;
    const go = () => {
      if (peer !== null) void this.answerOverLink(peer, takes, answerer);
      else if (takes) this.take(answerer);
      else this.drop(answerer);
    };
    try {
      if (this.covers(DecisionKind.Take)) {
        const action = takes ? TurnAction.Take : TurnAction.Drop;
        const record = this.cubeRecord(answerer, action, takes ? offer.position.cubeValue * 2 : offer.position.cubeValue, offer.position);
        const grade = await this.analyse(DecisionKind.Take, record);
        if (this.offer !== offer) return;
        if (grade !== null && cubeActionStops(this.tutor, grade)) {
          const loss = lossOf(grade, DecisionKind.Take);
          this.openCard({
            decision: DecisionKind.Take,
            analysis: grade,
            loss,
            cubeAction: action,
            proceed: go,
            revert: () => this.recordFirstAttempt(DecisionKind.Take, '', loss),
          });
          return;
        }
      }
      go();
    } catch (error) {
      uiLogger.error('answering the double failed', error);
    }
  }

  private take(taker: Side): void {
    const offer = this.offer;
    if (offer === null) return;
    this.log(this.cubeRecord(taker, TurnAction.Take, offer.position.cubeValue * 2, offer.position), null, true);
    this.set({ ...this.live, position: takeDouble(this.live.position, taker) });
    this.offer = null;
    if (offer.offerer !== this.localSide && this.opponentMode !== OpponentMode.TwoPlayer) {
      // The opponent rolls next without a second double check.
      this.afterTake = true;
      if (this.opponentMode === OpponentMode.Bot) void this.botTurn();
      else void this.remoteTurn();
      return;
    }
    this.afterTurnChange();
  }

  private drop(dropper: Side): void {
    const offer = this.offer;
    if (offer === null) return;
    this.log(this.cubeRecord(dropper, TurnAction.Drop, offer.position.cubeValue, offer.position), null, true);
    this.offer = null;
    this.endGame(dropResult(offer.position, offer.offerer));
  }

  // ---- confirmations ----

  /** What a confirmation watches: it closes by itself when any of these change. */
  private get watchedKey(): string {
    const { turn, dice } = this.live.position;
    return JSON.stringify([turn, dice.die1, dice.die2, dice.needsToRoll, this.offer?.offerer ?? null, this.selectedGame, this.selectedTurn, this.result !== null]);
  }

  confirm(kind: Confirmation): void {
    this.confirmation = { kind, key: this.watchedKey };
  }

  closeConfirmation(): void {
    this.confirmation = null;
  }

  /** The confirmation shown now, if the state it was opened in still holds. */
  get shownConfirmation(): Confirmation | null {
    const shown = this.confirmation;
    return shown !== null && shown.key === this.watchedKey ? shown.kind : null;
  }

  // ---- the tutor ----

  covers(decision: DecisionKind): boolean {
    return tutorCovers(this.tutor, decision, this.moveGrader !== null);
  }

  private async analyse(decision: DecisionKind, record: TurnRecord): Promise<TurnGrade | null> {
    const grader = this.moveGrader;
    if (grader === null) return null;
    this.tutorBusy = decision;
    try {
      return await this.deps.gradeTurn(grader, this.cubeGrader, record);
    } catch (error) {
      uiLogger.error('the tutor could not analyse this decision', error);
      return null;
    } finally {
      this.tutorBusy = null;
    }
  }

  private openCard(request: TutorRequest): void {
    this.tutorRequest = request;
  }

  private recordFirstAttempt(decision: DecisionKind, notation: string, equityLost: number): void {
    if (this.pendingFirstAttempt === null) this.pendingFirstAttempt = { decision, notation, equityLost };
  }

  /** See hint: the request's revert runs and the card stays. */
  seeHint(): void {
    this.tutorRequest?.revert();
  }

  /** Reconsider: the card closes and the decision is taken back. */
  reconsider(): void {
    const request = this.tutorRequest;
    this.tutorRequest = null;
    request?.revert();
  }

  /** Play anyway (also closing the card): the decision stands. */
  playAnyway(): void {
    const request = this.tutorRequest;
    this.tutorRequest = null;
    request?.proceed();
  }

  /** Stop tutoring: free play from now on when the mode may change, and the decision stands. */
  stopTutoring(): void {
    if (mayChangeMode(this.tutor.mode, 'free', this.turnsInMatch)) this.tutor = { ...this.tutor, mode: 'free' };
    this.playAnyway();
  }

  get turnsInMatch(): number {
    return this.finished.reduce((count, game) => count + game.turns.length, this.turns.length);
  }

  /** The mode select: a change is taken only when the mode may change. */
  setMode(mode: TutorSettings['mode']): void {
    if (mayChangeMode(this.tutor.mode, mode, this.turnsInMatch)) this.tutor = { ...this.tutor, mode };
  }

  /** Grades are shown during the game only in modes that show errors, else once the game has a result. */
  get gradesShown(): boolean {
    return modeRules(this.tutor.mode).showsErrorsDuringGame || this.result !== null || this.selectedGame !== null;
  }

  // ---- grading in the background ----

  private get queueHeld(): boolean {
    if (!this.busy || this.bot === null) return false;
    const engine = this.bot.engineId;
    const shared = this.moveGrader?.engineId === engine || this.cubeGrader?.engineId === engine;
    const instances = this.engines.find((entry) => entry.id === engine)?.instances;
    return shared && !(typeof instances === 'number' && instances > 1);
  }

  private setBusy(busy: boolean): void {
    this.busy = busy;
    if (!busy) this.workQueue();
  }

  private workQueue(): void {
    if (this.queue.length === 0 || this.queueHeld) return;
    const records = this.queue;
    this.queue = [];
    const move = this.moveGrader;
    if (move === null) {
      this.unmark(records);
      return;
    }
    const cube = this.cubeGrader;
    for (const record of records) {
      this.deps
        .gradeTurn(move, cube, record)
        .then((grade) => this.storeGrade(record, grade))
        .catch((error: unknown) => uiLogger.error('this turn could not be evaluated, so it stays ungraded', error))
        .finally(() => this.unmark([record]));
    }
  }

  private unmark(records: readonly TurnRecord[]): void {
    const left = new Set(this.pendingGrades);
    for (const record of records) left.delete(record);
    this.pendingGrades = left;
  }

  /** A grade goes to the record it was computed for, also when that game has finished since. */
  private storeGrade(record: TurnRecord, grade: TurnGrade): void {
    const index = this.turns.indexOf(record);
    if (index >= 0) {
      this.grades = this.grades.map((old, at) => (at === index ? grade : old));
      this.changed();
      return;
    }
    this.finished = this.finished.map((game) => {
      const at = game.turns.indexOf(record);
      return at < 0 ? game : { ...game, grades: game.turns.map((_, i) => (i === at ? grade : (game.grades[i] ?? null))) };
    });
    this.changed();
  }

  // ---- the end of games and matches ----

  private endGame(result: GameResult): void {
    const position = this.live.position;
    const score = scoreAfterGame(position, result);
    this.result = result;
    this.set(newLiveBoard(setDoubleOffered({ ...position, bottomScore: score.bottomScore, topScore: score.topScore }, false)));
    if (score.matchWinner !== null) {
      this.matchWinner = score.matchWinner;
      this.matchEnd = new Date().toISOString();
    }
    this.headline = this.headlineFor(result, this.live.position, score.matchWinner);
    this.boardViewChosen = false;
    this.changed();
  }

  private headlineFor(result: GameResult, position: PositionRecord, matchWinner: Side | null): string {
    const local = this.localSide === Side.Bottom ? position.bottomScore : position.topScore;
    const other = this.localSide === Side.Bottom ? position.topScore : position.bottomScore;
    const end = matchWinner === null ? null : { winnerName: this.seatName(matchWinner), localScore: local, opponentScore: other };
    return resultHeadline(this.seatName(result.winner), result, end);
  }

  /** Money play: the session ends here and becomes reviewable. */
  endSession(): void {
    if (this.live.position.matchLength > 0 || this.matchOver) return;
    const { bottomScore, topScore } = this.live.position;
    this.matchEnd = new Date().toISOString();
    this.boardViewChosen = true;
    this.selectedGame = null;
    this.selectedTurn = null;
    this.headline = sessionEndHeadline(bottomScore, topScore, this.opponent);
    this.saver.cancel();
    void this.saver.saveNow();
  }

  // ---- saving ----

  private changed(): void {
    if (this.matchId !== null && (this.turns.length > 0 || this.finished.length > 0)) this.saver.schedule();
  }

  /** The whole match as it stands, through the match archive; false when nothing is to be saved. */
  private async save(): Promise<boolean> {
    const id = this.matchId;
    if (id === null) return false;
    const games = [...this.finished.map((game) => ({ turns: game.turns, evals: game.grades, result: game.result })), { turns: this.turns, evals: this.grades, result: this.result }];
    if (games.every((game) => game.turns.length === 0)) return false;
    // The current game is left out until it has a turn, so a fresh next game adds no empty game.
    const stored = games[games.length - 1]!.turns.length === 0 ? games.slice(0, -1) : games;
    const first = this.recordName(Side.Bottom);
    const second = this.recordName(Side.Top);
    const { review, evals } = playSessionToReview(first, second, this.live.position.matchLength, stored);
    const engineId = this.opponentMode === OpponentMode.Bot ? (this.bot?.evaluationEngineId ?? null) : this.secondEngineId;
    await this.deps.saveMatch({
      id,
      review,
      evals,
      source: MatchSource.Played,
      seats: [
        { name: first, engine_id: null, sort_order: 0 },
        { name: second, engine_id: engineId, sort_order: 1 },
      ],
      endedUtc: this.matchEnd,
      ...this.diceRecordToSave(),
    });
    return true;
  }

  private diceRecordToSave(): { diceRecord?: StoredDiceRecord } {
    if (this.peer !== null) return { diceRecord: toStoredDiceRecord(this.peer.transcript()) };
    return this.keptDiceRecord === null ? {} : { diceRecord: this.keptDiceRecord };
  }

  /** A seat's name in the match record: in a peer match the names given to the link. */
  private recordName(side: Side): string {
    if (this.peer === null) return this.seatName(side);
    return (side === Side.Bottom ? this.firstName : this.secondName) ?? this.seatName(side);
  }

  /** The screen closes: the match is written now; the failure's text, or null. */
  async close(): Promise<string | null> {
    if (this.matchId === null || (this.turns.length === 0 && this.finished.length === 0)) {
      this.saver.cancel();
      return null;
    }
    return this.saver.flush();
  }

  /** The opponent's turn begins with the screen busy; answers whether it follows their taken double. */
  private beginOpponentTurn(): boolean {
    this.busy = true;
    this.errorLine = null;
    const afterTake = this.afterTake;
    this.afterTake = false;
    return afterTake;
  }

  // ---- the bot's turn ----

  private async botTurn(): Promise<void> {
    const bot = this.bot;
    if (bot === null) return;
    const botSide = otherSide(this.localSide);
    const pauses = BOT_PAUSES[this.botSpeed];
    const afterTake = this.beginOpponentTurn();
    try {
      const position = this.live.position;
      if (position.dice.needsToRoll && !afterTake && this.turns.length > 0 && mayDouble(position, botSide)) {
        const [, doubles] = await Promise.all([sleep(pauses.think), this.botWantsToDouble(position)]);
        if (doubles) {
          this.setBusy(false);
          this.offerDouble(botSide);
          return;
        }
      } else {
        await sleep(pauses.think);
      }
      if (this.live.position.dice.needsToRoll) {
        const [die1, die2] = await this.rollOnce();
        this.set(setRolledDice(this.live, die1, die2));
        this.moveStart = this.live.position;
      } else if (this.moveStart === null) {
        this.moveStart = this.live.position;
      }
      const { die1, die2 } = this.live.position.dice;
      const [, play] = await Promise.all([sleep(pauses.roll), this.deps.botMove(this.live.position, die1, die2, bot)]);
      this.set(applyPlay(this.live, play));
      await sleep(pauses.move);
    } catch (error) {
      this.errorLine = `${bot.name} could not move: ${failureText(error)}`;
      this.setBusy(false);
      uiLogger.error(`${bot.name} could not produce a move`, error);
      return;
    }
    this.setBusy(false);
    this.commitTurn(null);
  }

  // ---- the remote player's turn ----

  private async remoteTurn(): Promise<void> {
    const peer = this.peer;
    if (peer === null) return;
    const remoteSide = otherSide(this.localSide);
    const afterTake = this.beginOpponentTurn();
    try {
      const position = this.live.position;
      if (position.dice.needsToRoll) {
        const nonce = this.counter.peek();
        const watch = watchesForDouble({ position, remoteSide, turnsLogged: this.turns.length, afterTake });
        const outcome = await peer.rollOrDouble(nonce, watch);
        if (this.peer !== peer) return;
        if (outcome.kind === 'double') {
          this.setBusy(false);
          this.offerDouble(remoteSide);
          return;
        }
        const [die1, die2] = this.useRoll(nonce, outcome.dice);
        this.set(setRolledDice(this.live, die1, die2));
        this.moveStart = this.live.position;
        this.rollArrivedAt = Date.now();
      } else if (this.moveStart === null) {
        this.moveStart = this.live.position;
      }
      const message = await peer.nextPlay();
      const wait = REMOTE_PLAY_MIN_MS - (Date.now() - this.rollArrivedAt);
      if (wait > 0) await sleep(wait);
      if (this.peer !== peer) return;
      const checked = checkRemotePlay({ message, remoteSide, lastRoll: this.lastRoll, position: this.live.position });
      if (!checked.ok) throw new RemotePlayRefused(refusalText(this.opponent, checked.reason));
      this.set(applyPlay(this.live, checked.moves));
    } catch (error) {
      this.setBusy(false);
      if (this.peer !== peer) return;
      if (error instanceof RemotePlayRefused) {
        // Both copies must stop here: the other one hears why in the goodbye.
        await peer.leave(error.message);
      } else if (peer.ended !== null) {
        return; // the link's end withdrew the wait, and its line says so
      }
      this.errorLine = `${this.opponent} could not play: ${failureText(error)}`;
      uiLogger.error(`${this.opponent} could not play`, error);
      return;
    }
    this.setBusy(false);
    this.commitTurn(null);
  }

  private async botWantsToDouble(position: PositionRecord): Promise<boolean> {
    const grader = this.cubeGrader;
    if (grader === null) return false;
    try {
      return botDoubles(await this.deps.cubeAnalysis(grader, position));
    } catch (error) {
      uiLogger.error('the bot could not decide whether to double; playing on without doubling', error);
      return false;
    }
  }

  // ---- browsing ----

  /** The log shown: the selected finished game's, else the current game's. */
  get shownTurns(): readonly TurnRecord[] {
    return this.selectedGame === null ? this.turns : (this.finished[this.selectedGame]?.turns ?? []);
  }
  get shownGrades(): readonly (TurnGrade | null)[] {
    return this.selectedGame === null ? this.grades : (this.finished[this.selectedGame]?.grades ?? []);
  }

  /** Browsing: a turn of the shown log, or the live game with null. */
  selectTurn(index: number | null): void {
    const count = this.shownTurns.length;
    if (index === null) {
      this.selectedTurn = null;
      this.selectedGame = null;
    } else this.selectedTurn = count === 0 ? null : Math.max(0, Math.min(count - 1, index));
    this.showAfter = false;
  }

  /** The game select: a finished game opens at its first turn; the current game returns to live. */
  selectGame(index: number | null): void {
    if (index === null || index >= this.finished.length) {
      this.selectTurn(null);
      return;
    }
    this.selectedGame = index;
    this.selectedTurn = (this.finished[index]?.turns.length ?? 0) > 0 ? 0 : null;
    this.showAfter = false;
  }

  /** The position the board shows: a browsed turn's, else the live one. */
  get shownPosition(): PositionRecord {
    const turn = this.selectedTurn === null ? undefined : this.shownTurns[this.selectedTurn];
    if (turn === undefined) return this.live.position;
    return this.showAfter ? turn.positionAfter : turn.positionBefore;
  }
}

/** A grader asked for its best play the way a bot is. */
function graderBot(grader: Grader): BotOption {
  return {
    id: `${grader.engineId}:${grader.level}`,
    name: grader.name,
    engineId: grader.engineId,
    family: grader.family,
    levelId: grader.level,
    canonicalDepth: grader.canonicalDepth,
    plyDepth: null,
    evaluationEngineId: grader.evaluationEngineId,
  };
}
