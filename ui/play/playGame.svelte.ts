// The Play screen's game: the live board, the turn log, the dice, the opening roll, the local
// player's and the bot's turns with their pauses, the no-move and closed-out rules, auto-play,
// committing turns and the end of a game. Views read its state and call its actions.

import type { BotOption } from '../analysis/bots';
import {
  type GameResult,
  type LiveBoard,
  type PlayMove,
  type PositionRecord,
  Side,
  Turn,
  TurnAction,
  type TurnRecord,
  WinType,
  applyPlay,
  entryNotation,
  gameResult,
  isClosedOut,
  isEntryComplete,
  mayDouble,
  newLiveBoard,
  onlyPlay,
  otherSide,
  performKeyAction,
  scoreAfterGame,
  setRolledDice,
  sideOnRoll,
  startPosition,
  EntryAction,
  isCrawfordGame,
} from '../game';
import { RollCounter } from '../peer/dice';
import { failureText } from '../shell/format';
import { uiLogger } from '../shell/transport';
import {
  BOT_PAUSES,
  BotSpeed,
  CLOSED_OUT_PAUSE_MS,
  type CycleView,
  NO_MOVE_PAUSE_MS,
  NextStep,
  OpponentMode,
  interactionPhase,
  opponentName,
  permissions,
  stepAfterTurnChange,
} from './turnCycle';

/** Where the dice come from: the local roller, or later the peer coordinator. */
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
  botMove: BotMover;
}

const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

export class PlayGame {
  opponentMode = $state<OpponentMode>(OpponentMode.Bot);
  readonly localSide: Side = Side.Bottom;
  bot = $state.raw<BotOption | null>(null);
  botSpeed = $state<BotSpeed>(BotSpeed.Normal);
  live = $state.raw<LiveBoard>(newLiveBoard(startPosition()));
  openingPending = $state(true);
  busy = $state(false);
  errorLine = $state<string | null>(null);
  turns = $state.raw<TurnRecord[]>([]);
  moveStart = $state.raw<PositionRecord | null>(null);
  result = $state.raw<GameResult | null>(null);
  headline = $state('');
  matchWinner = $state<Side | null>(null);
  crawfordPlayed = $state(false);
  autoPlayForced = $state(true);
  autoRoll = $state(false);
  /** Browsing: the selected turn of the current game, or null for the live game. */
  selectedTurn = $state<number | null>(null);
  showAfter = $state(false);
  lastRoll = $state<number | null>(null);
  private counter = new RollCounter();
  // Bumped by every change of state that a pending timer must notice.
  private generation = 0;
  private autoPlayedRoll: number | null = null;

  constructor(private readonly deps: PlayGameDeps) {}

