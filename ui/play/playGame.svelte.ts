// The Play screen's match as the screen binds to it: the match machine's state made reactive, its
// actions called for the screen's gestures, and their effects run: the dice rolled, the opponent's
// seat asked to move or answer, the tutor and the graders asked, the other copy told, pauses waited
// out on the clock and the match saved.

import { untrack } from 'svelte';
import { botMove as engineBotMove } from '../analysis/engine/botMove';
import type { BotOption } from '../analysis/engine/bots';
import { type CubeAnalysis, requestCubeAnalysis } from '../analysis/engine/engines';
import type { EngineInfo } from '../host/commands';
import { GraderResolver, type GraderSources, engineGraderSources } from '../analysis/engine/graderResolver';
import type { Grader } from '../analysis/engine/graders';
import { gradeTurn as engineGradeTurn } from '../analysis/runs/grading';
import { type GradeOutcome, GradingQueue } from '../analysis/runs/gradingQueue.svelte';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import { DecisionKind, type LiveBoard, type PositionRecord, type Side, type TurnRecord, positionToIds } from '../game';
import type { FirstAttempt } from '../game/turns';
import { newMatchDocumentId, type SaveMatchInput, saveMatch as archiveSaveMatch } from '../library/matchArchive';
import type { AgreedMatch, PeerSession } from '../peer/session';
import { toStoredDiceRecord } from '../peer/transcript';
import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import { AutoSaver, SaveStatus } from '../library/autosaver.svelte';
import { type Clock, systemClock } from './clock';
import * as machine from './matchMachine';
import type { Effect, MatchConfig, Outcome, Telling } from './matchEffects';
import * as starting from './matchStart';
import { matchSaveInput, nothingToSave } from './matchSave';
import * as read from './matchState';
import type { Confirmation, MatchState } from './matchState';
import { PeerSeat } from './peerSeat';
import type { DoubleOffer, FinishedGame, StoredMatch } from './resume';
import { type BotMover, BotSeat, type CubeAsker, type OpponentSeat, RemoteSeat, type SeatHost } from './seats';
import { OpponentMode } from './opponentMode';
import type { BotSpeed } from './turnCycle';
import type { TutorSettings } from './tutor';
import * as tutorSteps from './tutorActions';
import type { TutorCard } from './tutorGate';

/** Where the dice come from: the local roller, or the peer match's roll coordinator. */
export interface DiceSource {
  roll(nonce: number): number[] | Promise<number[]>;
}

export interface PlayGameDeps {
  dice: DiceSource;
  botMove?: BotMover;
  cubeAnalysis?: CubeAsker;
  gradeTurn?: (move: Grader, cube: Grader | null, record: TurnRecord) => Promise<TurnGrade>;
  saveMatch?: (input: SaveMatchInput) => Promise<string>;
  newMatchId?: () => string;
  /** Where the graders of an engine list come from. */
  graders?: GraderSources;
  clock?: Clock;
}

async function engineCubeAnalysis(grader: Grader, position: PositionRecord): Promise<CubeAnalysis> {
  const { positionId, matchId } = positionToIds(position);
  return requestCubeAnalysis(grader.engineId, grader.level, positionId, matchId);
}

export class PlayGame {
  private state = $state.raw<MatchState>(read.newMatchState());
  /** The other player's seat in a peer match. */
  peer = $state.raw<PeerSeat | null>(null);
  readonly saver: AutoSaver;
  private readonly grading: GradingQueue<TurnRecord>;
  private readonly graderResolver: GraderResolver;
  private remote: RemoteSeat | null = null;
  private botSeat: BotSeat | null = null;
  private dice: DiceSource;
  private readonly deps: Required<PlayGameDeps>;
  /** The screen has closed: nothing moves the match any more, whatever answer comes late. */
  private closed = false;

