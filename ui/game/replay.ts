// Rebuilding positions from moves in player-relative numbering, as match texts and stored
// matches give them: a small signed working board, the replay of a whole match into turn
// records, the arrows of a turn and the per-checker notation of an engine's move text.

import { type BoardSlots, type DiceState, type PositionRecord, type Slot, CHECKERS_PER_SIDE, CubeOwner, EMPTY_SLOT, Side, Turn } from './board';
import { formatPlayNotation, parsePlayNotation, pointText } from './notation';
import { type PlayMove, isLegalPlay } from './plays';
import { type Steps, runSteps } from './steps';
import { isCrawfordGame } from './rules';
import {
  type MatchReview,
  type ParsedGame,
  type ParsedMatch,
  type ParsedTurn,
  type PlayerIndex,
  type ReviewGame,
  type TurnRecord,
  TurnAction,
} from './turns';

/** Where a checker went; a bar move starts at the mover's bar slot, a bear-off ends at 0. */
export interface Arrow {
  from: number;
  to: number;
  fromBar: boolean;
  toOff: boolean;
  /** The checkers that made the same move. */
  count: number;
}

/** What one replayed move did. */
export interface ReplayedMove {
  fromSlot: number;
  toSlot: number;
  fromBar: boolean;
  toOff: boolean;
  isHit: boolean;
}

/** A move the working board refuses (the board is left as it was), with the reason. */
export interface MoveRefusal {
  reason: string;
}

export type ReplayMoveResult = ({ ok: true } & ReplayedMove) | ({ ok: false } & MoveRefusal);

export interface MovePreview {
  points: BoardSlots;
  arrows: Arrow[];
}

export type MovePreviewResult = ({ ok: true } & MovePreview) | ({ ok: false } & MoveRefusal);

/** A game that could not be replayed: the match's data is damaged at that turn. */
export interface ReplayRefusal {
  gameNumber: number;
  /** Counted from 1, as the turns of a game are numbered. */
  turn: number;
  message: string;
}

/** The replayed match and the games left out of it. */
export interface MatchReplay {
  review: MatchReview;
  refused: ReplayRefusal[];
}

const STARTING_COUNTS: readonly [number, number][] = [
  [24, 2],
  [13, 5],
  [8, 3],
  [6, 5],
  [1, -2],
  [12, -5],
  [17, -3],
  [19, -5],
];

// Slots are read-only, so a replay of thousands of turns shares one object per owner and count
// instead of making 26 for every position.
const SHARED_SLOTS: Record<Side, Slot[]> = {
  [Side.Bottom]: Array.from({ length: CHECKERS_PER_SIDE + 1 }, (_, count) => Object.freeze({ owner: Side.Bottom, count })),
  [Side.Top]: Array.from({ length: CHECKERS_PER_SIDE + 1 }, (_, count) => Object.freeze({ owner: Side.Top, count })),
};

function sharedSlot(owner: Side, count: number): Slot {
  return SHARED_SLOTS[owner][count] ?? { owner, count };
}

// Dice are read-only too: one frozen object per roll serves every replayed position, before
// and after its turn, instead of two new ones a turn.
const SHARED_DICE: readonly (readonly DiceState[])[] = [false, true].map((movesCompleted) =>
  Array.from({ length: 49 }, (_, index) => Object.freeze({ die1: Math.floor(index / 7), die2: index % 7, needsToRoll: false, movesCompleted })),
);

function replayDice(die1: number, die2: number, movesCompleted: boolean): DiceState {
  const shared = isWhole(die1, 0, 6) && isWhole(die2, 0, 6) ? SHARED_DICE[movesCompleted ? 1 : 0]![die1 * 7 + die2] : undefined;
  return shared ?? { die1, die2, needsToRoll: false, movesCompleted };
}

/** The slot of a point in the player's own numbering; 25 (the bar) and 0 (off) stay. */
function playerSlot(point: number, player: PlayerIndex): number {
  if (point === 0 || point === 25 || player === 0) return point;
  return 25 - point;
}

