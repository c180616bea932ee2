import { describe, expect, test } from 'vitest';
import { type BoardSlots, Side, Turn, startPosition } from './board';
import {
  type LiveBoard,
  EntryShortcut,
  applyPlay,
  availableSteps,
  entryNotation,
  handlePointer,
  isEntryComplete,
  leftRightDice,
  moveFromTo,
  newLiveBoard,
  performKeyAction,
  setRolledDice,
} from './moveEntry';
import { generatePlays } from './plays';
import { ClickKind, EntryAction, InteractionScheme, schemeFor } from './schemes';
import { boardOf } from './testing/boards';
import { ALL_ROLLS, randomCorpus, seededRandom } from './testing/corpus';
import { stepsResultKey } from './testing/plays';

const START = startPosition().points;

function rolled(points: BoardSlots, side: Side, die1: number, die2: number): LiveBoard {
  return setRolledDice(newLiveBoard({ ...startPosition(), points, turn: side }), die1, die2);
}

type Click = [ClickKind, number];
const { LeftClick: left, CtrlLeftClick: ctrlLeft, RightClick: right, DoubleClick: double, DiceClick: dice } = ClickKind;

function clicked(live: LiveBoard, scheme: InteractionScheme, clicks: Click[]): LiveBoard {
  return clicks.reduce((board, [kind, slot]) => handlePointer(board, schemeFor(scheme), kind, slot).board, live);
}

describe('putting a roll on the board', () => {
  test('the opening roll decides the side on roll; equal opening dice change nothing', () => {
    const idle = newLiveBoard(startPosition());
    expect(setRolledDice(idle, 3, 3)).toBe(idle);
    expect(setRolledDice(idle, 5, 2).position.turn).toBe(Turn.Bottom);
    const top = setRolledDice(idle, 2, 5);
    expect(top.position.turn).toBe(Turn.Top);
    expect(top.position.dice).toEqual({ die1: 2, die2: 5, needsToRoll: false, movesCompleted: false });
    expect(top.entry).toEqual({ diceOrder: [5, 2], applied: [], swapped: false, movesCompleted: false });
    expect(rolled(START, Side.Bottom, 4, 4).entry.diceOrder).toEqual([4, 4, 4, 4]);
    expect(setRolledDice(idle, 7, 1)).toBe(idle);
  });

  test('left and right die', () => {
    expect(leftRightDice(2, 5, false)).toEqual({ left: 5, right: 2 });
    expect(leftRightDice(2, 5, true)).toEqual({ left: 2, right: 5 });
  });
});