  get browsing(): boolean {
    return this.selectedTurn !== null;
  }
  get matchOver(): boolean {
    return this.matchWinner !== null;
  }
  get opponent(): string {
    return opponentName(this.opponentMode, this.bot?.name ?? null, null, null);
  }
  /** The name shown for a side's seat. */
  seatName(side: Side): string {
    if (this.opponentMode === OpponentMode.TwoPlayer) return side === Side.Bottom ? 'Bottom' : this.opponent;
    return side === this.localSide ? 'You' : this.opponent;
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
      tutorCard: false,
      doublePending: false,
      // The cube's turn row arrives with the cube decisions; until then nobody doubles.
      mayDoubleNow: this.localMayDouble(),
      peerLinkEnded: true,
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

  private localMayDouble(): boolean {
    const side = sideOnRoll(this.live.position);
    if (side === null || this.opponentMode === OpponentMode.Peer) return false;
    if (this.opponentMode === OpponentMode.Bot && side !== this.localSide) return false;
    return this.live.position.dice.needsToRoll && mayDouble(this.live.position, side);
  }

  private set(live: LiveBoard): void {
    this.live = live;
    this.generation += 1;
  }

  /** Starts a new match and its first game. */
  startMatch(config: MatchConfig): void {
    this.opponentMode = config.opponentMode;
    this.bot = config.bot ?? null;
    this.matchWinner = null;
    this.crawfordPlayed = config.crawford === false;
    this.counter = new RollCounter();
    this.lastRoll = null;
    const crawford = isCrawfordGame(config.matchLength, config.bottomScore, config.topScore, this.crawfordPlayed);
    this.startGame({ ...startPosition(), matchLength: config.matchLength, bottomScore: config.bottomScore, topScore: config.topScore, crawford });
  }

  /** The next game of the match, after a result. */
  nextGame(): void {
    if (this.result === null || this.matchOver) return;
    const position = this.live.position;
    const played = this.crawfordPlayed || position.crawford === true;
    this.crawfordPlayed = played;
    const crawford = isCrawfordGame(position.matchLength, position.bottomScore, position.topScore, played);
    this.startGame({ ...startPosition(), matchLength: position.matchLength, bottomScore: position.bottomScore, topScore: position.topScore, crawford });
  }

  private startGame(position: PositionRecord): void {
    this.set(newLiveBoard(position));
    this.turns = [];
    this.moveStart = null;
    this.result = null;
    this.headline = '';
    this.busy = false;
    this.errorLine = null;
    this.selectedTurn = null;
    this.showAfter = false;
    this.autoRoll = false;
    this.openingPending = true;
    void this.openingRoll().catch((error: unknown) => uiLogger.error('the opening roll failed', error));
  }

  private async rollOnce(): Promise<[number, number]> {
    const nonce = this.counter.peek();
    const dice = await this.deps.dice.roll(nonce);
    if (dice.length < 2) throw new Error(`Roll ${nonce} came back with ${dice.length} dice; a backgammon roll needs two.`);
    if (this.counter.peek() === nonce) {
      this.counter.take();
      this.lastRoll = nonce;
    }
    return [dice[0]!, dice[1]!];
  }

  private async openingRoll(): Promise<void> {
    let dice = await this.rollOnce();
    while (dice[0] === dice[1]) dice = await this.rollOnce();
    const [first, second] = dice;
    // Bottom's die first; the board shows the higher die first.
    const turned = setRolledDice(this.live, Math.max(first, second), Math.min(first, second));
    const turn = first > second ? Turn.Bottom : Turn.Top;
    this.set({ ...turned, position: { ...turned.position, turn } });
    this.openingPending = false;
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
    else if (step === NextStep.AutoRoll) void this.roll().catch((error: unknown) => uiLogger.error('rolling failed', error));
    else if (this.autoRoll && this.permissions.canRoll) {
      void this.roll().catch((error: unknown) => uiLogger.error('auto-roll failed', error));
    } else this.maybePassClosedOut();
  }

  /** The local player's roll (button, board side click or the automatic roll). */
  async roll(): Promise<void> {
    if (!this.permissions.canRoll) return;
    const [die1, die2] = await this.rollOnce();
    if (!this.permissions.canRoll) return;
    this.set(setRolledDice(this.live, die1, die2));
    this.moveStart = this.live.position;
    this.afterLocalRoll();
  }

  private afterLocalRoll(): void {
    if (this.tryAutoPlay()) return;
    void this.noMoveRule();
  }

  private tryAutoPlay(): boolean {
    if (!this.autoPlayForced || this.lastRoll === this.autoPlayedRoll) return false;
    if (this.live.entry.applied.length > 0 || this.browsing || this.matchOver || this.result !== null) return false;
    const side = sideOnRoll(this.live.position);
    const { die1, die2, needsToRoll } = this.live.position.dice;
    if (side === null || needsToRoll) return false;
    const play = onlyPlay(this.live.position.points, side, die1, die2);
    if (play === null || play.moves.length === 0) return false;
    this.autoPlayedRoll = this.lastRoll;
    this.set(applyPlay(this.live, play.moves));
    const generation = this.generation;
    void sleep(BOT_PAUSES[this.botSpeed].roll).then(() => {
      if (generation === this.generation) this.commitTurn();
    });
    return true;
  }

  private async noMoveRule(): Promise<void> {
    const stuck = () => !this.live.position.dice.needsToRoll && this.live.entry.applied.length === 0 && isEntryComplete(this.live);
    if (!stuck()) return;
    const generation = this.generation;
    await sleep(NO_MOVE_PAUSE_MS);
    if (generation === this.generation && stuck()) this.commitTurn();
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
      !this.busy &&
      !this.openingPending;
    if (!quiet || !isClosedOut(position.points, side)) return;
    const generation = this.generation;
    void sleep(CLOSED_OUT_PAUSE_MS).then(() => {
      if (generation !== this.generation || !this.live.position.dice.needsToRoll) return;
      const before = this.live.position;
      this.turns = [
        ...this.turns,
        { player: side, die1: 0, die2: 0, action: TurnAction.Normal, notation: '', cubeValue: before.cubeValue, cubeOwner: before.cubeOwner, positionBefore: before, positionAfter: before },
      ];
      this.passTurn(side);
    });
  }

  private passTurn(from: Side): void {
    const next = otherSide(from);
    this.set(
      newLiveBoard({
        ...this.live.position,
        turn: next === Side.Bottom ? Turn.Bottom : Turn.Top,
        dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false },
      }),
    );
    this.afterTurnChange();
  }