function playerName(player: PlayerIndex): string {
  return player === 0 ? 'the bottom player' : 'the top player';
}

function isWhole(value: unknown, lowest: number, highest: number): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= lowest && value <= highest;
}

/**
 * A working board for replaying moves: signed counts per slot (Bottom's positive, Top's
 * negative; slots 0 and 25 unused), the two bars and the cube. A move that the board cannot
 * make is refused and changes nothing, so damaged moves never create checkers, change their
 * colour or leave a negative count.
 */
export class ReplayBoard {
  board: number[] = new Array<number>(26).fill(0);
  bottomBar = 0;
  topBar = 0;
  cubeValue = 1;
  /** 0 centred, 1 Bottom, 2 Top. */
  cubeOwnerCode: 0 | 1 | 2 = 0;

  initStartingPosition(): void {
    this.board.fill(0);
    for (const [slot, count] of STARTING_COUNTS) this.board[slot] = count;
    this.bottomBar = 0;
    this.topBar = 0;
    this.cubeValue = 1;
    this.cubeOwnerCode = 0;
  }

  /** The board from slots; the cube is not touched. */
  loadPoints(points: BoardSlots): void {
    this.board.fill(0);
    this.bottomBar = 0;
    this.topBar = 0;
    points.forEach((slot, index) => {
      if (slot.owner === null || slot.count <= 0) return;
      if (index === 25 && slot.owner === Side.Bottom) this.bottomBar = slot.count;
      else if (index === 0 && slot.owner === Side.Top) this.topBar = slot.count;
      else if (index >= 1 && index <= 24) this.board[index] = slot.owner === Side.Bottom ? slot.count : -slot.count;
    });
  }

  /** The player's checkers on a slot (never negative). */
  private own(slot: number, player: PlayerIndex): number {
    const count = this.board[slot]!;
    return player === 0 ? Math.max(0, count) : Math.max(0, -count);
  }

  private opposing(slot: number, player: PlayerIndex): number {
    return this.own(slot, player === 0 ? 1 : 0);
  }

  /** Moves one checker from `from` to `to`, both in the player's own numbering. */
  applyMove(from: number, to: number, player: PlayerIndex): ReplayMoveResult {
    if (!isWhole(from, 1, 25) || !isWhole(to, 0, 24) || from <= to) {
      return { ok: false, reason: `${String(from)}/${String(to)} is not a move` };
    }
    const fromBar = from === 25;
    const toOff = to === 0;
    const toSlot = playerSlot(to, player);
    if (!toOff && this.opposing(toSlot, player) >= 2) {
      return { ok: false, reason: `point ${to} is held by the other side` };
    }
    let sourceSlot: number;
    if (fromBar) {
      if ((player === 0 ? this.bottomBar : this.topBar) === 0) {
        return { ok: false, reason: `${playerName(player)} has no checker on the bar` };
      }
      sourceSlot = player === 0 ? 25 : 0;
    } else {
      const source = this.sourceOf(from, from - to, player);
      if (source === null) return { ok: false, reason: `${playerName(player)} has no checker to move from point ${from}` };
      sourceSlot = source;
    }

    const sign = player === 0 ? 1 : -1;
    if (fromBar) {
      if (player === 0) this.bottomBar--;
      else this.topBar--;
    } else {
      this.board[sourceSlot] = this.board[sourceSlot]! - sign;
    }
    let isHit = false;
    if (!toOff) {
      if (this.opposing(toSlot, player) === 1) {
        isHit = true;
        this.board[toSlot] = 0;
        if (player === 0) this.topBar++;
        else this.bottomBar++;
      }
      this.board[toSlot] = this.board[toSlot]! + sign;
    }
    return { ok: true, fromSlot: sourceSlot, toSlot: toOff ? 0 : toSlot, fromBar, toOff, isHit };
  }

  /**
   * The slot a move from `from` takes its checker from: that point, or when the player has
   * none there, the first point further from home along the move's line that has one (a
   * move written from where an earlier step of the same checker ended).
   */
  private sourceOf(from: number, distance: number, player: PlayerIndex): number | null {
    for (let point = from; point <= 24; point += distance) {
      const slot = playerSlot(point, player);
      if (this.own(slot, player) > 0) return slot;
    }
    return null;
  }