  constructor(deps: PlayGameDeps) {
    this.deps = {
      botMove: engineBotMove,
      cubeAnalysis: engineCubeAnalysis,
      gradeTurn: engineGradeTurn,
      saveMatch: archiveSaveMatch,
      newMatchId: () => newMatchDocumentId(),
      graders: engineGraderSources,
      clock: systemClock,
      ...deps,
    };
    this.dice = this.deps.dice;
    this.saver = new AutoSaver(() => this.save());
    this.graderResolver = new GraderResolver(this.deps.graders);
    this.grading = new GradingQueue<TurnRecord>({
      grade: this.deps.gradeTurn,
      graders: () => ({ move: this.state.moveGrader, cube: this.state.cubeGrader }),
      settle: (record, _turn, outcome) => this.settleGrade(record, outcome),
      // The bot thinking over its move holds the graders' engine when they share its one process.
      busyEngine: () => (this.state.busy && this.state.bot !== null ? this.state.bot.engineId : null),
      engines: () => this.state.engines,
    });
  }

  // ---- the match as the screen reads it; the screen's own switches set directly ----

  // Actions read the state they change without subscribing to it: one called from an effect
  // (the engine list's) must not re-run that effect by its own write.
  private patch(fields: Partial<MatchState>): void {
    this.update((s) => ({ ...s, ...fields }));
  }

  private update(change: (state: MatchState) => MatchState): void {
    untrack(() => this.commit(change(this.state)));
  }

  /** The one way the state changes: once the screen has closed, it stays as it was saved. */
  private commit(state: MatchState): void {
    if (!this.closed) this.state = state;
  }

  private act(action: (state: MatchState) => Outcome): Promise<void> {
    if (this.closed) return Promise.resolve();
    return untrack(() => this.run(action(this.state)));
  }

  get opponentMode(): OpponentMode { return this.state.opponentMode; }
  get bot(): BotOption | null { return this.state.bot; }
  get botSpeed(): BotSpeed { return this.state.botSpeed; }
  set botSpeed(botSpeed: BotSpeed) { this.patch({ botSpeed }); }
  get live(): LiveBoard { return this.state.live; }
  get openingPending(): boolean { return this.state.openingPending; }
  get busy(): boolean { return this.state.busy; }
  get errorLine(): string | null { return this.state.errorLine; }
  set errorLine(errorLine: string | null) { this.patch({ errorLine }); }
  get turns(): TurnRecord[] { return this.state.turns; }
  get boardViewChosen(): boolean { return this.state.boardViewChosen; }
  set boardViewChosen(boardViewChosen: boolean) { this.patch({ boardViewChosen }); }
  get autoPlayForced(): boolean { return this.state.autoPlayForced; }
  set autoPlayForced(autoPlayForced: boolean) { this.patch({ autoPlayForced }); }
  get autoRoll(): boolean { return this.state.autoRoll; }
  set autoRoll(autoRoll: boolean) { this.patch({ autoRoll }); }
  get greedyBearOff(): boolean { return this.state.greedyBearOff; }
  set greedyBearOff(greedyBearOff: boolean) { this.patch({ greedyBearOff }); }
  get tutor(): TutorSettings { return this.state.tutor; }
  set tutor(tutor: TutorSettings) { this.patch({ tutor }); }
  get moveGrader(): Grader | null { return this.state.moveGrader; }
  get cubeGrader(): Grader | null { return this.state.cubeGrader; }
  get showAfter(): boolean { return this.state.showAfter; }
  set showAfter(showAfter: boolean) { this.patch({ showAfter }); }

