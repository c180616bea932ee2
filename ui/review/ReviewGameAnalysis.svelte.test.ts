// @vitest-environment happy-dom
import { createRawSnippet, flushSync, mount, unmount } from 'svelte';
import { describe, expect, it } from 'vitest';
import type { DrawingMemory } from '../panes/stepwiseDrawing.svelte';
import type { ReviewGame } from '../game';
import { Browsing } from '../panes/browsing.svelte';
import ReviewGameAnalysis from './ReviewGameAnalysis.svelte';
import { gradeOf, sampleTurns } from '../analysis/testing/turns';
import type { TurnGrade } from '../analysis';

const matchPane = createRawSnippet(() => ({ render: () => '<p class="match-controls">Match</p>' }));

function show(game: Pick<ReviewGame, 'turns' | 'winner' | 'pointsWon'>, evals: (TurnGrade | null)[] = [], drawing?: DrawingMemory) {
  const shown: unknown[] = [];
  const target = document.createElement('div');
  document.body.append(target);
  const component = mount(ReviewGameAnalysis, {
    target,
    props: { game, browsing: new Browsing(() => game.turns.length, false), evals, engines: [], diceStyle: 'Numbers', onShownPosition: (position: unknown) => shown.push(position), controls: matchPane, ...(drawing ? { drawing } : {}) },
  });
  flushSync();
  const press = (key: string) => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key, code: key, bubbles: true, cancelable: true }));
    flushSync();
  };
  const label = () => target.querySelector('.nav .label')?.textContent ?? null;
  return { target, component, press, label, shown };
}

describe('ReviewGameAnalysis', () => {
  it('the last-turn key goes to turn 30 of 30 and the next-turn key stays there; the first-turn key goes back', () => {
    const turns = sampleTurns(30);
    const view = show({ turns, pointsWon: 0 });
    expect(view.label()).toBe('Turn 1/30');
    view.press('End');
    expect(view.label()).toBe('Turn 30/30');
    view.press('ArrowRight');
    expect(view.label()).toBe('Turn 30/30');
    view.press('Home');
    expect(view.label()).toBe('Turn 1/30');
    expect(view.shown.at(-1)).toEqual(turns[0]!.positionBefore);
    unmount(view.component);
  });

  it('draws the win-chance chart only for a game with grades', () => {
    const turns = sampleTurns(4);
    const chart = (evals: (TurnGrade | null)[]) => {
      const view = show({ turns, pointsWon: 0 }, evals);
      const heading = [...view.target.querySelectorAll('.chart .heading')].map((node) => node.textContent);
      unmount(view.component);
      return heading.length;
    };
    expect(chart([])).toBe(0);
    expect(chart(turns.map(() => null))).toBe(0);
    expect(chart([null, gradeOf(), null, null])).toBe(1);
  });

  it('a game without turns shows "No moves yet." and ignores the keys', () => {
    const view = show({ turns: [], pointsWon: 0 });
    expect(view.target.querySelector('.evaluation')?.textContent).toContain('No moves yet.');
    view.press('End');
    expect(view.label()).toBeNull();
    expect(view.shown.at(-1)).toBeNull();
    unmount(view.component);
  });

  it('a match just opened draws its panes\' heads at once, then its move log, its board, the board\'s texts, its evaluation and its match pane a frame each, with no text where the board is to come; its next game is drawn whole', async () => {
    const turns = sampleTurns(4);
    const memory: DrawingMemory = { drawnBefore: false };
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const parts = (target: HTMLElement) => ({
      moves: target.querySelector('.nav') !== null,
      log: target.querySelector('.log [aria-label="Move log"]') !== null,
      // The board's place holds the board, else nothing (no "No moves yet." while it comes).
      board: target.querySelector('.board svg') !== null ? 'drawn' : target.querySelector('.board-pane .board')?.textContent?.trim(),
      evaluation: target.querySelector('.evaluation .ids') !== null,
      match: target.querySelector('.match .match-controls') !== null,
    });
    const whole = { moves: true, log: true, board: 'drawn', evaluation: true, match: true };
    const first = show({ turns, pointsWon: 0 }, [], memory);
    for (const expected of [
      { moves: true, log: false, board: '', evaluation: false, match: false },
      { moves: true, log: true, board: '', evaluation: false, match: false },
      { moves: true, log: true, board: 'drawn', evaluation: false, match: false },
      { moves: true, log: true, board: 'drawn', evaluation: false, match: false },
      { moves: true, log: true, board: 'drawn', evaluation: true, match: false },
      whole,
      whole,
    ]) {
      expect(parts(first.target)).toEqual(expected);
      await frame();
      flushSync();
    }
    unmount(first.component);

    const next = show({ turns, pointsWon: 0 }, [], memory);
    expect(parts(next.target)).toEqual(whole);
    unmount(next.component);
  });
});
