// The rules as applied to one checker step at a time, game results, the match score with the
// Crawford rule, and the cube actions.

import {
  type BoardSlots,
  type PositionRecord,
  type Slot,
  Side,
  WinType,
  EMPTY_SLOT,
  barSlot,
  borneOffCounts,
  checkersOf,
  offSlot,
  otherSide,
  winTypePoints,
} from './board';

export interface StepCheck {
  canMove: boolean;
  destination: number;
  isBearOff: boolean;
  isHitCandidate: boolean;
}

export interface StepResult {
  moved: boolean;
  points: BoardSlots;
  destination: number;
  isHit: boolean;
  isBearOff: boolean;
}

/** A step as move entry keeps it; a bear-off has `to` = offSlot of the side. */
export interface AppliedStep {
  from: number;
  to: number;
  die: number;
  isHit: boolean;
  isBearOff: boolean;
}

export interface GameResult {
  winner: Side;
  winType: WinType;
  points: number;
}

export interface MatchScore {
  bottomScore: number;
  topScore: number;
  matchOver: boolean;
  matchWinner: Side | null;
}

/** Bottom has no checker on points 7 to 24 or its bar; Top none on points 1 to 18 or its bar. */
export function allHome(points: BoardSlots, side: Side): boolean {
  const [first, last] = side === Side.Bottom ? [7, 25] : [0, 18];
  for (let slot = first; slot <= last; slot++) if (checkersOf(points, slot, side) > 0) return false;
  return true;
}

function bearOffAllowed(points: BoardSlots, from: number, die: number, side: Side): boolean {
  if (side === Side.Bottom) {
    const rest = from - die;
    if (rest === 0) return true;
    if (rest > 0) return false;
    for (let slot = from + 1; slot <= 6; slot++) if (checkersOf(points, slot, side) > 0) return false;
    return true;
  }
  const rest = from + die;
  if (rest === 25) return true;
  if (rest < 25) return false;
  for (let slot = from - 1; slot >= 19; slot--) if (checkersOf(points, slot, side) > 0) return false;
  return true;
}

function opposingCount(points: BoardSlots, slot: number, side: Side): number {
  return checkersOf(points, slot, otherSide(side));
}

function refusedCheck(from: number): StepCheck {
  return { canMove: false, destination: from, isBearOff: false, isHitCandidate: false };
}

export function checkStep(
  points: BoardSlots,
  from: number,
  die: number,
  side: Side,
  allowIllegal = false,
  skipBarRule = false,
): StepCheck {
  // Whatever is allowed, a step moves one of the mover's own checkers; anything else would
  // leave a negative count or give a side a sixteenth checker.
  if (!Number.isInteger(from) || from < 0 || from > 25) return refusedCheck(from);
  if (!Number.isInteger(die) || die < 1 || die > 6) return refusedCheck(from);
  if (checkersOf(points, from, side) === 0) return refusedCheck(from);

  const bar = barSlot(side);
  if (!allowIllegal && !skipBarRule && from !== bar && checkersOf(points, bar, side) > 0) return refusedCheck(from);

  const target = side === Side.Bottom ? from - die : from + die;
  if (target < 1 || target > 24) {
    if (!allowIllegal && (!allHome(points, side) || !bearOffAllowed(points, from, die, side))) return refusedCheck(from);
    return { canMove: true, destination: offSlot(side), isBearOff: true, isHitCandidate: false };
  }
  const opposing = opposingCount(points, target, side);
  // Open: empty, the side's own, or a single opposing checker. Even illegal steps never land
  // on a made point.
  if (opposing >= 2) return refusedCheck(from);
  return { canMove: true, destination: target, isBearOff: false, isHitCandidate: opposing === 1 };
}

function withChecker(slot: Slot, side: Side): Slot {
  return { owner: side, count: (slot.owner === side ? slot.count : 0) + 1 };
}

function withoutChecker(slot: Slot): Slot {
  return slot.count <= 1 ? EMPTY_SLOT : { owner: slot.owner, count: slot.count - 1 };
}

export function applyStep(
  points: BoardSlots,
  from: number,
  die: number,
  side: Side,
  allowIllegal = false,
  skipBarRule = false,
): StepResult {
  const check = checkStep(points, from, die, side, allowIllegal, skipBarRule);
  if (!check.canMove) return { moved: false, points, destination: from, isHit: false, isBearOff: false };
  const board = points.slice();
  const to = check.destination;
  if (check.isHitCandidate) {
    const opponent = otherSide(side);
    const opponentBar = barSlot(opponent);
    board[opponentBar] = withChecker(board[opponentBar] ?? EMPTY_SLOT, opponent);
    board[to] = EMPTY_SLOT;
  }
  board[from] = withoutChecker(board[from] ?? EMPTY_SLOT);
  if (!check.isBearOff) board[to] = withChecker(board[to] ?? EMPTY_SLOT, side);
  return { moved: true, points: board, destination: to, isHit: check.isHitCandidate, isBearOff: check.isBearOff };
}

export function canEnterAll(points: BoardSlots, side: Side, dice: readonly number[]): boolean {
  const bar = barSlot(side);
  if (checkersOf(points, bar, side) === 0) return true;
  const tried = new Set<number>();
  for (let index = 0; index < dice.length; index++) {
    const die = dice[index] as number;
    if (tried.has(die)) continue;
    tried.add(die);
    const step = applyStep(points, bar, die, side);
    if (!step.moved) continue;
    const rest = dice.slice(0, index).concat(dice.slice(index + 1));
    if (canEnterAll(step.points, side, rest)) return true;
  }
  return false;
}

