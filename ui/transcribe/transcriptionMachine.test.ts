import { describe, expect, test } from 'vitest';
import { ClickKind, CubeOwner, EntryAction, LocationKind, type PositionRecord, Side, Turn, TurnAction, defaultControlPresets, resolveBindings, schemeFor, startPosition } from '../game';
import { boardOf } from '../game/testing/boards';
import { InteractionPhase } from '../board/zones';
import {
  type EntryMachine,
  OPENING_DOUBLE_BANNER,
  StripKind,
  canDouble,
  canFinalize,
  closedOutSide,
  double,
  drag,
  drop,
  enterDie,
  fan,
  finalize,
  gameStartPosition,
  interactionPhaseOf,
  livePosition,
  nextGame,
  passClosedOut,
  pointer,
  reset,
  setFreeEdit,
  startedMachine,
  stripKind,
  take,
  takeBack,
  undoDiceEntry,
  undo,
} from './transcriptionMachine';
import { alwaysStops, transcribeCommand } from './keys';

const NOW = new Date('2026-12-15T10:00:00Z');
const tamsel = schemeFor('Tamsel');

function run(state: EntryMachine, ...actions: ((s: EntryMachine) => { state: EntryMachine })[]): EntryMachine {
  return actions.reduce((s, act) => act(s).state, state);
}
const dice = (...values: number[]) => values.map((value) => (s: EntryMachine) => enterDie(s, value));
const fresh = (length = 5, bottom = 0, top = 0, crawford = false) => startedMachine(gameStartPosition(length, bottom, top, crawford));

/** A live machine at a position with a side to roll and one turn already recorded. */
function midGame(position: Partial<PositionRecord>, side: Side = Side.Bottom): EntryMachine {
  const start = fresh();
  const p: PositionRecord = { ...start.board.position, ...position, turn: side === Side.Bottom ? Turn.Bottom : Turn.Top };
  const earlier = { player: side, die1: 0, die2: 0, action: TurnAction.Normal, notation: '', cubeValue: p.cubeValue, cubeOwner: p.cubeOwner, positionBefore: p, positionAfter: p };
  return { ...start, board: { ...start.board, position: p }, turnBase: p, turns: [earlier], grades: [null] };
}

/** Plays 3-1 from the opening: 8/5 6/5, Bottom on roll. */
function openingPlayed(): EntryMachine {
  let s = run(fresh(), ...dice(3, 1));
  s = pointer(s, tamsel, ClickKind.LeftClick, 8).state;
  s = pointer(s, tamsel, ClickKind.LeftClick, 6).state;
  return s;
}

describe('entering the roll', () => {
  test('an opening double is refused and the first die stays; then the higher die starts', () => {
    const doubled = run(fresh(), ...dice(4, 4));
    expect(doubled.banner).toBe(OPENING_DOUBLE_BANNER);
    expect(doubled.pendingDie).toBe(4);
    expect(livePosition(doubled).dice).toMatchObject({ die1: 4, die2: 0 });
    const started = enterDie(doubled, 2).state;
    expect(started.banner).toBeNull();
    expect(started.board.position).toMatchObject({ turn: Turn.Bottom, dice: { die1: 4, die2: 2, needsToRoll: false } });
    expect(started.turnStart).toBe(started.board.position);
    expect(run(fresh(), ...dice(2, 5)).board.position.turn).toBe(Turn.Top);
  });

  test('on a later turn the side on roll stays, and doubles are fine', () => {
    const top = midGame({}, Side.Top);
    expect(run(top, ...dice(3, 5)).board.position).toMatchObject({ turn: Turn.Top, dice: { die1: 3, die2: 5 } });
    expect(run(top, ...dice(6, 6)).board.position.dice).toMatchObject({ die1: 6, die2: 6 });
  });

  test('the dice entry is undone a die at a time, and typed dice can be retyped until a step is made', () => {
    expect(undoDiceEntry(run(fresh(), ...dice(3))).state.pendingDie).toBeNull();
    const entered = run(fresh(), ...dice(3, 1));
    expect(undoDiceEntry(entered).state.board.position.dice).toMatchObject({ needsToRoll: true, die1: 0, die2: 0 });
    expect(run(entered, ...dice(6, 5)).board.position.dice).toMatchObject({ die1: 6, die2: 5 });
    const stepped = pointer(entered, tamsel, ClickKind.LeftClick, 8).state;
    expect(enterDie(stepped, 6).state).toBe(stepped);
  });
});

