// @vitest-environment happy-dom
// The tutor card's ranking in the modes that show it at once: Teaching shows each play's value,
// Coaching only what each play cost against the best, with neither equities nor chances.
import { flushSync, mount, unmount } from 'svelte';
import { describe, expect, it } from 'vitest';
import { DecisionKind, PlayMode } from '../game';
import type { MoveRow } from '../analysis/figures/turnGrade';
import { gradeOf } from '../analysis/testing/turns';
import TutorCard from './TutorCard.svelte';

const row = (rank: number, notation: string, equity: number, errorVsBest: number, winProb: number): MoveRow => ({
  rank,
  notation,
  equity,
  errorVsBest,
  winProb,
  winGammon: 0.15,
  winBackgammon: 0.01,
  loseGammon: 0.12,
  loseBackgammon: 0.005,
  isPlayed: rank === 2,
  isSelected: false,
});

const analysis = gradeOf({
  moveRows: [row(1, '8/5 6/5', 0.2, 0, 0.722), row(2, '13/10 13/11', 0.15, 0.05, 0.701)],
  moveError: 0.05,
  moveEngine: 'Quick Engine 2-ply',
});

function tableText(mode: PlayMode): string {
  const target = document.createElement('div');
  document.body.append(target);
  const noop = () => undefined;
  const card = mount(TutorCard, {
    target,
    props: { mode, decision: DecisionKind.CheckerPlay, analysis, loss: 0.05, cubeAction: null, onSeeHint: noop, onReconsider: noop, onPlayAnyway: noop, onStopTutoring: noop },
  });
  flushSync();
  const text = (target.querySelector('.move-table')?.textContent ?? '').replace(/\s+/g, ' ');
  unmount(card);
  target.remove();
  return text;
}

describe('the tutor card ranking', () => {
  it.each([
    ['Teaching', PlayMode.Teaching, ['Equity', 'P: 72.2 15.0 1.0', 'O: 27.8 12.0 0.5', '+0.200', '+0.150 -0.050'], ['vs best']],
    ['Coaching', PlayMode.Coaching, ['vs best', '8/5 6/5 0.000', '13/10 13/11 -0.050'], ['P:', 'O:', '72.2', '+0.200', '+0.150', 'Equity']],
  ])('in %s', (_, mode, shown, hidden) => {
    const text = tableText(mode);
    for (const part of shown) expect(text).toContain(part);
    for (const part of hidden) expect(text).not.toContain(part);
  });
});
