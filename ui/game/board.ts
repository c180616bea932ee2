// The board as 26 slots, the position record around it, and the small board operations
// everything else builds on. Every operation returns a new value and leaves its input alone;
// unchanged slot objects are shared between boards, so slots are read-only.

export const Side = { Top: 'top', Bottom: 'bottom' } as const;
export type Side = (typeof Side)[keyof typeof Side];

/** The side on roll; none before the opening roll of a game. */
export const Turn = { Top: 'top', Bottom: 'bottom', None: 'none' } as const;
export type Turn = (typeof Turn)[keyof typeof Turn];

export const CubeOwner = { Center: 'center', Top: 'top', Bottom: 'bottom' } as const;
export type CubeOwner = (typeof CubeOwner)[keyof typeof CubeOwner];

export const WinType = { None: 'none', Single: 'single', Gammon: 'gammon', Backgammon: 'backgammon' } as const;
export type WinType = (typeof WinType)[keyof typeof WinType];

/** Points won per cube value by each win type. */
export const winTypePoints: Readonly<Record<WinType, number>> = { none: 0, single: 1, gammon: 2, backgammon: 3 };

export const HomeDirection = { Right: 'right', Left: 'left' } as const;
export type HomeDirection = (typeof HomeDirection)[keyof typeof HomeDirection];

export const LocationKind = { Point: 'point', Bar: 'bar', Off: 'off' } as const;
export type LocationKind = (typeof LocationKind)[keyof typeof LocationKind];

export const EditRefusal = { EmptySource: 'empty-source', MadePoint: 'made-point' } as const;
export type EditRefusal = (typeof EditRefusal)[keyof typeof EditRefusal];

export const CHECKERS_PER_SIDE = 15;
export const SLOT_COUNT = 26;

export interface Slot {
  readonly owner: Side | null;
  readonly count: number;
}

/**
 * Slot 0 is Top's bar, slots 1 to 24 the points (numbered from Bottom's side), slot 25
 * Bottom's bar. Borne-off checkers are not stored.
 */
export type BoardSlots = readonly Slot[];

export interface DiceState {
  die1: number;
  die2: number;
  needsToRoll: boolean;
  movesCompleted: boolean;
  isDoubleOffered?: boolean;
  isBeaverOffered?: boolean;
  isRaccoonOffered?: boolean;
}

export interface PositionRecord {
  points: BoardSlots;
  dice: DiceState;
  turn: Turn;
  cubeValue: number;
  cubeOwner: CubeOwner;
  topScore: number;
  bottomScore: number;
  /** 0 for a money game. */
  matchLength: number;
  crawford?: boolean;
}

export type BoardLocation =
  | { kind: typeof LocationKind.Point; slot: number }
  | { kind: typeof LocationKind.Bar; side: Side }
  | { kind: typeof LocationKind.Off; side: Side };

export type EditResult = { ok: true; points: BoardSlots; hit: boolean } | { ok: false; reason: EditRefusal };

export const EMPTY_SLOT: Slot = Object.freeze({ owner: null, count: 0 });

export function otherSide(side: Side): Side {
  return side === Side.Top ? Side.Bottom : Side.Top;
}

export function emptyBoard(): BoardSlots {
  return new Array<Slot>(SLOT_COUNT).fill(EMPTY_SLOT);
}

export function startPosition(): PositionRecord {
  const points = emptyBoard().slice();
  const place = (slot: number, owner: Side, count: number) => (points[slot] = { owner, count });
  place(24, Side.Bottom, 2);
  place(13, Side.Bottom, 5);
  place(8, Side.Bottom, 3);
  place(6, Side.Bottom, 5);
  place(1, Side.Top, 2);
  place(12, Side.Top, 5);
  place(17, Side.Top, 3);
  place(19, Side.Top, 5);
  return {
    points,
    dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false },
    turn: Turn.None,
    cubeValue: 1,
    cubeOwner: CubeOwner.Center,
    topScore: 0,
    bottomScore: 0,
    matchLength: 0,
  };
}

export function barSlot(side: Side): number {
  return side === Side.Top ? 0 : 25;
}

/** The index that stands for borne off in a step's destination: the other side's bar slot. */
export function offSlot(side: Side): number {
  return side === Side.Bottom ? 0 : 25;
}

/** The slot of a side's own point n (1 to 24). */
export function ownPointSlot(side: Side, point: number): number {
  return side === Side.Bottom ? point : 25 - point;
}

export function locationSlot(location: BoardLocation): number | null {
  switch (location.kind) {
    case LocationKind.Point:
      return location.slot;
    case LocationKind.Bar:
      return barSlot(location.side);
    default:
      return null;
  }
}