  get localSide(): Side { return this.state.localSide; }
  get linkEnded(): string | null { return this.state.linkEnded; }
  get grades(): (TurnGrade | null)[] { return this.state.grades; }
  /** The current game's records whose grading runs or waits. */
  get pendingGrades(): ReadonlySet<TurnRecord> { return this.grading.pending; }
  get moveStart(): PositionRecord | null { return this.state.moveStart; }
  get offer(): DoubleOffer | null { return this.state.offer; }
  get result() { return this.state.result; }
  get headline(): string { return this.state.headline; }
  get finished(): FinishedGame[] { return this.state.finished; }
  get crawfordPlayed(): boolean { return this.state.crawfordPlayed; }
  get matchId(): string | null { return this.state.matchId; }
  get tutorRequest(): TutorCard | null { return this.state.tutorRequest; }
  get tutorBusy(): DecisionKind | null { return this.state.tutorBusy; }
  get pendingFirstAttempt(): FirstAttempt | null { return this.state.pendingFirstAttempt; }
  get engines(): readonly EngineInfo[] { return this.state.engines; }
  get selectedGame(): number | null { return this.state.selectedGame; }
  get selectedTurn(): number | null { return this.state.selectedTurn; }
  get lastRoll(): number | null { return this.state.lastRoll; }

  get browsing(): boolean { return read.isBrowsing(this.state); }
  get matchOver(): boolean { return read.isMatchOver(this.state); }
  get opponent(): string { return read.opponentOf(this.state); }
  seatName(side: Side): string { return read.seatName(this.state, side); }
  get localAnswerDue(): boolean { return read.localAnswerDue(this.state); }
  get tutorBlocking(): boolean { return read.isTutorBlocking(this.state); }
  get permissions() { return read.permissionsOf(this.state); }
  get phase() { return read.phaseOf(this.state); }
  /** The local player may double now. */
  get mayDoubleNow(): boolean { return read.mayDoubleNow(this.state); }
  get shownConfirmation(): Confirmation | null { return read.shownConfirmation(this.state); }
  get turnsInMatch(): number { return read.turnsInMatch(this.state); }
  get gradesShown(): boolean { return read.gradesShown(this.state); }
  get shownTurns(): readonly TurnRecord[] { return read.shownTurns(this.state); }
  get shownGrades(): readonly (TurnGrade | null)[] { return read.shownGrades(this.state); }
  get shownPosition(): PositionRecord { return read.shownPosition(this.state); }

  // ---- the screen's actions ----

  /** The engine list changed: the graders are resolved again; an older list's answer arriving late is dropped. */
  async useEngines(engines: readonly EngineInfo[]): Promise<void> {
    this.patch({ engines });
    const parts = await this.graderResolver.defaults(engines);
    if (parts === null) return;
    await this.act((s) => machine.gradersResolved(s, parts.move.ok ? parts.move.grader : undefined, parts.cube.ok ? parts.cube.grader : undefined));
  }

  /** Starts a new match and its first game. */
  startMatch(config: MatchConfig): void {
    this.detachPeer();
    void this.act((s) => starting.startMatch(s, config, this.deps.newMatchId()));
  }

  /** Starts the match agreed with a friend through the peer dialog. */
  startPeerMatch(session: PeerSession, agreed: AgreedMatch): void {
    this.detachPeer();
    const seat = new PeerSeat(session, agreed);
    this.peer = seat;
    this.remote = new RemoteSeat(seat);
    this.dice = seat;
    void this.act((s) => starting.startPeerMatch(s, agreed));
    session.whenEnded((reason) => {
      if (this.peer === seat) void this.act((s) => starting.linkEnded(s, reason));
    });
  }

  /** Lets go of a peer match: the link is left when it is still up, and the dice are local again. */
  private detachPeer(): void {
    this.leavePeer();
    this.update((s) => starting.detached(s));
    this.dice = this.deps.dice;
  }

  private leavePeer(): void {
    const seat = this.peer;
    this.peer = null;
    this.remote = null;
    if (seat !== null && seat.ended === null) void seat.leave('they closed the game');
  }

  /** Continues a stored match; the bot options are those offered now. */
  resume(matchId: string, stored: StoredMatch, bots: readonly BotOption[]): boolean {
    const outcome = starting.resume(this.state, matchId, stored, bots);
    if (outcome === null) return false;
    this.detachPeer();
    void this.run(outcome);
    return true;
  }

