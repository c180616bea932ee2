import { describe, expect, it } from 'vitest';
import { TAMSEL_BINDINGS, loadControlPresets, resolveBindings, type ControlPresets } from '../game';
import { actionGroups, presetChoices, presetHint } from './controlsView';

const mine = (extra: Record<string, unknown>): ControlPresets =>
  loadControlPresets({
    activeId: 'user-1',
    custom: [{ id: 'user-1', name: 'Mine', description: 'Your own controls, started from XG.', interaction: 'XG', ...extra }],
  }).settings;

const rowOf = (presets: ControlPresets, id: string) =>
  actionGroups(presets, resolveBindings(presets))
    .flatMap((group) => group.rows)
    .find((row) => row.id === id)!;

describe('the Controls section view', () => {
  it('lists the four groups in order with every action of its context', () => {
    const groups = actionGroups(mine({}), resolveBindings(mine({})));
    expect(groups.map((group) => [group.title, group.rows.length])).toEqual([
      ['On the board', 5],
      ['Entering a turn', 3],
      ['Moving through a match', 5],
      ['Setting up a position', 2],
    ]);
  });

  it.each([
    ['an action the preset predates', {}, 'board.pointQuick', { gesture: 'Double left click', filledFromDefault: true, bound: true }],
    ['an action the user removed', { unbound: ['board.pointQuick'] }, 'board.pointQuick', { gesture: 'Removed', filledFromDefault: false, bound: false }],
    [
      'an action of its own',
      { bindings: { 'turn.undo': { kind: 'key', key: ' ', ctrl: true } } },
      'turn.undo',
      { gesture: 'Ctrl+Space', filledFromDefault: false, bound: true },
    ],
  ])('shows %s', (_what, extra, id, expected) => {
    expect(rowOf(mine(extra), id)).toMatchObject(expected);
  });

  it('names the other actions of a shared gesture in lower case', () => {
    const presets = mine({ bindings: { ...TAMSEL_BINDINGS, 'nav.prevTurn': { kind: 'key', key: 'End' }, 'nav.firstTurn': { kind: 'key', key: 'end' } } });
    expect(rowOf(presets, 'nav.lastTurn').clashesWith).toEqual(['previous turn', 'first turn']);
    expect(rowOf(presets, 'nav.nextTurn').clashesWith).toEqual([]);
  });

  it.each([
    [{ activeId: 'xg', custom: [] }, 'eXtreme Gammon: left-click plays the left die, right-click swaps the dice. Ours, so it cannot be edited — change anything below and it is copied into a preset of your own first.'],
    [mine({}), 'Your own controls, started from XG. This one is yours: it stands on its own, so nothing we change in a later version reaches into it.'],
    [{ activeId: 'user-9', custom: [] }, 'Your settings name a preset user-9 that this version does not have. The shipped defaults are in force until you pick one.'],
  ])('gives the hint for the active preset %#', (presets, hint) => {
    expect(presetHint(presets)).toBe(hint);
  });

  it('offers the shipped presets, then the own ones, marking the active one only', () => {
    expect(presetChoices(mine({})).map((choice) => `${choice.name}${choice.active ? '*' : ''}`)).toEqual(['Tamsel', 'XG', 'GNU Backgammon', 'Mine*']);
    expect(presetChoices({ activeId: 'user-9', custom: [] }).filter((choice) => choice.active)).toEqual([]);
  });
});