describe('entering and finalizing a turn', () => {
  test('Finalize waits for every usable die; in free edit it is open once the dice are in', () => {
    let s = run(fresh(), ...dice(3, 1));
    expect(canFinalize(s)).toBe(false);
    s = pointer(s, tamsel, ClickKind.LeftClick, 8).state;
    expect(canFinalize(s)).toBe(false);
    s = pointer(s, tamsel, ClickKind.LeftClick, 6).state;
    expect(canFinalize(s)).toBe(true);
    expect(interactionPhaseOf(s)).toBe(InteractionPhase.Pickup);
    expect(canFinalize(setFreeEdit(run(fresh(), ...dice(3, 1)), true).state)).toBe(true);
  });

  test('a finalized turn is recorded, graded, and the other side is to roll', () => {
    const outcome = finalize(openingPlayed());
    const s = outcome.state;
    expect(outcome.grade).toEqual([0]);
    expect(s.turns).toHaveLength(1);
    expect(s.turns[0]).toMatchObject({ player: Side.Bottom, die1: 3, die2: 1, action: TurnAction.Normal, notation: '8/5 6/5' });
    expect(s.board.position).toMatchObject({ turn: Turn.Top, dice: { needsToRoll: true } });
    expect(s.turnBase).toBe(s.board.position);
    expect(s.turnStart).toBeNull();
  });

  test('a free-edit turn is stored as an edit and never graded', () => {
    let s = setFreeEdit(run(fresh(), ...dice(2, 1)), true).state;
    s = drag(s, { kind: LocationKind.Point, slot: 24 }, { kind: LocationKind.Point, slot: 3 }).state;
    const outcome = finalize(s);
    expect(outcome.grade).toEqual([]);
    expect(outcome.state.turns[0]).toMatchObject({ notation: '(edit)', illegalEdit: true, die1: 2, die2: 1 });
    expect(outcome.state.turns[0]!.positionAfter.points[3]).toEqual({ owner: Side.Bottom, count: 1 });
  });

  test('a refused free-edit drag changes nothing and says why', () => {
    const s = setFreeEdit(run(fresh(), ...dice(2, 1)), true).state;
    const refused = drag(s, { kind: LocationKind.Point, slot: 6 }, { kind: LocationKind.Point, slot: 12 });
    expect(refused.state).toBe(s);
    expect(refused.warning).toMatch(/^Transcribe: free-edit drag refused \(made-point\)/);
  });

  test('Fan records the roll with nothing moved', () => {
    const outcome = fan(pointer(run(fresh(), ...dice(3, 1)), tamsel, ClickKind.LeftClick, 8).state);
    expect(outcome.state.turns[0]).toMatchObject({ notation: '', die1: 3, die2: 1 });
    expect(outcome.state.turns[0]!.positionAfter.points).toEqual(startPosition().points);
    expect(outcome.state.board.position.turn).toBe(Turn.Top);
  });

  test('Reset after two steps goes back to the dice entry; Undo reset brings the steps back', () => {
    const played = openingPlayed();
    const wasReset = reset(played).state;
    expect(wasReset.board.position.dice.needsToRoll).toBe(true);
    expect(wasReset.board.position.points).toEqual(startPosition().points);
    expect(wasReset.resetSnapshot).not.toBeNull();
    const back = reset(wasReset).state;
    expect(back.board).toBe(played.board);
    expect(back.turnStart).toBe(played.turnStart);
    expect(back.resetSnapshot).toBeNull();
  });

  test('Undo takes back the last step only', () => {
    const s = undo(openingPlayed(), EntryAction.Undo).state;
    expect(s.board.entry.applied).toHaveLength(1);
  });

  test('a side closed out on the bar passes with a 0-0 turn, ungraded', () => {
    const s = midGame({ points: boardOf({ 25: 1, 13: 14 }, { 19: 2, 20: 2, 21: 2, 22: 2, 23: 2, 24: 2, 12: 3 }) }, Side.Bottom);
    expect(closedOutSide(s)).toBe(Side.Bottom);
    const passed = passClosedOut(s);
    expect(passed.grade).toBeUndefined();
    expect(passed.state.turns[1]).toMatchObject({ player: Side.Bottom, die1: 0, die2: 0, notation: '' });
    expect(passed.state.board.position.turn).toBe(Turn.Top);
  });
});