  nextGame(): void { void this.act((s) => starting.nextGame(s)); }
  endSession(): void { void this.act((s) => machine.endSession(s)); }

  /** The Roll button, a board side click or the automatic roll; a player who could double may meet the tutor first. */
  requestRoll(): Promise<void> {
    return this.act((s) => machine.requestRoll(s));
  }

  /** The local player's dice. */
  async roll(): Promise<void> {
    if (!read.permissionsOf(this.state).canRoll) return;
    // A peer roll waits for the other copy: meanwhile neither the Roll button nor the automatic
    // roll may ask for the same roll number again, nor may a double overtake these dice.
    this.update(machine.rollAsked);
    const generation = this.state.generation;
    let dice: [number, number];
    try {
      dice = await this.rollOnce();
    } catch (error) {
      this.update((s) => machine.rollFailed(s, generation));
      throw error;
    }
    await this.act((s) => machine.localRolled(s, dice, generation));
  }

  /** Replaces the live board after a gesture; the finalize shortcut finalizes the turn. */
  enter(live: LiveBoard, finalize: boolean): void {
    if (finalize) void logFailure('finalizing the turn failed', () => this.act((s) => machine.enter(s, live, true)));
    else void this.act((s) => machine.enter(s, live, false));
  }
  undo(all: boolean): void { void this.act((s) => machine.undo(s, all)); }
  /** Finalize: the tutor may look at the play first; then the turn is committed. A failure is logged. */
  finalize(): Promise<void> {
    return logFailure('finalizing the turn failed', () => this.act((s) => machine.finalize(s)));
  }

  /** The Double button or a cube click: the confirmation opens. */
  askDouble(): void { void this.act((s) => machine.askDouble(s)); }
  /** The confirmed double: the tutor may look at it first. */
  confirmDouble(): Promise<void> { return this.act((s) => machine.confirmDouble(s)); }
  /** Take or Drop from the answer row (a drop after its confirmation); the tutor may look first. */
  answer(takes: boolean): Promise<void> { return this.act((s) => machine.answer(s, takes)); }
  confirm(kind: Confirmation): void { this.update((s) => machine.confirm(s, kind)); }
  closeConfirmation(): void { this.patch({ confirmation: null }); }

  seeHint(): void { void this.act((s) => tutorSteps.seeHint(s)); }
  reconsider(): void { void this.act((s) => tutorSteps.reconsider(s)); }
  playAnyway(): void { void this.act((s) => tutorSteps.playAnyway(s)); }
  stopTutoring(): void { void this.act((s) => tutorSteps.stopTutoring(s)); }
  /** The mode select: a change is taken only when the mode may change. */
  setMode(mode: TutorSettings['mode']): void { this.update((s) => tutorSteps.withMode(s, mode)); }

  selectTurn(index: number | null): void { this.update((s) => machine.selectTurn(s, index)); }
  /** A bound navigation key while browsing; whether it went somewhere. */
  navigate(action: string): boolean {
    const next = machine.navigate(this.state, action);
    if (next !== null) this.commit(next);
    return next !== null;
  }
  selectGame(index: number | null): void { this.update((s) => machine.selectGame(s, index)); }

  /** The match is written now, without waiting for the autosave's pause; the failure's text, or null. */
  async flush(): Promise<string | null> {
    if (nothingToSave(this.state)) {
      this.saver.cancel();
      return null;
    }
    return this.saver.flush();
  }

  /**
   * The screen closes: the match's work ends here (a bot turn, a pause, a grading or a peer wait
   * still running changes nothing when it comes back), its last state is written once, and a
   * peer match's link is left. The failure's text of the save, or null.
   */
  async close(): Promise<string | null> {
    if (this.closed) return null;
    this.closed = true;
    this.grading.clear();
    try {
      return await this.flush();
    } finally {
      this.leavePeer();
    }
  }

  // ---- running the machine's effects ----

