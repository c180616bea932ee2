// Move entry's heaviest gestures on the slowest doubles positions, each against one call of
// the entry oracle on the same turn (the least any gesture that moves a checker must do).
// Run from ui/: npx tsx ../bench/game/entry.ts

import {
  type BoardSlots,
  type LiveBoard,
  Side,
  availableSteps,
  handlePointer,
  moveFromTo,
  newLiveBoard,
  schemeFor,
  setRolledDice,
  startPosition,
} from '../../ui/game/index';
import { randomCorpus } from '../../ui/game/testing/corpus';
import { spreadPosition, timeCall, worstDoubles } from './positions';

const REPEATS = Number(process.env.KR_BENCH_REPEATS ?? 30);
const corpus = randomCorpus(424242, 10_000);
const tamsel = schemeFor('Tamsel');

function rolled(points: BoardSlots, side: Side, die: number): LiveBoard {
  return setRolledDice(newLiveBoard({ ...startPosition(), points, turn: side }), die, die);
}

// Move entry keeps the oracle's last few answers; other turns asked in between push them out,
// so that every timed call pays for its own walks, as the first gesture of a turn does.
const fillers = corpus.slice(0, 20).map(({ points, side }) => rolled(points, side, 2));
function evict(): void {
  for (const { entry, position } of fillers) availableSteps(entry, position.points, position.turn as Side);
}

interface Gesture {
  name: string;
  run: () => unknown;
}

function gestures(live: LiveBoard, side: Side): { kind: string; candidates: Gesture[] }[] {
  const slots = Array.from({ length: 26 }, (_, slot) => slot);
  const own = slots.filter((slot) => live.position.points[slot]!.owner === side);
  return [
    {
      kind: 'make point (double click)',
      candidates: slots.map((slot) => ({ name: `on ${slot}`, run: () => handlePointer(live, tamsel, 'doubleClick', slot) })),
    },
    {
      kind: 'fill (right click)',
      candidates: slots.map((slot) => ({ name: `on ${slot}`, run: () => handlePointer(live, tamsel, 'rightClick', slot) })),
    },
    {
      kind: 'drag',
      candidates: own.flatMap((from) =>
        slots.map((to) => ({ name: `${from} to ${to}`, run: () => moveFromTo(live.entry, live.position.points, from, to, side) })),
      ),
    },
  ];
}

const fixed = (value: number) => value.toFixed(2);
const worst = worstDoubles(corpus);
const spread = spreadPosition();
const positions: [string, BoardSlots, Side, number][] = [
  [`worst corpus doubles (${worst.die}-${worst.die}, ${worst.plays} plays)`, worst.position.points, worst.position.side, worst.die],
  ['spread position 1-1', spread, Side.Bottom, 1],
  ['spread position 2-2', spread, Side.Bottom, 2],
];

for (const [name, points, side, die] of positions) {
  const live = rolled(points, side, die);
  const oracle = timeCall(() => availableSteps(live.entry, points, side), REPEATS, evict);
  console.log(`${name}: one oracle call median ${fixed(oracle.median)} ms, mean ${fixed(oracle.mean)} ms, slowest ${fixed(oracle.max)} ms`);
  for (const { kind, candidates } of gestures(live, side)) {
    // The slowest target of the gesture: the quickest of three cold calls of each, so that a
    // pause of the machine does not choose it.
    let slowest = { gesture: candidates[0]!, ms: -1 };
    for (const gesture of candidates) {
      const { min } = timeCall(gesture.run, 3, evict);
      if (min > slowest.ms) slowest = { gesture, ms: min };
    }
    const timed = timeCall(slowest.gesture.run, REPEATS, evict);
    console.log(
      `  ${kind} ${slowest.gesture.name}: median ${fixed(timed.median)} ms, mean ${fixed(timed.mean)} ms, ` +
        `slowest ${fixed(timed.max)} ms; ${fixed(timed.median / oracle.median)} x the oracle`,
    );
  }
}