export function undoStep(points: BoardSlots, step: AppliedStep, side: Side): BoardSlots {
  const board = points.slice();
  if (step.isBearOff) {
    board[step.from] = withChecker(board[step.from] ?? EMPTY_SLOT, side);
    return board;
  }
  const landed = board[step.to] ?? EMPTY_SLOT;
  if (landed.count > 0) board[step.to] = withoutChecker(landed);
  board[step.from] = withChecker(board[step.from] ?? EMPTY_SLOT, side);
  if (step.isHit) {
    const opponent = otherSide(side);
    const opponentBar = barSlot(opponent);
    const onBar = board[opponentBar] ?? EMPTY_SLOT;
    if (onBar.owner === opponent && onBar.count > 0) {
      board[opponentBar] = withoutChecker(onBar);
      board[step.to] = withChecker(board[step.to] ?? EMPTY_SLOT, opponent);
    }
  }
  return board;
}

export function isClosedOut(points: BoardSlots, side: Side): boolean {
  if (checkersOf(points, barSlot(side), side) === 0) return false;
  const [first, last] = side === Side.Bottom ? [19, 24] : [1, 6];
  for (let slot = first; slot <= last; slot++) if (opposingCount(points, slot, side) < 2) return false;
  return true;
}

export function winnerOf(points: BoardSlots): Side | null {
  const [bottomOff, topOff] = borneOffCounts(points);
  if (bottomOff === 15) return Side.Bottom;
  if (topOff === 15) return Side.Top;
  return null;
}

export function winTypeOf(points: BoardSlots, winner: Side): WinType {
  const loser = otherSide(winner);
  const [bottomOff, topOff] = borneOffCounts(points);
  if ((loser === Side.Bottom ? bottomOff : topOff) > 0) return WinType.Single;
  const [first, last] = winner === Side.Bottom ? [1, 6] : [19, 24];
  let stuck = checkersOf(points, barSlot(loser), loser);
  for (let slot = first; slot <= last; slot++) stuck += checkersOf(points, slot, loser);
  return stuck > 0 ? WinType.Backgammon : WinType.Gammon;
}

export function gameResult(record: PositionRecord): GameResult | null {
  const winner = winnerOf(record.points);
  if (winner === null) return null;
  const winType = winTypeOf(record.points, winner);
  return { winner, winType, points: winTypePoints[winType] * Math.max(1, record.cubeValue) };
}

export function winTypeFromPoints(pointsWon: number, cubeValue: number): WinType {
  switch (pointsWon / Math.max(1, cubeValue)) {
    case 1:
      return WinType.Single;
    case 2:
      return WinType.Gammon;
    case 3:
      return WinType.Backgammon;
    default:
      return WinType.None;
  }
}

export function scoreAfterGame(record: PositionRecord, result: GameResult): MatchScore {
  let bottomScore = record.bottomScore + (result.winner === Side.Bottom ? result.points : 0);
  let topScore = record.topScore + (result.winner === Side.Top ? result.points : 0);
  let matchWinner: Side | null = null;
  if (record.matchLength > 0) {
    bottomScore = Math.min(bottomScore, record.matchLength);
    topScore = Math.min(topScore, record.matchLength);
    if (bottomScore >= record.matchLength) matchWinner = Side.Bottom;
    else if (topScore >= record.matchLength) matchWinner = Side.Top;
  }
  return { bottomScore, topScore, matchOver: matchWinner !== null, matchWinner };
}

export function isCrawfordGame(
  matchLength: number,
  bottomScore: number,
  topScore: number,
  crawfordPlayed: boolean,
): boolean {
  if (matchLength <= 0 || crawfordPlayed) return false;
  // Only a side alone at match point makes the Crawford game: at 0–0 of a 1-point match or at
  // 4–4 of a 5-point match both are one short and the cube is dead anyway.
  return (matchLength - bottomScore === 1) !== (matchLength - topScore === 1);
}

export function nextCrawfordState(
  record: PositionRecord,
  crawfordPlayed: boolean,
): { crawford: boolean; crawfordPlayed: boolean } {
  const played = crawfordPlayed || record.crawford === true;
  return {
    crawford: isCrawfordGame(record.matchLength, record.bottomScore, record.topScore, played),
    crawfordPlayed: played,
  };
}

export function mayDouble(record: PositionRecord, side: Side): boolean {
  if (record.crawford === true) return false;
  if (record.cubeOwner === otherSide(side)) return false;
  if (record.matchLength <= 0) return true;
  const score = side === Side.Bottom ? record.bottomScore : record.topScore;
  return score + Math.max(1, record.cubeValue) < record.matchLength;
}

export function setDoubleOffered(record: PositionRecord, offered: boolean): PositionRecord {
  return { ...record, dice: { ...record.dice, isDoubleOffered: offered } };
}

export function takeDouble(record: PositionRecord, taker: Side): PositionRecord {
  return {
    ...record,
    cubeValue: record.cubeValue * 2,
    cubeOwner: taker,
    dice: { ...record.dice, isDoubleOffered: false },
  };
}

export function dropResult(record: PositionRecord, doubler: Side): GameResult {
  return { winner: doubler, winType: WinType.Single, points: Math.max(1, record.cubeValue) };
}