  /** Takes the outcome's state and runs its effects; resolves once the roll or tutor question it started is through. */
  private run(outcome: Outcome): Promise<void> {
    if (this.closed) return Promise.resolve();
    this.state = outcome.state;
    const waits: Promise<void>[] = [];
    for (const effect of outcome.effects) {
      const wait = this.perform(effect);
      if (wait !== undefined) waits.push(wait);
    }
    return waits.length === 0 ? Promise.resolve() : Promise.all(waits).then(() => undefined);
  }

  private perform(effect: Effect): Promise<void> | undefined {
    switch (effect.kind) {
      case 'rollOpening':
        void this.rollOpening().catch((error: unknown) => uiLogger.error('the opening roll failed', error));
        return undefined;
      case 'roll':
        return this.roll().catch((error: unknown) => uiLogger.error(effect.failure, error));
      case 'opponentTurn': {
        const seat = this.opponentSeat();
        if (seat !== null) void seat.takeTurn(this.hostFor(seat)).catch((error: unknown) => uiLogger.error("the opponent's turn failed", error));
        return undefined;
      }
      case 'opponentAnswers':
        this.opponentAnswers(effect.offer);
        return undefined;
      case 'greedyBearOff':
        this.playGreedyBearOff(effect.generation, effect.grader);
        return undefined;
      case 'timer':
        void this.deps.clock
          .sleep(effect.ms)
          .then(() => this.act((s) => machine.timerFired(s, effect.event)))
          .catch((error: unknown) => uiLogger.error(effect.event.kind === 'autoCommit' ? 'auto-play failed' : 'finalizing the turn failed', error));
        return undefined;
      case 'askTutor':
        return this.deps
          .gradeTurn(effect.move, effect.cube, effect.ask.record)
          .catch((error: unknown) => {
            uiLogger.error('the tutor could not analyse this decision', error);
            return null;
          })
          .then((grade) => this.act((s) => tutorSteps.tutorAnswered(s, effect.ask, grade)));
      case 'tell':
        void this.tell(effect.telling);
        return undefined;
      case 'grade':
        this.grading.add(effect.record, effect.record);
        return undefined;
      case 'workGrading':
        this.grading.work();
        return undefined;
      case 'clearGrading':
        if (effect.keepAnswers) this.grading.clearWaiting();
        else this.grading.clear();
        return undefined;
      case 'save':
        this.saver.schedule();
        return undefined;
      case 'saveNow':
        this.saver.cancel();
        void this.saver.saveNow();
        return undefined;
      case 'resetSaver':
        this.saver.reset(effect.saved ? SaveStatus.Saved : SaveStatus.Idle);
        return undefined;
      case 'stampMatchEnd':
        this.patch({ matchEnd: new Date(this.deps.clock.now()).toISOString() });
        return undefined;
      case 'logError':
        uiLogger.error(effect.message, effect.detail);
        return undefined;
    }
  }

  /** Checks a roll's dice and uses its number up; throws with the failure's text. */
  private takeRoll(nonce: number, dice: readonly number[]): [number, number] {
    const taken = machine.takeRoll(this.state, nonce, dice);
    if ('failure' in taken) throw new Error(taken.failure);
    this.commit(taken.state);
    return taken.dice;
  }

  /** This side's roll, or in a peer match with `observe` the other side's roll of the same number. */
  private async rollOnce(observe = false): Promise<[number, number]> {
    const nonce = this.state.nextRoll;
    const peer = this.peer;
    const dice = observe && peer !== null ? await peer.observe(nonce) : await this.dice.roll(nonce);
    return this.takeRoll(nonce, dice);
  }

  private async rollOpening(): Promise<void> {
    const generation = this.state.generation;
    // In a peer match the host rolls the opening and the guest observes each roll.
    const observe = this.peer !== null && this.peer.match.role === 'guest';
    let dice = await this.rollOnce(observe);
    while (dice[0] === dice[1]) dice = await this.rollOnce(observe);
    await this.act((s) => machine.openingRolled(s, dice, generation, this.deps.clock.now()));
  }