describe('click sequences per scheme', () => {
  const blot = boardOf({ 13: 5, 8: 3, 6: 5, 24: 2 }, { 7: 2, 1: 13 });
  test.each([
    {
      name: 'Tamsel 6-1 on the start: 13 then 8 makes the 7 point',
      scheme: InteractionScheme.Tamsel,
      live: rolled(START, Side.Bottom, 6, 1),
      clicks: [[left, 13], [left, 8]] as Click[],
      board: { 24: 2, 13: 4, 8: 2, 7: 2, 6: 5 },
      diceOrder: [],
    },
    {
      name: 'Tamsel: a blocked first die gives way to the next legal one',
      scheme: InteractionScheme.Tamsel,
      live: rolled(blot, Side.Bottom, 6, 1),
      clicks: [[left, 13]] as Click[],
      board: { 24: 2, 13: 4, 12: 1, 8: 3, 6: 5 },
      diceOrder: [6],
    },
    {
      name: 'Tamsel: a right click on an empty point fills it with both dice',
      scheme: InteractionScheme.Tamsel,
      live: rolled(START, Side.Bottom, 6, 1),
      clicks: [[right, 7]] as Click[],
      board: { 24: 2, 13: 4, 8: 2, 7: 2, 6: 5 },
      diceOrder: [],
    },
    {
      name: 'Tamsel: a right click on an own point that cannot be filled swaps the dice',
      scheme: InteractionScheme.Tamsel,
      live: rolled(START, Side.Bottom, 6, 1),
      clicks: [[right, 24], [left, 8]] as Click[],
      board: { 24: 2, 13: 5, 8: 2, 7: 1, 6: 5 },
      diceOrder: [6],
    },
    {
      name: 'Tamsel: Ctrl and left click moves one checker with both dice',
      scheme: InteractionScheme.Tamsel,
      live: rolled(START, Side.Bottom, 6, 1),
      clicks: [[ctrlLeft, 13]] as Click[],
      board: { 24: 2, 13: 4, 8: 3, 6: 6 },
      diceOrder: [],
    },
    {
      name: 'Tamsel: a double click makes a point with 3-2',
      scheme: InteractionScheme.Tamsel,
      live: rolled(boardOf({ 8: 1, 7: 1, 13: 2 }, { 1: 13 }), Side.Bottom, 3, 2),
      clicks: [[double, 5]] as Click[],
      board: { 13: 2, 5: 2 },
      diceOrder: [],
    },
    {
      name: 'Tamsel: no point is made when only one checker reaches it',
      scheme: InteractionScheme.Tamsel,
      live: rolled(boardOf({ 8: 1, 10: 1, 13: 2 }, { 1: 13 }), Side.Bottom, 3, 2),
      clicks: [[double, 5]] as Click[],
      board: { 8: 1, 10: 1, 13: 2 },
      diceOrder: [3, 2],
    },
    {
      name: 'Tamsel: a right click on the tray bears off with every die of a double',
      scheme: InteractionScheme.Tamsel,
      live: rolled(boardOf({ 6: 2, 5: 3 }, { 20: 2 }), Side.Bottom, 6, 6),
      clicks: [[right, 0]] as Click[],
      board: { 5: 1 },
      diceOrder: [],
    },
    {
      name: 'XG: a right click swaps the dice, so the next left click plays the lower die',
      scheme: InteractionScheme.XG,
      live: rolled(START, Side.Bottom, 6, 1),
      clicks: [[right, 13], [left, 8]] as Click[],
      board: { 24: 2, 13: 5, 8: 2, 7: 1, 6: 5 },
      diceOrder: [6],
    },
    {
      name: 'XG: a right click on an empty point does nothing',
      scheme: InteractionScheme.XG,
      live: rolled(START, Side.Bottom, 6, 1),
      clicks: [[right, 7], [left, 7]] as Click[],
      board: { 24: 2, 13: 5, 8: 3, 6: 5 },
      diceOrder: [6, 1],
    },
    {
      name: 'GNUBG: left plays the left die, right the right die; Ctrl does nothing',
      scheme: InteractionScheme.GNUBG,
      live: rolled(START, Side.Bottom, 6, 1),
      clicks: [[ctrlLeft, 13], [right, 8], [left, 13]] as Click[],
      board: { 24: 2, 13: 4, 8: 2, 7: 2, 6: 5 },
      diceOrder: [],
    },
    {
      name: 'Top moves the other way: 6-1 from 12 and 17',
      scheme: InteractionScheme.Tamsel,
      live: rolled(START, Side.Top, 6, 1),
      clicks: [[left, 12], [left, 17]] as Click[],
      board: {},
      top: { 1: 2, 12: 4, 17: 2, 18: 2, 19: 5 },
      diceOrder: [],
    },
  ])('$name', ({ scheme, live, clicks, board, top, diceOrder }) => {
    const after = clicked(live, scheme, clicks);
    const side = live.position.turn === Turn.Top ? Side.Top : Side.Bottom;
    const expected =
      side === Side.Bottom
        ? boardOf(board, Object.fromEntries(live.position.points.map((s, i) => [i, s.owner === Side.Top ? s.count : 0])))
        : boardOf(Object.fromEntries(live.position.points.map((s, i) => [i, s.owner === Side.Bottom ? s.count : 0])), top);
    expect(after.position.points).toEqual(expected);
    expect(after.entry.diceOrder).toEqual(diceOrder);
    expect(after.entry.movesCompleted).toBe(diceOrder.length === 0);
    expect(after.position.dice.movesCompleted).toBe(diceOrder.length === 0);
  });

  test('gestures before the roll change nothing', () => {
    const idle = newLiveBoard({ ...startPosition(), turn: Turn.Bottom });
    expect(handlePointer(idle, schemeFor('Tamsel'), left, 13)).toEqual({ board: idle, moves: [] });
    expect(performKeyAction(newLiveBoard(startPosition()), EntryAction.Undo).board.position.turn).toBe(Turn.None);
  });

  test('the dice click of Tamsel: a double with moves left does nothing; with none it asks to finalize', () => {
    const live = rolled(START, Side.Bottom, 3, 3);
    const scheme = schemeFor(InteractionScheme.Tamsel);
    expect(handlePointer(live, scheme, dice, 0)).toEqual({ board: live, moves: [] });
    const played = clicked(live, InteractionScheme.Tamsel, [[left, 8], [left, 8], [left, 6], [left, 6]]);
    expect(played.entry.movesCompleted).toBe(true);
    expect(handlePointer(played, scheme, dice, 0)).toEqual({ board: played, moves: [], shortcut: EntryShortcut.Finalize });
    const swapped = handlePointer(rolled(START, Side.Bottom, 6, 1), scheme, dice, 0).board.entry;
    expect(swapped).toMatchObject({ diceOrder: [1, 6], swapped: true });
    expect(handlePointer(live, schemeFor(InteractionScheme.XG), dice, 0).shortcut).toBe(EntryShortcut.Finalize);
  });
});

