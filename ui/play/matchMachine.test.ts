// The match machine's answers that outlive the board they were asked on: a pause, the tutor's
// grade, and through the shell the graders of an engine list that has been replaced.
import { describe, expect, test, vi } from 'vitest';
import type { Grader } from '../analysis/engine/graders';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import { type PositionRecord, Turn, TurnAction, applyPlay, generatePlays, newLiveBoard, Side, startPosition } from '../game';
import { boardOf } from '../game/testing/boards';
import type { Effect, Outcome } from './matchEffects';
import { enter, finalize, localRolled, opponentAnswered, rollAsked, rollFailed, timerFired } from './matchMachine';
import { startMatch } from './matchStart';
import { type MatchState, newMatchState } from './matchState';
import { PlayGame } from './playGame.svelte';
import { OpponentMode } from './opponentMode';
import { tutorAnswered } from './tutorActions';

const GRADER: Grader = { engineId: 'g', engineName: 'G', family: 'test', level: 'l', levelLabel: 'L', name: 'G L', canonicalDepth: 0, plyDepth: 0, evaluationEngineId: null };

/** Two players at one machine, Bottom to roll on `points`. */
function toRoll(points = startPosition().points, extra: Partial<MatchState> = {}): MatchState {
  const position: PositionRecord = { ...startPosition(), points, matchLength: 1, turn: Turn.Bottom, dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false } };
  return { ...newMatchState(), opponentMode: OpponentMode.TwoPlayer, openingPending: false, live: newLiveBoard(position), ...extra };
}

function effectOf<K extends Effect['kind']>(outcome: Outcome, kind: K): Extract<Effect, { kind: K }> {
  const effect = outcome.effects.find((candidate) => candidate.kind === kind);
  expect(effect, `an effect ${kind}`).toBeDefined();
  return effect as Extract<Effect, { kind: K }>;
}

describe('an answer that outlives its board does nothing', () => {
  test("the no-move pause: it commits the empty turn, unless the board changed while it ran", () => {
    // Bottom on the bar against a closed board: a 6-6 has no move.
    const stuck = localRolled(rollAsked(toRoll(boardOf({ 25: 1, 6: 14 }, { 19: 2, 20: 2, 21: 2, 22: 2, 23: 2, 24: 5 }))), [6, 6], 0);
    const timer = effectOf(stuck, 'timer');
    expect(timer.ms).toBe(900);
    expect(timerFired(stuck.state, timer.event).state.turns).toHaveLength(1);
    const changed = enter(stuck.state, stuck.state.live, false).state;
    expect(timerFired(changed, timer.event).state).toBe(changed);
  });

  test("dice asked for in a game that has since been replaced do not land, even while the new game's roll is out", () => {
    const asked = rollAsked(toRoll());
    const replaced = rollAsked({ ...asked, generation: asked.generation + 1 });
    expect(localRolled(replaced, [6, 5], asked.generation).state).toBe(replaced);
    expect(rollFailed(replaced, asked.generation)).toBe(replaced);
    expect(localRolled(replaced, [6, 5], replaced.generation).state.live.position.dice).toMatchObject({ die1: 6, die2: 5 });
  });

  test("the tutor's grade of a checker play arriving after a new match began opens no card and commits nothing", () => {
    const rolled = localRolled(rollAsked(toRoll(undefined, { tutor: { mode: 'tutor', warn: 'error', scope: 'all' }, moveGrader: GRADER, autoPlayForced: false })), [3, 1], 0).state;
    const play = generatePlays(rolled.live.position.points, Side.Bottom, 3, 1)[0]!;
    const asked = finalize(enter(rolled, applyPlay(rolled.live, play.moves), false).state);
    const { ask } = effectOf(asked, 'askTutor');
    expect(asked.state.tutorBusy).toBe('checkerPlay');
    const grade: TurnGrade = {
      moveRows: [
        { rank: 1, notation: 'best', equity: 0.5, errorVsBest: 0, winProb: 0.5, winGammon: 0, winBackgammon: 0, loseGammon: 0, loseBackgammon: 0, isPlayed: false, isSelected: false },
        { rank: 2, notation: 'played', equity: 0.3, errorVsBest: -0.2, winProb: 0.5, winGammon: 0, winBackgammon: 0, loseGammon: 0, loseBackgammon: 0, isPlayed: true, isSelected: false },
      ],
      moveError: 0.2, moveEngine: 'G L', moveEngineId: null, cube: null, cubeError: null, cubeEngine: '', cubeEngineId: null, cubeAction: TurnAction.Normal, failure: null,
    };
    expect(tutorAnswered(asked.state, ask, grade).state.tutorRequest).toMatchObject({ decision: 'checkerPlay', loss: 0.2, notation: ask.record.notation });
    const restarted = startMatch(asked.state, { matchLength: 1, bottomScore: 0, topScore: 0, opponentMode: OpponentMode.TwoPlayer }, 'match-2').state;
    const late = tutorAnswered(restarted, ask, grade);
    expect([late.state.tutorRequest, late.state.turns.length, late.effects]).toEqual([null, 0, []]);
  });
});

describe("the opponent's answer to a double", () => {
  test.each(['take', 'drop', null, { failure: 'engine gone', error: new Error('engine gone') }] as const)(
    'to an offer no longer pending changes nothing, also while another offer waits: %s',
    (answer) => {
      const position = { ...startPosition(), turn: Turn.Bottom };
      const left = { offerer: Side.Bottom, position };
      const pending = { offerer: Side.Bottom, position: { ...position, cubeValue: 2 } };
      const waiting = { ...toRoll(), opponentMode: OpponentMode.Bot, offer: pending, busy: true };
      expect(opponentAnswered(waiting, left, answer)).toEqual({ state: waiting, effects: [] });
      // The answer to the offer pending now counts.
      expect(opponentAnswered(waiting, pending, 'drop').state.result).toMatchObject({ winner: Side.Bottom, points: 2 });
    },
  );
});

describe('the graders of an engine list', () => {
  test('an older list answering after a newer one does not overwrite its graders', async () => {
    let releaseOld: (grader: Grader) => void = () => undefined;
    const moveGrader = vi
      .fn<(engines: readonly unknown[]) => Promise<Grader | null>>()
      .mockImplementationOnce(() => new Promise((done) => (releaseOld = done)))
      .mockImplementationOnce(async () => ({ ...GRADER, name: 'newer' }));
    const game = new PlayGame({
      dice: { roll: () => [] },
      graders: { moveGrader, cubeGrader: async () => null, botGraders: async () => Promise.reject(new Error('no bot in this match')) },
    });
    const older = game.useEngines([{ id: 'old', name: 'Old' }]);
    await game.useEngines([{ id: 'g', name: 'G' }]);
    releaseOld({ ...GRADER, name: 'older' });
    await older;
    expect(game.moveGrader?.name).toBe('newer');
    expect(game.engines.map((engine) => engine.id)).toEqual(['g']);
  });
});