  private playGreedyBearOff(generation: number, grader: Grader): void {
    const { position } = this.state.live;
    this.deps
      .botMove(position, position.dice.die1, position.dice.die2, graderBot(grader))
      .then(
        (moves) => this.act((s) => machine.greedyAnswered(s, generation, { moves })),
        (error: unknown) => this.act((s) => machine.greedyAnswered(s, generation, { failure: failureText(error), error })),
      )
      .catch((error: unknown) => uiLogger.error('auto-play failed', error));
  }

  /** The opponent's seat for the side not played here: the bot's or the remote player's, or none. */
  private opponentSeat(): OpponentSeat | null {
    const { opponentMode, bot } = this.state;
    if (opponentMode === OpponentMode.Peer) return this.remote;
    if (opponentMode !== OpponentMode.Bot || bot === null) return null;
    if (this.botSeat?.bot !== bot) this.botSeat = new BotSeat(bot, this.deps.botMove, this.deps.cubeAnalysis);
    return this.botSeat;
  }

  private hostFor(seat: OpponentSeat): SeatHost {
    const game = this;
    return {
      get state() {
        return game.state;
      },
      clock: this.deps.clock,
      step: (action) => void this.act(action),
      begin: () => {
        const begun = machine.beginOpponentTurn(this.state);
        this.commit(begun.state);
        return begun.afterTake;
      },
      roll: () => this.rollOnce(),
      takeRoll: (nonce, dice) => this.takeRoll(nonce, dice),
      seated: () => !this.closed && this.opponentSeat() === seat,
    };
  }

  private opponentAnswers(offer: DoubleOffer): void {
    const seat = this.opponentSeat();
    if (seat === null) return;
    // Named by the seat that failed: the bot, or the friend by their name.
    const who = seat instanceof BotSeat ? 'the bot' : read.opponentOf(this.state);
    seat
      .answerDouble(this.hostFor(seat), offer)
      .catch((error: unknown) => {
        uiLogger.error(`${who} could not answer the double`, error);
        return null;
      })
      .then((answer) => this.act((s) => machine.opponentAnswered(s, offer, answer)));
  }

  /** Tells the other copy; what the message is for stands only once it went out. */
  private async tell(message: Telling): Promise<void> {
    const seat = this.peer;
    if (seat === null) return;
    let failure: string | null;
    try {
      if (message.kind === 'play') {
        seat.dropStaleDoubles();
        failure = await seat.tellPlay(message.nonce, message.moves);
      } else if (message.kind === 'double') {
        failure = await seat.tellDouble();
      } else {
        failure = await seat.tellCubeReply(message.takes ? 'take' : 'drop');
      }
    } catch (error) {
      failure = failureText(error);
    }
    await this.act((s) => machine.told(s, message, failure, this.peer === seat));
  }

  private settleGrade(record: TurnRecord, outcome: GradeOutcome): void {
    if (outcome.kind === 'graded') void this.act((s) => machine.gradeArrived(s, record, outcome.grade));
    else if (outcome.kind === 'failed') uiLogger.error('this turn could not be evaluated, so it stays ungraded', outcome.error);
  }

  /** The whole match as it stands, through the match archive; false when nothing is to be saved. */
  private async save(): Promise<boolean> {
    const input = matchSaveInput(this.state, this.peer === null ? null : toStoredDiceRecord(this.peer.transcript()));
    if (input === null) return false;
    await this.deps.saveMatch(input);
    return true;
  }
}

/** Runs a step whose failure is logged, also one thrown before its promise. */
function logFailure(failure: string, step: () => Promise<void>): Promise<void> {
  try {
    return step().catch((error: unknown) => uiLogger.error(failure, error));
  } catch (error) {
    uiLogger.error(failure, error);
    return Promise.resolve();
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