  applyDouble(value: number): void {
    this.cubeValue = value;
  }

  applyTake(player: PlayerIndex): void {
    this.cubeOwnerCode = player === 0 ? 1 : 2;
  }

  cubeOwner(): CubeOwner {
    if (this.cubeOwnerCode === 1) return CubeOwner.Bottom;
    if (this.cubeOwnerCode === 2) return CubeOwner.Top;
    return CubeOwner.Center;
  }

  toPoints(): BoardSlots {
    const points = new Array<Slot>(26).fill(EMPTY_SLOT);
    for (let slot = 1; slot <= 24; slot++) {
      const count = this.board[slot]!;
      if (count !== 0) points[slot] = count > 0 ? sharedSlot(Side.Bottom, count) : sharedSlot(Side.Top, -count);
    }
    if (this.bottomBar > 0) points[25] = sharedSlot(Side.Bottom, this.bottomBar);
    if (this.topBar > 0) points[0] = sharedSlot(Side.Top, this.topBar);
    return points;
  }
}

/** The Crawford flag of each game: the first game a side starts one point short of winning. */
function crawfordFlags(matchLength: number, games: readonly ParsedGame[]): boolean[] {
  let played = false;
  return games.map((game) => {
    const crawford = isCrawfordGame(matchLength, game.score1Before, game.score2Before, played);
    if (crawford) played = true;
    return crawford;
  });
}

interface GameContext {
  matchLength: number;
  crawford: boolean;
  bottomScore: number;
  topScore: number;
}

function positionOf(board: ReplayBoard, points: BoardSlots, turn: ParsedTurn, context: GameContext, movesCompleted: boolean): PositionRecord {
  return {
    points,
    dice: replayDice(turn.die1, turn.die2 ?? 0, movesCompleted),
    turn: turn.player === 0 ? Turn.Bottom : Turn.Top,
    cubeValue: board.cubeValue,
    cubeOwner: board.cubeOwner(),
    topScore: context.topScore,
    bottomScore: context.bottomScore,
    matchLength: context.matchLength,
    crawford: context.crawford,
  };
}

/** What is wrong with a turn before anything of it is played, or null. */
function turnFault(turn: ParsedTurn, board: ReplayBoard): string | null {
  if (turn.player !== 0 && turn.player !== 1) return `${JSON.stringify(turn.player)} is not a player`;
  if (!isWhole(turn.die1, 0, 6) || !isWhole(turn.die2 ?? 0, 0, 6)) {
    return `the dice ${String(turn.die1)}-${String(turn.die2 ?? 0)} are not dice`;
  }
  if (turn.action === TurnAction.Double || turn.action === TurnAction.Take) {
    const value = turn.cubeValue ?? (turn.action === TurnAction.Double ? board.cubeValue * 2 : board.cubeValue);
    if (!isWhole(value, 1, Number.MAX_SAFE_INTEGER)) return `a double to ${String(value)} is not a cube value`;
  }
  return null;
}

function diceText(turn: ParsedTurn): string {
  return `${turn.die1}-${turn.die2 ?? 0}`;
}

/** The play as the turn names it: its notation when that names these moves, else the moves themselves. */
function namedPlay(turn: ParsedTurn): string {
  const notation = turn.notation?.trim() ?? '';
  const moves = turn.moves.map((move) => `${pointText(move.from)}/${pointText(move.to)}`);
  const written = parsePlayNotation(notation).map((move) => `${pointText(move.from)}/${pointText(move.to)}`);
  return notation !== '' && written.join(' ') === moves.join(' ') ? notation : moves.join(' ');
}

