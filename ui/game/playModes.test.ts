import { describe, expect, test } from 'vitest';
import {
  DecisionKind,
  HelpScope,
  PlayMode,
  WarnThreshold,
  decisionKindCode,
  decisionKindFromCode,
  helpCovers,
  mayChangeMode,
  modeRules,
  shouldWarn,
} from './playModes';

describe('play modes', () => {
  test('the rule table', () => {
    const row = (mode: PlayMode) => Object.values(modeRules(mode));
    expect(row(PlayMode.Free)).toEqual([true, 'none', false, true, true, false]);
    expect(row(PlayMode.Tutor)).toEqual([true, 'onError', true, true, true, false]);
    expect(row(PlayMode.Teaching)).toEqual([true, 'always', false, true, true, false]);
    expect(row(PlayMode.Coaching)).toEqual([true, 'always', false, false, true, false]);
    expect(row(PlayMode.Competition)).toEqual([false, 'none', false, true, false, false]);
    expect(row(PlayMode.IronMan)).toEqual([false, 'none', false, true, false, true]);
  });

  test.each([
    { mode: PlayMode.Tutor, threshold: WarnThreshold.Error, loss: 0.02, warns: true },
    { mode: PlayMode.Tutor, threshold: WarnThreshold.Error, loss: 0.0199, warns: false },
    { mode: PlayMode.Tutor, threshold: WarnThreshold.AnyDifference, loss: 0, warns: false },
    { mode: PlayMode.Tutor, threshold: WarnThreshold.AnyDifference, loss: null, warns: false },
    { mode: PlayMode.Tutor, threshold: WarnThreshold.AnyDifference, loss: Number.NaN, warns: false },
    { mode: PlayMode.Teaching, threshold: WarnThreshold.Blunder, loss: 0.08, warns: true },
    { mode: PlayMode.Teaching, threshold: WarnThreshold.Blunder, loss: 0.05, warns: false },
    { mode: PlayMode.Competition, threshold: WarnThreshold.AnyDifference, loss: 1, warns: false },
  ])('shouldWarn $mode $threshold $loss', ({ mode, threshold, loss, warns }) => {
    expect(shouldWarn(mode, threshold, loss)).toBe(warns);
  });

  test('iron man can be neither entered nor left once a turn is logged', () => {
    expect(mayChangeMode(PlayMode.IronMan, PlayMode.Free, 1)).toBe(false);
    expect(mayChangeMode(PlayMode.Free, PlayMode.IronMan, 1)).toBe(false);
    expect(mayChangeMode(PlayMode.IronMan, PlayMode.Free, 0)).toBe(true);
    expect(mayChangeMode(PlayMode.IronMan, PlayMode.IronMan, 9)).toBe(true);
    expect(mayChangeMode(PlayMode.Tutor, PlayMode.Coaching, 30)).toBe(true);
  });

  test('help scopes', () => {
    const covered = (scope: HelpScope) => Object.values(DecisionKind).filter((decision) => helpCovers(scope, decision));
    expect(covered(HelpScope.All)).toEqual(['checkerPlay', 'double', 'take']);
    expect(covered(HelpScope.CheckerPlay)).toEqual(['checkerPlay']);
    expect(covered(HelpScope.Cube)).toEqual(['double', 'take']);
    expect(covered(HelpScope.Double)).toEqual(['double']);
    expect(covered(HelpScope.Take)).toEqual(['take']);
  });

  test('decision kinds as stored numbers', () => {
    expect(Object.values(DecisionKind).map(decisionKindCode)).toEqual([1, 2, 3]);
    expect([1, 2, 3, 0, 4, 1.5].map(decisionKindFromCode)).toEqual(['checkerPlay', 'double', 'take', null, null, null]);
  });
});