describe('undo', () => {
  test('undo puts a hit checker back and the die back in the current order; undo all restores the turn', () => {
    const points = boardOf({ 13: 5, 8: 3, 6: 5, 24: 2 }, { 7: 1, 1: 14 });
    const xg = schemeFor(InteractionScheme.XG);
    const live = handlePointer(rolled(points, Side.Bottom, 6, 1), xg, right, 13).board;
    const hit = handlePointer(live, xg, left, 8);
    expect(hit.moves).toEqual([{ player: Side.Bottom, from: 8, to: 7, die: 1, isHit: true, isBearOff: false }]);
    expect(hit.board.position.points[0]).toEqual({ owner: Side.Top, count: 1 });
    const more = clicked(hit.board, InteractionScheme.XG, [[right, 13], [left, 13]]);
    expect(more.entry).toMatchObject({ diceOrder: [], movesCompleted: true, swapped: false });
    const undone = performKeyAction(more, EntryAction.Undo).board;
    expect(undone.entry).toMatchObject({ diceOrder: [6], movesCompleted: false });
    expect(undone.position.points[7]).toEqual({ owner: Side.Bottom, count: 1 });
    const all = performKeyAction(handlePointer(more, xg, right, 13).board, EntryAction.UndoAll).board;
    expect(all.position.points).toEqual(points);
    expect(all.entry).toEqual({ diceOrder: [1, 6], applied: [], swapped: true, movesCompleted: false });
    expect(all.position.dice.movesCompleted).toBe(false);
    expect(performKeyAction(all, EntryAction.Undo).board).toBe(all);
  });
});

describe('the bar', () => {
  // Top holds Bottom's 6 entry point (slot 19), so only the 1 enters.
  const oneOnBar = boardOf({ 25: 1, 13: 4, 8: 3 }, { 19: 2, 1: 13 });
  const twoOnBar = boardOf({ 25: 2, 13: 3, 8: 3 }, { 19: 2, 1: 13 });

  test('with one checker on the bar another may move first while the bar can still enter', () => {
    const live = rolled(oneOnBar, Side.Bottom, 6, 1);
    const first = handlePointer(live, schemeFor('Tamsel'), left, 13);
    expect(first.moves).toEqual([{ player: Side.Bottom, from: 13, to: 7, die: 6, isHit: false, isBearOff: false }]);
    const entered = handlePointer(first.board, schemeFor('Tamsel'), left, 25);
    expect(entered.moves).toMatchObject([{ from: 25, to: 24, die: 1 }]);
    expect(isEntryComplete(entered.board)).toBe(true);
  });

  test('with two on the bar only the entering 1 can be played', () => {
    const live = rolled(twoOnBar, Side.Bottom, 6, 1);
    expect(handlePointer(live, schemeFor('Tamsel'), left, 13).moves).toEqual([]);
    expect(moveFromTo(live.entry, live.position.points, 13, 7, Side.Bottom).moves).toEqual([]);
    const entered = handlePointer(live, schemeFor('Tamsel'), left, 25);
    expect(entered.moves).toMatchObject([{ from: 25, to: 24, die: 1 }]);
    expect(isEntryComplete(entered.board)).toBe(true);
    expect(availableSteps(live.entry, live.position.points, Side.Bottom).dice).toEqual([1]);
  });

  test('a whole play entered as 13/7 then bar/24 is applied as entered', () => {
    const live = rolled(oneOnBar, Side.Bottom, 6, 1);
    const byHand = clicked(live, InteractionScheme.Tamsel, [[left, 13], [left, 25]]);
    const applied = applyPlay(live, [
      { from: 13, to: 7, die: 6 },
      { from: 25, to: 24, die: 1 },
    ]);
    expect(applied.position.points).toEqual(byHand.position.points);
    expect(applied.entry).toEqual({ ...byHand.entry, swapped: false });
    expect(applied.position.dice.movesCompleted).toBe(true);
    expect(entryNotation(oneOnBar, Side.Bottom, applied.entry.applied)).toBe('bar/24 13/7');
  });
});

