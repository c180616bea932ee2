/**
 * The board's redraw cost in the real window, against the same work on an empty board:
 * the redraw after a position change (200 positions, one checker step apart) and the frame
 * work per pointer move while a checker is dragged (200 moves), on a heavy doubles position
 * (every stack drawn, four dice to highlight, move arrows).
 *
 *   cd ui && npx tsx ../bench/board/board.bench.mts
 */
import { type PositionRecord, Side, Turn, applyStep, startPosition } from '../../ui/game';
import { boardOf } from '../../ui/game/testing/boards';
import { buildBoardPage } from '../../ui/e2e/board/build';
import { startDisplay, startSession } from '../../ui/e2e/harness';

const moves = Number(process.env.MOVES ?? 200);

function record(points: PositionRecord['points'], die: number): PositionRecord {
  return { ...startPosition(), points, turn: Turn.Bottom, dice: { die1: die, die2: die, needsToRoll: false, movesCompleted: false } };
}

/** Positions that walk one checker of the board forward and back, one step per change. */
function walk(points: PositionRecord['points'], from: number, die: number): PositionRecord[] {
  const stepped = applyStep(points, from, die, Side.Bottom).points;
  return Array.from({ length: moves }, (_, i) => record(i % 2 ? stepped : points, die));
}

const heavy = boardOf({ 24: 2, 22: 1, 20: 1, 13: 3, 11: 2, 9: 1, 8: 2, 6: 6, 25: 1 }, { 1: 2, 3: 1, 5: 1, 12: 3, 14: 2, 16: 1, 19: 6, 0: 1 });
const lone = boardOf({ 13: 1 });
const arrows = [
  { from: 13, to: 11, fromBar: false, toOff: false, count: 2 },
  { from: 8, to: 6, fromBar: false, toOff: false, count: 1 },
  { from: 25, to: 23, fromBar: true, toOff: false, count: 1 },
];
const heavyProps = { mode: 'gameplay', moveArrows: arrows, arrowSide: 'bottom', moveDice: [2, 2, 2, 2] };

const script = await buildBoardPage();
const { display, stop } = await startDisplay();
const session = await startSession({ display });
await session.driver.executeScript(script);

const run = (code: string, ...args: unknown[]) => session.driver.executeAsyncScript(code, ...args) as Promise<number[]>;
const redraws = (positions: PositionRecord[], props: object) =>
  run(`const [p, props, done] = arguments; done(window.__krBoard.timeRedraws(p, props));`, positions, props);
const drags = (position: PositionRecord, label: string) =>
  run(`const [p, label, n, done] = arguments; window.__krBoard.timeDrag(p, label, n).then(done);`, position, label, moves);

// A first pass of each warms the page's code up; the second is measured.
const emptyWalk = walk(lone, 13, 2);
const heavyWalk = walk(heavy, 13, 2);
await redraws(emptyWalk, {});
await redraws(heavyWalk, heavyProps);
const emptyRedraw = await redraws(emptyWalk, {});
const heavyRedraw = await redraws(heavyWalk, heavyProps);
await drags(record(lone, 2), 'Point 13');
const emptyDrag = await drags(record(lone, 2), 'Point 13');
const heavyDrag = await drags(record(heavy, 2), 'Point 13');
await session.stop();
stop();

// The page's clock ticks in whole milliseconds: the mean over all moves is the finer figure.
const mean = (xs: number[]) => xs.reduce((a, b) => a + b, 0) / xs.length;
const p95 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)]!;
const line = (what: string, heavyTimes: number[], emptyTimes: number[], goal: number) =>
  console.log(
    `${what}: heavy mean ${mean(heavyTimes).toFixed(2)} ms (p95 ${p95(heavyTimes).toFixed(0)}), ` +
      `empty board ${mean(emptyTimes).toFixed(2)} ms (p95 ${p95(emptyTimes).toFixed(0)}), ` +
      `ratio ${(mean(heavyTimes) / mean(emptyTimes)).toFixed(2)}; goal under ${goal} ms`,
  );
line('redraw after a position change', heavyRedraw, emptyRedraw, 8);
line('frame work per pointer move in a drag', heavyDrag, emptyDrag, 16);
