import { plyDescription, useFakeCore } from '../testing/fakeCore';
import { describe, expect, it } from 'vitest';
import { Side } from '../../game';
import { positionOnRoll } from '../testing/turns';
import type { AnalysisTarget, ComparisonBot, ComparisonResult } from './comparison';
import { AnalysisController, BotSelection } from './controller.svelte';

const core = useFakeCore();

function bot(engineId: string, depths: (number | null)[], defaultLevelId = ''): ComparisonBot {
  return {
    engineId,
    engineName: engineId.toUpperCase(),
    family: 'gnubg',
    defaultLevelId,
    levels: depths.map((depth, index) => ({ levelId: `l${index}`, label: `L${index}`, name: `L${index}`, kind: 'ply', canonicalDepth: depth })),
  };
}

describe('BotSelection', () => {
  it('offers no level of canonical depth 1, offers one without a depth, and drops an engine left without levels', async () => {
    const selection = new BotSelection(async () => [bot('a', [1, null, 2], 'l2'), bot('b', [1])]);
    await selection.ensureLoaded([{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }]);
    expect(selection.options.map((option) => [option.engineId, option.levels.map((level) => level.levelId)])).toEqual([['a', ['l1', 'l2']]]);
    expect([...selection.selected]).toEqual(['a::l2']);
  });

  it('keeps what the user chose where it still exists, and resets an untouched choice, when the engine list changes', async () => {
    const lists = { 'a,b': [bot('a', [2, 3], 'l0'), bot('b', [2], 'l0')], a: [bot('a', [2, 3], 'l0')] };
    const listBots = async (engines: readonly { id: string }[]) => lists[engines.map((e) => e.id).join(',') as keyof typeof lists];
    const both = [{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }];

    const touched = new BotSelection(listBots);
    await touched.ensureLoaded(both);
    touched.toggle('a', 'l1');
    await touched.ensureLoaded([both[0]!]);
    expect([...touched.selected].sort()).toEqual(['a::l0', 'a::l1']);

    const untouched = new BotSelection(listBots);
    await untouched.ensureLoaded(both);
    expect([...untouched.selected]).toEqual(['a::l0', 'b::l0']);
    await untouched.ensureLoaded([both[0]!]);
    expect([...untouched.selected]).toEqual(['a::l0']);
  });

  it('shows the failure of the listing', async () => {
    const selection = new BotSelection(async () => {
      throw new Error('no engines today');
    });
    await selection.ensureLoaded([{ id: 'a', name: 'A' }]);
    expect([selection.error, selection.loading]).toEqual(['no engines today', false]);
  });
});

interface Pending {
  target: AnalysisTarget;
  answer: (result: Partial<ComparisonResult>) => void;
}

async function controllerWith(bots: ComparisonBot[]) {
  const selection = new BotSelection(async () => bots);
  await selection.ensureLoaded(bots.map((entry) => ({ id: entry.engineId, name: entry.engineName })));
  const pending: Pending[] = [];
  const controller = new AnalysisController(
    selection,
    (_position, [target]) =>
      new Promise((done) =>
        pending.push({
          target: target!,
          answer: (fields) =>
            done([{ engineId: target!.engineId, engineName: target!.engineName, family: 'gnubg', levelId: target!.levelId, levelLabel: target!.levelId, canonicalDepth: 2, plyConvention: '', ...fields }]),
        }),
      ),
  );
  return { controller, pending, selection };
}

const settle = () => new Promise((done) => setTimeout(done, 0));
const twoPlays = { moves: { Alternatives: [
  { Rank: 1, MoveNotation: '8/5 6/5', Equity: 0.2, ErrorVsBest: 0, WinProb: 0.56, WinGammon: 0.1, WinBackgammon: 0, LoseGammon: 0.1, LoseBackgammon: 0, PlyDepth: 2 },
  { Rank: 2, MoveNotation: '13/10 13/11', Equity: 0.15, ErrorVsBest: 0.05, WinProb: 0.54, WinGammon: 0.1, WinBackgammon: 0, LoseGammon: 0.1, LoseBackgammon: 0, PlyDepth: 2 },
] } };

describe('AnalysisController', () => {
  it('shows each answer as it lands, in target order, and builds rows from the reference', async () => {
    const { controller, pending } = await controllerWith([bot('fast', [2], 'l0'), bot('slow', [2], 'l0')]);
    controller.position = positionOnRoll(Side.Bottom, 3, 1);
    controller.playedNotation = '13/10 13/11';
    controller.analyze();
    expect([...controller.running]).toEqual(['fast:l0', 'slow:l0']);
    pending[1]!.answer(twoPlays);
    await settle();
    expect(controller.analyses!.map((result) => result.engineId)).toEqual(['slow']);
    expect([controller.analyzing, [...controller.running]]).toEqual([true, ['fast:l0']]);
    pending[0]!.answer(twoPlays);
    await settle();
    expect(controller.analyses!.map((result) => result.engineId)).toEqual(['fast', 'slow']);
    expect(controller.analyzing).toBe(false);
    expect(controller.moveRows.map((row) => [row.notation, row.isPlayed])).toEqual([
      ['8/5 6/5', false],
      ['13/11 13/10', true],
    ]);
  });

  it('drops a late answer for a position the user has left, also one that differs only in the score', async () => {
    const { controller, pending } = await controllerWith([bot('slow', [2], 'l0')]);
    const asked = positionOnRoll(Side.Bottom, 3, 1, { matchLength: 5 });
    controller.position = asked;
    controller.analyze();
    controller.position = { ...asked, bottomScore: 2 };
    expect([controller.analyses, [...controller.running], controller.analyzing]).toEqual([null, [], true]);
    pending[0]!.answer(twoPlays);
    await settle();
    expect([controller.analyses, controller.analyzing]).toEqual([null, false]);
  });

  it('previews the selected row on the board; clicked again, deselected or moved on, the preview goes', async () => {
    const { controller, pending } = await controllerWith([bot('e', [2], 'l0')]);
    controller.position = positionOnRoll(Side.Bottom, 3, 1);
    controller.analyze();
    pending[0]!.answer(twoPlays);
    await settle();
    controller.select(0);
    const shown = controller.preview!;
    expect([shown.side, shown.position.points[5]!.count, shown.position.dice.movesCompleted, shown.arrows.length]).toEqual([Side.Bottom, 2, true, 2]);
    controller.select(0);
    expect([controller.selectedRow, controller.preview]).toEqual([null, null]);
    controller.select(1);
    controller.deselect();
    expect([controller.selectedRow, controller.preview]).toEqual([null, null]);
    controller.select(1);
    controller.position = positionOnRoll(Side.Bottom, 5, 2);
    expect([controller.selectedRow, controller.preview]).toEqual([null, null]);
  });

  it('runs only the selected levels that can answer: no moves are asked of a position-only level', async () => {
    core().answers.set('x', () => plyDescription('gnubg', [2]));
    const onlyPositions = bot('p', [2], 'l0');
    onlyPositions.levels[0]!.methods = ['evaluatePosition'];
    const { controller } = await controllerWith([onlyPositions, bot('m', [2], 'l0')]);
    controller.position = positionOnRoll(Side.Bottom, 3, 1);
    expect(controller.targets.map((target) => target.engineId)).toEqual(['m']);
    controller.position = { ...positionOnRoll(Side.Bottom, 0, 0) };
    expect(controller.targets.map((target) => target.engineId)).toEqual(['p', 'm']);
  });
});