describe('the cube', () => {
  test('no double on the first turn, in the Crawford game, or with the cube on the other side', () => {
    expect(canDouble(fresh())).toBe(false);
    expect(canDouble(midGame({}))).toBe(true);
    expect(canDouble(midGame({ crawford: true, topScore: 4 }))).toBe(false);
    expect(canDouble(midGame({ cubeValue: 2, cubeOwner: CubeOwner.Top }))).toBe(false);
    expect(canDouble(midGame({ topScore: 4 }))).toBe(true);
  });

  test('Take hands the cube over and the doubler rolls; Takeback reopens the double', () => {
    const doubled = double(midGame({}));
    expect(doubled.grade).toEqual([1]);
    expect(stripKind(doubled.state)).toBe(StripKind.Awaiting);
    expect(doubled.state.turns[1]).toMatchObject({ action: TurnAction.Double, cubeValue: 2, player: Side.Bottom });
    const taken = take(doubled.state).state;
    expect(taken.turns[2]).toMatchObject({ action: TurnAction.Take, player: Side.Top, cubeValue: 2, cubeOwner: CubeOwner.Top });
    // The take is shown, and named by its identifiers, at the doubler's position with the double offered.
    expect(taken.turns[2]!.positionBefore).toMatchObject({ turn: Turn.Bottom, cubeValue: 1, dice: { isDoubleOffered: true } });
    expect(taken.board.position).toMatchObject({ cubeValue: 2, cubeOwner: CubeOwner.Top, turn: Turn.Bottom, dice: { needsToRoll: true } });
    const reopened = takeBack(taken).state;
    expect(stripKind(reopened)).toBe(StripKind.Awaiting);
    expect(reopened.doubler).toBe(Side.Bottom);
    expect(reopened.board.position).toMatchObject({ cubeValue: 1, dice: { isDoubleOffered: true } });
  });

  test('Drop wins the doubler a single game at the cube value; Takeback reopens it', () => {
    const dropped = drop(double(midGame({ cubeValue: 2, cubeOwner: CubeOwner.Bottom, bottomScore: 1 })).state, NOW).state;
    expect(dropped.result).toEqual({ winner: Side.Bottom, winType: 'single', points: 2 });
    expect(dropped.board.position.bottomScore).toBe(3);
    expect(stripKind(dropped)).toBe(StripKind.GameOver);
    const reopened = takeBack(dropped).state;
    expect(reopened.result).toBeNull();
    expect(reopened.board.position.bottomScore).toBe(1);
    expect(stripKind(reopened)).toBe(StripKind.Awaiting);
  });

});

