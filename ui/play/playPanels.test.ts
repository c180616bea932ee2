import { describe, expect, test } from 'vitest';
import { gradeOf, positionOnRoll, turnOf } from '../analysis/testing/turns';
import { DecisionKind, PlayMode, Side, startPosition } from '../game';
import { BLOCKED_HINT, EvaluationView, type PanelsInput, TUTOR_HELP_HINT, analysisInput, hiddenText, playPanels, playScorecard } from './playPanels';

const HIDDEN_COMPETITION = 'Hidden in Competition. Every move is still analysed and stored — you see it all when the game ends.';

describe('what each play mode shows', () => {
  const during: PanelsInput = { mode: PlayMode.Free, hasResult: false, browsing: false, diceRolled: true, turnsLogged: 3, gradesShown: true };
  const hiding: Partial<PanelsInput> = { gradesShown: false };

  test.each<[string, Partial<PanelsInput>, { scorecards: boolean; evaluation: EvaluationView; ranking: boolean; showAbsoluteEquity: boolean }]>([
    ['free: everything', {}, { scorecards: true, evaluation: EvaluationView.Panel, ranking: true, showAbsoluteEquity: true }],
    ['tutor: everything', { mode: PlayMode.Tutor }, { scorecards: true, evaluation: EvaluationView.Panel, ranking: true, showAbsoluteEquity: true }],
    ['teaching: everything', { mode: PlayMode.Teaching }, { scorecards: true, evaluation: EvaluationView.Panel, ranking: true, showAbsoluteEquity: true }],
    ['coaching: equities against the best only', { mode: PlayMode.Coaching }, { scorecards: true, evaluation: EvaluationView.Panel, ranking: true, showAbsoluteEquity: false }],
    ['competition during a game: nothing', { mode: PlayMode.Competition, ...hiding }, { scorecards: false, evaluation: EvaluationView.Hidden, ranking: false, showAbsoluteEquity: true }],
    ['iron man during a game: nothing', { mode: PlayMode.IronMan, ...hiding }, { scorecards: false, evaluation: EvaluationView.Hidden, ranking: false, showAbsoluteEquity: true }],
    [
      'competition once the game has a result: scorecards and the stored grades, still no panel',
      { mode: PlayMode.Competition, hasResult: true },
      { scorecards: true, evaluation: EvaluationView.Hidden, ranking: true, showAbsoluteEquity: true },
    ],
    [
      'competition browsing a finished game: its grades, but no scorecards of the game going on',
      { mode: PlayMode.Competition, browsing: true },
      { scorecards: false, evaluation: EvaluationView.Hidden, ranking: true, showAbsoluteEquity: true },
    ],
    ['the opening, before any roll: the blocked hint', { diceRolled: false, turnsLogged: 0 }, { scorecards: true, evaluation: EvaluationView.Blocked, ranking: true, showAbsoluteEquity: true }],
    ['before a roll once a turn is logged: the cube decision is analysed', { diceRolled: false, turnsLogged: 1 }, { scorecards: true, evaluation: EvaluationView.Panel, ranking: true, showAbsoluteEquity: true }],
    ['browsing before the first roll of a game', { diceRolled: false, turnsLogged: 0, browsing: true }, { scorecards: true, evaluation: EvaluationView.Panel, ranking: true, showAbsoluteEquity: true }],
  ])('%s', (_, changes, expected) => {
    expect(playPanels({ ...during, ...changes })).toMatchObject(expected);
  });

  test('a mode without help says so with its label; one with help has no notice', () => {
    expect(playPanels({ ...during, mode: PlayMode.Competition }).hidden).toBe(HIDDEN_COMPETITION);
    expect(hiddenText(PlayMode.IronMan)).toMatch(/^Hidden in Iron Man\. /);
    expect(playPanels(during).hidden).toBeNull();
    expect(BLOCKED_HINT).toBe("Roll to start — the opening isn't a cube decision yet.");
  });

  test.each<[string, Partial<PanelsInput>, boolean]>([
    ['free', {}, true],
    ['coaching during a game', { mode: PlayMode.Coaching }, false],
    ['coaching at a result', { mode: PlayMode.Coaching, hasResult: true }, true],
    ['competition at a result', { mode: PlayMode.Competition, ...hiding, hasResult: true }, true],
  ])('the win-chance chart, which tells the position value: %s', (_case, changes, shown) => {
    expect(playPanels({ ...during, ...changes }).winChances).toBe(shown);
  });
});

const grade = (moveError: number) => gradeOf({ moveError });

describe('the scorecard of the match so far', () => {
  const bottom = turnOf({ player: Side.Bottom });
  const top = turnOf({ player: Side.Top });

  test('one game going on: the match figure only, and its running PR', () => {
    const card = playScorecard([], { turns: [bottom, top], grades: [grade(0.02), null] }, 0);
    expect(card.main).toEqual({ label: 'Match', bottom: 10, top: null, bottomDecisions: 1, topDecisions: 0 });
    expect(card.secondary).toBeUndefined();
    expect(card.hint).toBeUndefined();
    expect(card.progression).toEqual([
      { turn: 0, bottom: 10, top: null },
      { turn: 1, bottom: 10, top: null },
    ]);
  });

  test('after a finished game: the match over both games and this game alone', () => {
    const card = playScorecard([{ turns: [bottom], grades: [grade(0.04)] }], { turns: [bottom], grades: [grade(0)] }, 0);
    expect(card.main).toMatchObject({ label: 'Match', bottom: 10, bottomDecisions: 2 });
    expect(card.secondary).toMatchObject({ label: 'This game', bottom: 0, bottomDecisions: 1 });
    expect(card.progression.map((point) => point.bottom)).toEqual([20, 10]);
  });

  test('a first attempt anywhere in the match adds the tutor hint', () => {
    const tutored = turnOf({ firstAttempt: { decision: DecisionKind.CheckerPlay, notation: '24/21 24/23', equityLost: 0.1 } });
    expect(playScorecard([{ turns: [tutored], grades: [null] }], { turns: [], grades: [] }, 0).hint).toBe(TUTOR_HELP_HINT);
  });
});

describe('what the evaluation looks at', () => {
  const live = positionOnRoll(Side.Bottom, 6, 5);
  const start = { ...live, points: startPosition().points };

  test('a browsed turn: its position before, its play and its grade', () => {
    const turn = turnOf({ notation: '13/7 13/8' });
    expect(analysisInput(turn, grade(0.01), start, live)).toEqual({ position: turn.positionBefore, notation: '13/7 13/8', grade: grade(0.01) });
  });

  test('live: the position the turn started from while checkers are moved, else the live one', () => {
    expect(analysisInput(null, null, start, live)).toEqual({ position: start, notation: null, grade: null });
    expect(analysisInput(null, null, null, live).position).toBe(live);
  });
});