/** Why the moves a rolled turn made are not one of the legal plays of its roll, or null when they are. */
function illegalPlay(points: BoardSlots, turn: ParsedTurn, made: readonly PlayMove[]): string | null {
  const side = turn.player === 0 ? Side.Bottom : Side.Top;
  const pairs = made.map((move) => [playerSlot(move.from, turn.player), playerSlot(move.to, turn.player)] as const);
  if (isLegalPlay(points, side, turn.die1, turn.die2 ?? 0, pairs)) return null;
  if (turn.moves.length === 0) return `${diceText(turn)} can be played, but the turn moves nothing`;
  return `${namedPlay(turn)} is not a legal play of ${diceText(turn)}`;
}

/** What playing a turn gave: the reason it could not be played, or the notation of moves made from elsewhere than named. */
type TurnPlayed = { fault: string } | { fault: null; notation?: string };

const PLAYED: TurnPlayed = { fault: null };

/**
 * The game's last turn is a roll with nothing played, and the game's result follows it: the side
 * on roll gave the game up after rolling (or its opponent gave it up then). The roll is kept as
 * rolled and the game ends there.
 */
function endsOnUnplayedRoll(game: ParsedGame, index: number): boolean {
  const turn = game.turns[index]!;
  // A turn that names a play but holds none of its moves lost them: that is no roll given up.
  const unplayed = turn.moves.length === 0 && (turn.notation?.trim() ?? '') === '';
  return index === game.turns.length - 1 && game.winnerPlayer !== undefined && turn.action === TurnAction.Normal && unplayed;
}

/**
 * Plays one turn on the board; `givenUp` is a last roll after which the game was given up. A
 * rolled play must leave the board one of the legal plays of its roll leaves, whether it comes
 * from a file or from the store: a damaged play the board can still make is refused at its own
 * turn, not found out turns later on a board gone wrong.
 */
function playTurn(board: ReplayBoard, turn: ParsedTurn, points: BoardSlots, givenUp: boolean): TurnPlayed {
  const fault = turnFault(turn, board);
  if (fault !== null) return { fault };
  switch (turn.action) {
    case TurnAction.Normal: {
      if (turn.boardAfter !== undefined) {
        board.loadPoints(turn.boardAfter);
        return PLAYED;
      }
      const played = playMoves(board, turn);
      if ('fault' in played) return played;
      if (!givenUp && turn.die1 > 0 && (turn.die2 ?? 0) > 0) {
        const illegal = illegalPlay(points, turn, played.made);
        if (illegal !== null) return { fault: illegal };
      }
      if (!played.continued) return PLAYED;
      return { fault: null, notation: formatPlayNotation(points, turn.player === 0 ? Side.Bottom : Side.Top, { moves: played.made }) };
    }
    case TurnAction.Double:
      board.applyDouble(turn.cubeValue ?? board.cubeValue * 2);
      return PLAYED;
    case TurnAction.Take:
      // A beaver: the taker owns the cube at a value above the double's.
      if (turn.cubeValue !== undefined && turn.cubeValue > board.cubeValue) board.applyDouble(turn.cubeValue);
      board.applyTake(turn.player);
      return PLAYED;
    default:
      return PLAYED;
  }
}

/**
 * A turn's moves on the board, as play moves in slots. A move named from a point the mover has
 * no checker on continues the checker further back on its line (`continued`): a file that
 * writes a checker's later step first, or a store an earlier version wrote from such a file,
 * means that checker; the turn is then written again from the moves made, so that what is
 * stored afterwards holds up by itself.
 */
function playMoves(board: ReplayBoard, turn: ParsedTurn): { fault: string } | { made: PlayMove[]; continued: boolean } {
  const made: PlayMove[] = [];
  let continued = false;
  for (const move of turn.moves) {
    const result = board.applyMove(move.from, move.to, turn.player);
    if (!result.ok) return { fault: result.reason };
    const from = result.fromBar ? 25 : result.fromSlot;
    if (!result.fromBar && result.fromSlot !== playerSlot(move.from, turn.player)) continued = true;
    // Slots, as a generated play names them; the distance in the mover's own numbering.
    made.push({ from, to: result.toSlot, die: playerSlot(from, turn.player) - playerSlot(result.toSlot, turn.player) });
  }
  return { made, continued };
}