describe('the end of a match', () => {
  test('the last checker off wins the match and finishes it; no turn can be entered after the end', () => {
    const race = midGame({ bottomScore: 4, points: boardOf({ 1: 1 }, { 24: 2 }) });
    const lastRoll = pointer(run(race, ...dice(2, 1)), tamsel, ClickKind.LeftClick, 1).state;
    const won = finalize(lastRoll, NOW).state;
    expect(won.result).toEqual({ winner: Side.Bottom, winType: 'single', points: 1 });
    expect(won.matchWinner).toBe(Side.Bottom);
    expect(won.board.position.bottomScore).toBe(5);
    expect(won.endedUtc).toBe(NOW.toISOString());
    expect(stripKind(won)).toBe(StripKind.MatchWon);
    for (const act of [(s: EntryMachine) => enterDie(s, 3), double, nextGame, fan]) expect(act(won).state).toBe(won);
    const back = takeBack(won).state;
    expect(back).toMatchObject({ endedUtc: null, matchWinner: null, result: null });
    expect(back.board.position).toMatchObject({ bottomScore: 4, turn: Turn.Bottom, dice: { needsToRoll: true } });
  });
});

describe('games', () => {
  test('Next game starts from the opening; only the first game at match point is the Crawford game', () => {
    const atMatchPoint = drop(double(midGame({ bottomScore: 2, cubeValue: 2, cubeOwner: CubeOwner.Bottom })).state, NOW).state;
    expect(atMatchPoint.board.position.bottomScore).toBe(4);
    const crawford = nextGame(atMatchPoint).state;
    expect(crawford.finishedGames).toHaveLength(1);
    expect(crawford.turns).toEqual([]);
    expect(crawford.board.position).toMatchObject({ turn: Turn.None, crawford: true, bottomScore: 4, topScore: 0, cubeValue: 1 });
    // Top wins the Crawford game; the game after it is not Crawford and Top may double again.
    const crawfordGame = { ...crawford, turns: [{ ...atMatchPoint.turns[0]!, positionBefore: crawford.board.position }] };
    const afterCrawford = nextGame(drop({ ...crawfordGame, doubler: Side.Top, doublePosition: crawford.board.position }, NOW).state).state;
    expect(afterCrawford.board.position).toMatchObject({ crawford: false, bottomScore: 4, topScore: 1 });
    expect(canDouble(midGame({ ...afterCrawford.board.position }, Side.Top))).toBe(true);
  });
});

describe('keys', () => {
  const bindings = resolveBindings(defaultControlPresets());
  const key = (key: string, more: Partial<{ ctrlKey: boolean; fromField: boolean; altKey: boolean }> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    fromField: false,
    ...more,
  });
  const live = { live: true, browsing: false };

  test.each([
    ['4', live, { kind: 'die', die: 4 }],
    ['7', live, null],
    ['f', live, { kind: 'letter', action: 'fan' }],
    ['D', live, { kind: 'letter', action: 'double' }],
    ['Backspace', live, { kind: 'letter', action: 'undoDice' }],
    ['4', { live: false, browsing: false }, null],
    ['4', { live: true, browsing: true }, null],
  ] as const)('%s while %o means %o', (pressed, state, command) => {
    expect(transcribeCommand(key(pressed), bindings, state)).toEqual(command);
  });

  test('keys typed into a field or with Ctrl or Alt are not the screen letters', () => {
    expect(transcribeCommand(key('3', { fromField: true }), bindings, live)).toBeNull();
    expect(transcribeCommand(key('t', { ctrlKey: true }), bindings, live)).toBeNull();
    expect(transcribeCommand(key('t', { altKey: true }), bindings, live)).toBeNull();
  });

  test('the bound keys: Enter finalizes live, Escape returns to live while browsing', () => {
    expect(transcribeCommand(key('Enter'), bindings, live)).toEqual({ kind: 'turn', action: 'turn.confirm' });
    expect(transcribeCommand(key('Escape'), bindings, { live: true, browsing: true })).toEqual({ kind: 'nav', action: 'nav.returnToLive' });
  });

  test('digits and F, T, S, H, I always stop the web view; U, R, D and Backspace only when they act', () => {
    expect(alwaysStops({ kind: 'die', die: 2 })).toBe(true);
    expect(alwaysStops({ kind: 'letter', action: 'takeback' })).toBe(true);
    expect(alwaysStops({ kind: 'letter', action: 'undoDice' })).toBe(false);
    expect(alwaysStops({ kind: 'letter', action: 'reset' })).toBe(false);
  });
});