  /** Replaces the live board after a gesture; the finalize shortcut commits the turn. */
  enter(live: LiveBoard, finalize: boolean): void {
    this.set(live);
    if (finalize) this.finalize();
  }

  undo(all: boolean): void {
    if (!this.permissions.canUndo) return;
    this.set(performKeyAction(this.live, all ? EntryAction.UndoAll : EntryAction.Undo).board);
  }

  finalize(): void {
    if (!this.permissions.canFinalize) return;
    try {
      this.commitTurn();
    } catch (error) {
      uiLogger.error('finalizing the turn failed', error);
    }
  }

  private commitTurn(): void {
    const start = this.moveStart;
    if (start === null) return;
    const side = sideOnRoll(start);
    if (side === null) return;
    const position = this.live.position;
    const record: TurnRecord = {
      player: side,
      die1: start.dice.die1,
      die2: start.dice.die2,
      action: TurnAction.Normal,
      notation: this.live.entry.applied.length === 0 ? '' : entryNotation(start.points, side, this.live.entry.applied),
      cubeValue: position.cubeValue,
      cubeOwner: position.cubeOwner,
      positionBefore: start,
      positionAfter: position,
    };
    this.turns = [...this.turns, record];
    this.moveStart = null;
    const won = gameResult(position);
    if (won !== null) {
      this.endGame(won);
      return;
    }
    this.passTurn(side);
  }

  private endGame(result: GameResult): void {
    const position = this.live.position;
    const score = scoreAfterGame(position, result);
    this.result = result;
    this.set(newLiveBoard({ ...position, bottomScore: score.bottomScore, topScore: score.topScore, dice: { ...position.dice, isDoubleOffered: false } }));
    const winner = this.seatName(result.winner);
    const kind = result.winType === WinType.Single ? `${result.points}` : `a ${result.winType} (${result.points})`;
    let headline = `${winner} win ${kind}`;
    if (score.matchWinner !== null) {
      this.matchWinner = score.matchWinner;
      const local = this.localSide === Side.Bottom ? score.bottomScore : score.topScore;
      const other = this.localSide === Side.Bottom ? score.topScore : score.bottomScore;
      headline += ` — ${this.seatName(score.matchWinner)} win the match ${local}–${other}`;
    }
    this.headline = headline;
  }

  private async botTurn(): Promise<void> {
    const bot = this.bot;
    if (bot === null) return;
    this.busy = true;
    this.errorLine = null;
    const pauses = BOT_PAUSES[this.botSpeed];
    try {
      await sleep(pauses.think);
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
      this.busy = false;
      uiLogger.error(`${bot.name} could not produce a move`, error);
      return;
    }
    this.busy = false;
    this.commitTurn();
  }

  /** Browsing: a turn of the current game, or the live game with null. */
  selectTurn(index: number | null): void {
    this.selectedTurn = index === null || this.turns.length === 0 ? null : Math.max(0, Math.min(this.turns.length - 1, index));
    this.showAfter = false;
  }

  /** The position the board shows: a browsed turn's, else the live one. */
  get shownPosition(): PositionRecord {
    const turn = this.selectedTurn === null ? undefined : this.turns[this.selectedTurn];
    if (turn === undefined) return this.live.position;
    return this.showAfter ? turn.positionAfter : turn.positionBefore;
  }
}