/** The doubler's position while the double is offered: the doubler on roll, the cube as it was. */
interface Offer {
  turn: Turn;
  cubeValue: number;
  cubeOwner: CubeOwner;
}

const OFFERED_DICE: DiceState = Object.freeze({ die1: 0, die2: 0, needsToRoll: false, movesCompleted: false, isDoubleOffered: true });

/**
 * The position an answer to a double decides on: the doubler's, with the double offered. The
 * board, its identifiers and any evaluation of the answer are of that position; the taker on
 * roll with the cube already turned is a position nobody was in.
 */
function answeredPosition(offer: Offer, points: BoardSlots, context: GameContext): PositionRecord {
  return {
    points,
    dice: OFFERED_DICE,
    turn: offer.turn,
    cubeValue: offer.cubeValue,
    cubeOwner: offer.cubeOwner,
    topScore: context.topScore,
    bottomScore: context.bottomScore,
    matchLength: context.matchLength,
    crawford: context.crawford,
  };
}

function replayGame(game: ParsedGame, context: GameContext): ReviewGame | ReplayRefusal {
  const board = new ReplayBoard();
  board.initStartingPosition();
  const turns: TurnRecord[] = [];
  // One turn's position after is the next one's before, and a cube action moves no checker:
  // the slots are made again only when checkers moved (boards are read-only, so sharing is safe).
  let points = board.toPoints();
  let offer: Offer | null = null;
  for (let index = 0; index < game.turns.length; index++) {
    const turn = game.turns[index]!;
    const answers = offer !== null && (turn.action === TurnAction.Take || turn.action === TurnAction.Drop);
    const positionBefore = answers ? answeredPosition(offer!, points, context) : positionOf(board, points, turn, context, false);
    const doubler: Offer = { turn: positionBefore.turn, cubeValue: board.cubeValue, cubeOwner: board.cubeOwner() };
    const played = playTurn(board, turn, points, endsOnUnplayedRoll(game, index));
    if (played.fault !== null) {
      const number = index + 1;
      return {
        gameNumber: game.gameNumber,
        turn: number,
        message: `Game ${game.gameNumber} could not be replayed: at turn ${number}, ${played.fault}.`,
      };
    }
    if (turn.action === TurnAction.Normal) points = board.toPoints();
    offer = turn.action === TurnAction.Double ? doubler : null;
    turns.push({
      player: turn.player === 0 ? Side.Bottom : Side.Top,
      die1: turn.die1,
      die2: turn.die2 ?? 0,
      action: turn.action,
      notation: played.notation ?? turn.notation ?? '',
      cubeValue: board.cubeValue,
      cubeOwner: board.cubeOwner(),
      positionBefore,
      positionAfter: positionOf(board, points, turn, context, true),
    });
  }
  const replayed: ReviewGame = { gameNumber: game.gameNumber, turns, pointsWon: game.pointsWon ?? 0 };
  if (turns.length === 0) replayed.scoresBefore = { bottom: context.bottomScore, top: context.topScore };
  if (game.winnerPlayer === 0) replayed.winner = Side.Bottom;
  else if (game.winnerPlayer === 1) replayed.winner = Side.Top;
  return replayed;
}

/**
 * Every game of a parsed match replayed into turn records. A game with a play that is not a
 * legal play of its roll, or that the board cannot make (the text or the stored match is
 * damaged), is left out and named in `refused`, at that turn.
 */
export function replayMatchText(parsed: ParsedMatch): MatchReplay {
  return runSteps(replayMatchSteps(parsed));
}

/** `replayMatchText` in steps, one game a step. */
export function* replayMatchSteps(parsed: ParsedMatch): Steps<MatchReplay> {
  const review = reviewWithoutGames(parsed);
  const refused: ReplayRefusal[] = [];
  for (const replayed of replayedGames(parsed)) {
    if ('message' in replayed) refused.push(replayed);
    else review.games.push(replayed);
    yield;
  }
  return { review, refused };
}

