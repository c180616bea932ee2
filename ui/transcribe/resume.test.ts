// Transcriptions stored as the screen saves them and read back as the store returns them, then
// reopened: finished games, the current game, its result, an open double, free-edit turns.
import { describe, expect, test } from 'vitest';
import { ClickKind, CubeOwner, LocationKind, Side, Turn, TurnAction, schemeFor } from '../game';
import { playSessionToReview } from '../library/matchArchive';
import { buildMatchDocument } from '../library/matchDocument';
import { MatchSource } from '../library/matchSource';
import { readMatchDocument } from '../library/matchDocumentReader';
import {
  type EntryMachine,
  StripKind,
  double,
  drag,
  drop,
  enterDie,
  finalize,
  gameStartPosition,
  nextGame,
  pointer,
  setFreeEdit,
  startedMachine,
  stripKind,
  take,
} from './transcriptionMachine';
import { NO_TURNS_TEXT, resumedMachine } from './resume';

const ID = '6f1c2a52-8d3e-4b7a-9c1d-0e2f3a4b5c6d';
const tamsel = schemeFor('Tamsel');
type Step = (s: EntryMachine) => { state: EntryMachine };
const run = (s: EntryMachine, ...steps: Step[]) => steps.reduce((state, step) => step(state).state, s);
const die = (value: number): Step => (s) => enterDie(s, value);
const click = (slot: number): Step => (s) => pointer(s, tamsel, ClickKind.LeftClick, slot);

/** Bottom opens 3-1 with 8/5 6/5. */
const opening: Step[] = [die(3), die(1), click(8), click(6), finalize];
/** Then Top doubles and Bottom drops: Top wins the game at the cube. */
const topDoublesBottomDrops: Step[] = [double, drop];

/** The machine's transcription saved and read back through the match document, then reopened. */
function reopened(s: EntryMachine): EntryMachine | string {
  const games = [...s.finishedGames.map((game) => ({ turns: game.turns, evals: game.grades, result: game.result })), { turns: s.turns, evals: s.grades, result: s.result }];
  const { review, evals } = playSessionToReview('Ann', 'Bob', s.board.position.matchLength, games);
  const doc = buildMatchDocument({ id: ID, review, evals, source: MatchSource.Transcribed });
  const read = readMatchDocument(JSON.parse(JSON.stringify(doc)));
  expect(read.refused).toEqual([]);
  return resumedMachine(read.review, read.evals);
}

const fresh = () => startedMachine(gameStartPosition(5, 0, 0, false));

describe('resuming a transcription', () => {
  test('three games: two finished, the third continued from its last turn with the other side on roll', () => {
    const s = run(fresh(), ...opening, ...topDoublesBottomDrops, nextGame, ...opening, ...topDoublesBottomDrops, nextGame, ...opening);
    const back = reopened(s) as EntryMachine;
    expect(back.finishedGames.map((game) => game.result)).toEqual([
      { winner: Side.Top, winType: 'single', points: 1 },
      { winner: Side.Top, winType: 'single', points: 1 },
    ]);
    expect(back.turns).toHaveLength(1);
    expect(back.result).toBeNull();
    expect(back.board.position).toMatchObject({ turn: Turn.Top, topScore: 2, bottomScore: 0, dice: { needsToRoll: true } });
    expect(back.board.position.points).toEqual(s.board.position.points);
    expect(stripKind(back)).toBe(StripKind.Entry);
  });

  test('a game that had ended keeps its result and takes no more turns', () => {
    const back = reopened(run(fresh(), ...opening, ...topDoublesBottomDrops)) as EntryMachine;
    expect(back.result).toEqual({ winner: Side.Top, winType: 'single', points: 1 });
    expect(back.board.position.topScore).toBe(1);
    expect(stripKind(back)).toBe(StripKind.GameOver);
    expect(enterDie(back, 4).state).toBe(back);
    expect(nextGame(back).state.board.position).toMatchObject({ topScore: 1, turn: Turn.None });
  });

  test('a double left unanswered is still open; a taken cube stays with the taker', () => {
    const open = reopened(run(fresh(), ...opening, double)) as EntryMachine;
    expect(stripKind(open)).toBe(StripKind.Awaiting);
    expect(open.doubler).toBe(Side.Top);
    const taken = reopened(run(fresh(), ...opening, double, take)) as EntryMachine;
    expect(taken.board.position).toMatchObject({ turn: Turn.Top, cubeValue: 2, cubeOwner: CubeOwner.Bottom });
  });

  test('a free-edit turn comes back with its position, and the turns after it replay', () => {
    const edit: Step[] = [(s) => setFreeEdit(s, true), die(6), die(2), (s) => drag(s, { kind: LocationKind.Point, slot: 1 }, { kind: LocationKind.Point, slot: 10 }), finalize, (s) => setFreeEdit(s, false)];
    const s = run(fresh(), ...opening, ...edit, die(2), die(1), click(13), click(6), finalize);
    expect(s.turns.map((turn) => turn.notation)).toEqual(['8/5 6/5', '(edit)', '13/11 6/5']);
    const back = reopened(s) as EntryMachine;
    expect(back.turns).toHaveLength(3);
    expect(back.turns[1]).toMatchObject({ illegalEdit: true, action: TurnAction.Normal });
    expect(back.turns[1]!.positionAfter.points).toEqual(s.turns[1]!.positionAfter.points);
    expect(back.board.position.points).toEqual(s.board.position.points);
  });

  test('a match without games stays on the landing with its message', () => {
    expect(resumedMachine({ matchLength: 5, games: [] }, [])).toBe(NO_TURNS_TEXT);
  });
});