describe('drags', () => {
  test('a drag no single die reaches moves one checker through the higher die first', () => {
    const live = rolled(boardOf({ 13: 2, 6: 2 }, { 24: 2 }), Side.Bottom, 4, 3);
    const drag = moveFromTo(live.entry, live.position.points, 13, 6, Side.Bottom);
    expect(drag.moves.map((move) => [move.from, move.to, move.die])).toEqual([[13, 9, 4], [9, 6, 3]]);
    expect(drag.state.diceOrder).toEqual([]);
  });

  test('a drop on the tray bears off; a drag with no die to fit changes nothing', () => {
    const live = rolled(boardOf({ 4: 1, 2: 1 }, { 24: 2 }), Side.Bottom, 6, 1);
    const off = moveFromTo(live.entry, live.position.points, 4, 0, Side.Bottom);
    expect(off.moves).toMatchObject([{ from: 4, to: 0, die: 6, isBearOff: true }]);
    const none = moveFromTo(live.entry, live.position.points, 4, 1, Side.Bottom);
    expect(none).toEqual({ state: live.entry, points: live.position.points, moves: [] });
  });

  test('free edit lifts the rules but never lands on a made point', () => {
    // Top holds both entry points, so nothing may move by the rules.
    const live = rolled(boardOf({ 13: 2, 25: 1 }, { 7: 2, 19: 2, 20: 2, 1: 9 }), Side.Bottom, 6, 5);
    expect(moveFromTo(live.entry, live.position.points, 13, 8, Side.Bottom).moves).toEqual([]);
    expect(moveFromTo(live.entry, live.position.points, 13, 8, Side.Bottom, true).moves).toHaveLength(1);
    expect(moveFromTo(live.entry, live.position.points, 13, 7, Side.Bottom, true).moves).toEqual([]);
  });
});

describe('every entry path ends on a legal play', () => {
  const corpus = randomCorpus(15015, 200);
  // Each walks the legal step orders of 4,200 rolls; a busy machine takes several times as long.
  const CORPUS_TIMEOUT = 120_000;

  test('every generated play can be entered by dragging its moves', () => {
    for (const { points, side } of corpus) {
      for (const [d1, d2] of ALL_ROLLS) {
        const plays = generatePlays(points, side, d1, d2);
        const live = rolled(points, side, d1, d2);
        // Doubles with hundreds of plays are sampled: the steps are what is tested, not the count.
        const step = Math.max(1, Math.ceil(plays.length / 4));
        for (let k = 0; k < plays.length; k += step) {
          const play = plays[k]!;
          let { entry: state } = live;
          let board = points;
          for (const move of play.moves) {
            const from = move.from === 25 ? (side === Side.Bottom ? 25 : 0) : move.from;
            const to = move.to === 0 ? (side === Side.Bottom ? 0 : 25) : move.to;
            ({ state, points: board } = moveFromTo(state, board, from, to, side));
          }
          const where = `${side} ${d1}-${d2} play ${k}`;
          expect(stepsResultKey(points, side, state.applied), where).toBe(play.resultKey);
          expect(isEntryComplete({ position: { ...live.position, points: board }, entry: state }), where).toBe(true);
        }
      }
    }
  }, CORPUS_TIMEOUT);

  test('random gestures of every scheme never complete a play that is not generated', () => {
    const random = seededRandom(2106);
    const pick = <T>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
    const clickKinds = [left, ctrlLeft, right, double];
    for (const { points, side } of corpus) {
      for (const [d1, d2] of ALL_ROLLS) {
        const keys = new Set(generatePlays(points, side, d1, d2).map((play) => play.resultKey));
        let live = rolled(points, side, d1, d2);
        const scheme = schemeFor(pick([InteractionScheme.Tamsel, InteractionScheme.XG, InteractionScheme.GNUBG]));
        for (let tries = 0; tries < 40 && !isEntryComplete(live); tries++) {
          const slot = Math.floor(random() * 26);
          if (random() < 0.3) {
            const target = Math.floor(random() * 26);
            const drag = moveFromTo(live.entry, live.position.points, slot, target, side);
            live = { position: { ...live.position, points: drag.points }, entry: drag.state };
          } else {
            live = handlePointer(live, scheme, pick(clickKinds), slot).board;
          }
        }
        if (!isEntryComplete(live)) continue;
        const where = `${side} ${d1}-${d2} ${entryNotation(points, side, live.entry.applied)}`;
        if (keys.size === 0) expect(live.entry.applied, where).toEqual([]);
        else expect(keys.has(stepsResultKey(points, side, live.entry.applied)!), where).toBe(true);
      }
    }
  }, CORPUS_TIMEOUT);
});