/** The parsed match's review before any of its games is replayed. */
export function reviewWithoutGames(parsed: ParsedMatch): MatchReview {
  const review: MatchReview = { matchLength: parsed.matchLength, games: [] };
  if (parsed.player1 !== undefined) review.player1 = parsed.player1;
  if (parsed.player2 !== undefined) review.player2 = parsed.player2;
  return review;
}

/** The games of a parsed match replayed one at a time, each as its turn records or as the reason it is left out. */
export function* replayedGames(parsed: ParsedMatch): Generator<ReviewGame | ReplayRefusal, void, void> {
  const flags = crawfordFlags(parsed.matchLength, parsed.games);
  for (const [index, game] of parsed.games.entries()) {
    const context = { matchLength: parsed.matchLength, crawford: flags[index]!, bottomScore: game.score1Before, topScore: game.score2Before };
    yield replayGame(game, context);
  }
}

/** The moves of a notation replayed on a board for a side, each with what it did. */
function replayNotation(
  points: BoardSlots,
  side: Side,
  notation: string,
): { ok: true; board: ReplayBoard; moves: { from: number; to: number; made: ReplayedMove }[] } | ({ ok: false } & MoveRefusal) {
  const board = new ReplayBoard();
  board.loadPoints(points);
  const player: PlayerIndex = side === Side.Bottom ? 0 : 1;
  const moves: { from: number; to: number; made: ReplayedMove }[] = [];
  for (const move of parsePlayNotation(notation)) {
    const made = board.applyMove(move.from, move.to, player);
    if (!made.ok) return made;
    moves.push({ from: move.from, to: move.to, made });
  }
  return { ok: true, board, moves };
}

/** The board after a notation's moves and the arrows that show them. */
export function movePreview(points: BoardSlots, side: Side, notation: string): MovePreviewResult {
  const replayed = replayNotation(points, side, notation);
  if (!replayed.ok) return replayed;
  const arrows: Arrow[] = [];
  for (const { made } of replayed.moves) {
    const same = arrows.find(
      (arrow) =>
        arrow.from === made.fromSlot && arrow.to === made.toSlot && arrow.fromBar === made.fromBar && arrow.toOff === made.toOff,
    );
    if (same) same.count++;
    else arrows.push({ from: made.fromSlot, to: made.toSlot, fromBar: made.fromBar, toOff: made.toOff, count: 1 });
  }
  return { ok: true, points: replayed.board.toPoints(), arrows };
}

/** The arrows of a played turn: none without notation, none with the reason when it cannot be replayed. */
export function arrowsForTurn(record: TurnRecord): { arrows: Arrow[]; failure: string | null } {
  if (record.notation === '') return { arrows: [], failure: null };
  const preview = movePreview(record.positionBefore.points, record.player, record.notation);
  return preview.ok ? { arrows: preview.arrows, failure: null } : { arrows: [], failure: preview.reason };
}

/**
 * The per-checker form of a move text: each checker's moves joined into one from/to, except
 * that a hit ends a checker's chain. Empty when the moves cannot be made on the board.
 */
export function chainedNotation(points: BoardSlots, side: Side, notation: string): string {
  const replayed = replayNotation(points, side, notation);
  if (!replayed.ok) return '';
  const { moves } = replayed;
  const used = new Array<boolean>(moves.length).fill(false);
  const chains: { start: number; end: number; hit: boolean }[] = [];
  moves.forEach((move, index) => {
    if (used[index]) return;
    used[index] = true;
    const chain = { start: move.from, end: move.to, hit: move.made.isHit };
    while (!chain.hit) {
      const next = moves.findIndex((later, k) => !used[k] && later.from === chain.end);
      if (next < 0) break;
      used[next] = true;
      chain.end = moves[next]!.to;
      chain.hit = moves[next]!.made.isHit;
    }
    chains.push(chain);
  });
  return chains
    .sort((a, b) => b.start - a.start || b.end - a.end)
    .map((chain) => `${pointText(chain.start)}/${pointText(chain.end)}${chain.hit ? '*' : ''}`)
    .join(' ');
}