/** The side's checkers on a slot (0 when the slot is empty or the other side's). */
export function checkersOf(points: BoardSlots, slot: number, side: Side): number {
  const held = points[slot];
  return held !== undefined && held.owner === side ? held.count : 0;
}

export function checkersOnBoard(points: BoardSlots, side: Side): number {
  let total = 0;
  for (let slot = 0; slot < SLOT_COUNT; slot++) total += checkersOf(points, slot, side);
  return total;
}

export function setSlotCount(
  points: BoardSlots,
  change: { slot: number; player: Side; count: number },
): BoardSlots {
  const copy = points.slice();
  const { slot, player } = change;
  if (!Number.isInteger(slot) || slot < 0 || slot >= SLOT_COUNT) return copy;
  const requested = Math.max(0, Math.floor(change.count));
  if (requested === 0) {
    copy[slot] = EMPTY_SLOT;
    return copy;
  }
  const elsewhere = checkersOnBoard(points, player) - checkersOf(points, slot, player);
  const placed = Math.min(requested, Math.max(0, CHECKERS_PER_SIDE - elsewhere));
  if (placed > 0) copy[slot] = { owner: player, count: placed };
  return copy;
}

export function flipBoard(points: BoardSlots): BoardSlots {
  const flipped = emptyBoard().slice();
  for (let slot = 0; slot < SLOT_COUNT; slot++) {
    const held = points[slot];
    if (held === undefined || held.owner === null || held.count <= 0) continue;
    flipped[25 - slot] = { owner: otherSide(held.owner), count: held.count };
  }
  return flipped;
}

/** [bottom, top] */
export function pipCounts(points: BoardSlots): [number, number] {
  let bottom = 25 * checkersOf(points, 25, Side.Bottom);
  let top = 25 * checkersOf(points, 0, Side.Top);
  for (let n = 1; n <= 24; n++) {
    bottom += n * checkersOf(points, n, Side.Bottom);
    top += (25 - n) * checkersOf(points, n, Side.Top);
  }
  return [bottom, top];
}

/** [bottom, top] */
export function borneOffCounts(points: BoardSlots): [number, number] {
  return [
    Math.max(0, CHECKERS_PER_SIDE - checkersOnBoard(points, Side.Bottom)),
    Math.max(0, CHECKERS_PER_SIDE - checkersOnBoard(points, Side.Top)),
  ];
}

/** Moves one checker freely, without dice or rules, for setting up positions. */
export function editorMove(points: BoardSlots, from: BoardLocation, to: BoardLocation): EditResult {
  let mover: Side;
  let sourceSlot: number | null = null;
  if (from.kind === LocationKind.Off) {
    mover = from.side;
    const borneOff = borneOffCounts(points)[mover === Side.Bottom ? 0 : 1];
    if (borneOff === 0) return { ok: false, reason: EditRefusal.EmptySource };
  } else {
    const slot = from.kind === LocationKind.Bar ? barSlot(from.side) : from.slot;
    sourceSlot = slot;
    const source = points[slot];
    if (source === undefined || source.owner === null || source.count <= 0) {
      return { ok: false, reason: EditRefusal.EmptySource };
    }
    mover = source.owner;
  }
  const takeFromSource = (board: BoardSlots) =>
    sourceSlot === null
      ? board
      : setSlotCount(board, { slot: sourceSlot, player: mover, count: checkersOf(board, sourceSlot, mover) - 1 });

  if (to.kind === LocationKind.Off) {
    return { ok: true, points: sourceSlot === null ? points : takeFromSource(points), hit: false };
  }
  const target = to.kind === LocationKind.Bar ? barSlot(mover) : to.slot;
  if (target === sourceSlot) return { ok: true, points, hit: false };
  const destination = points[target];
  if (destination === undefined) return { ok: false, reason: EditRefusal.EmptySource };
  const opponent = otherSide(mover);
  const opposing = destination.owner === opponent ? destination.count : 0;
  if (opposing >= 2) return { ok: false, reason: EditRefusal.MadePoint };

  const moved = takeFromSource(points);
  if (opposing === 1) {
    const board = moved.slice();
    const bar = barSlot(opponent);
    board[bar] = { owner: opponent, count: checkersOf(moved, bar, opponent) + 1 };
    board[target] = { owner: mover, count: 1 };
    return { ok: true, points: board, hit: true };
  }
  return {
    ok: true,
    points: setSlotCount(moved, { slot: target, player: mover, count: checkersOf(moved, target, mover) + 1 }),
    hit: false,
  };
}
