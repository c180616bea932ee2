// What the test page shows, set by the test through `window.__krBoard`, and the board's
// reports back to it.

import {
  type BoardLocation,
  type LiveBoard,
  type PositionRecord,
  ClickKind,
  LocationKind,
  Turn,
  availableSteps,
  handlePointer,
  locationSlot,
  moveFromTo,
  newLiveBoard,
  NO_STEPS,
  offSlot,
  schemeFor,
  setRolledDice,
} from '../../game';
import { type BoardView, BoardMode, boardEntry, resolvePhase, soundPlayer } from '../../board';
import { type ComponentProps, flushSync } from 'svelte';

export type BoardProps = Partial<ComponentProps<typeof BoardView>>;

export interface Shown {
  props: BoardProps;
  /** The page's text size factor, as the frame's style sheet applies it. */
  scale: number;
}

class HarnessState {
  shown = $state<Shown>({ props: {}, scale: 1 });
  live = $state<LiveBoard | null>(null);
  reports: unknown[][] = [];
}

export const state = new HarnessState();

function report(...entry: unknown[]): void {
  state.reports.push(entry);
}

function applyEntry(next: LiveBoard): void {
  state.live = next;
}

function click(kind: ClickKind, slot: number): void {
  if (!state.live) return;
  applyEntry(handlePointer(state.live, schemeFor('Tamsel'), kind, slot).board);
}

/** A drag as a game screen takes it: points and bars as slots, either tray as bearing off. */
function drag(from: BoardLocation, to: BoardLocation): void {
  const live = state.live;
  if (!live || live.position.turn === Turn.None) return;
  const side = live.position.turn;
  const fromSlot = locationSlot(from);
  if (fromSlot === null || to.kind === LocationKind.Bar) return;
  const toSlot = to.kind === LocationKind.Off ? offSlot(side) : to.slot;
  const moved = moveFromTo(live.entry, live.position.points, fromSlot, toSlot, side);
  applyEntry({
    position: { ...live.position, points: moved.points, dice: { ...live.position.dice, movesCompleted: moved.state.movesCompleted } },
    entry: moved.state,
  });
}

/** The board's props while a live board is played: its gestures go to move entry. */
export function playProps(live: LiveBoard): BoardProps {
  const side = live.position.turn;
  const legal = side === Turn.None ? NO_STEPS : availableSteps(live.entry, live.position.points, side);
  return {
    position: live.position,
    mode: {
      kind: BoardMode.Gameplay,
      entry: boardEntry(live.entry, legal, resolvePhase(live.position)),
      cubeInteractive: false,
      sound: false,
      gestures: {
        pointClick: (slot, alternate) => {
          report('pointClick', slot, alternate);
          click(alternate ? ClickKind.CtrlLeftClick : ClickKind.LeftClick, slot);
        },
        pointRightClick: (slot) => {
          report('pointRightClick', slot);
          click(ClickKind.RightClick, slot);
        },
        pointDoubleClick: (slot) => {
          report('pointDoubleClick', slot);
          click(ClickKind.DoubleClick, slot);
        },
        diceClick: () => {
          report('diceClick');
          click(ClickKind.DiceClick, 0);
        },
        checkerDrag: (from, to) => {
          report('checkerDrag', from, to);
          drag(from, to);
        },
        sideClick: () => report('sideClick'),
        cubeClick: () => report('cubeClick'),
      },
    },
  };
}

export interface HarnessApi {
  /** Shows a board with these props (no live board). */
  show(props: BoardProps, scale?: number): void;
  /** Plays this position (dice thrown) through move entry. */
  play(position: PositionRecord, extra?: BoardProps): void;
  /** The live board's position, or the shown one. */
  position(): PositionRecord | undefined;
  /** Everything the board reported since the last call, emptied. */
  takeReports(): unknown[][];
  /** Loads the sound takes and answers the player's state after the load. */
  loadSounds(): Promise<string>;
  /** Milliseconds of each redraw (update and layout) as the positions are shown in turn. */
  timeRedraws(positions: PositionRecord[], props?: BoardProps): number[];
  /** Milliseconds of the frame work for each of `moves` pointer moves of a drag from a zone. */
  timeDrag(position: PositionRecord, fromLabel: string, moves: number): Promise<number[]>;
}

const frame = () => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())));

function layoutNow(): void {
  document.querySelector('svg.board')?.getBoundingClientRect();
  void document.body.offsetHeight;
}

export const harness: HarnessApi = {
  show(props, scale = 1) {
    document.documentElement.style.setProperty('--kr-ui-scale', String(scale));
    state.live = null;
    state.shown = { props, scale };
  },
  play(position, extra = {}) {
    document.documentElement.style.setProperty('--kr-ui-scale', '1');
    state.live = setRolledDice(newLiveBoard(position), position.dice.die1, position.dice.die2);
    state.shown = { props: extra, scale: 1 };
  },
  position() {
    return state.live?.position ?? state.shown.props.position;
  },
  takeReports() {
    return state.reports.splice(0);
  },
  async loadSounds() {
    await soundPlayer.load();
    return soundPlayer.state;
  },
  timeRedraws(positions, props = {}) {
    return positions.map((position) => {
      const t0 = performance.now();
      state.live = null;
      state.shown = { props: { ...props, position }, scale: 1 };
      flushSync();
      layoutNow();
      return performance.now() - t0;
    });
  },
  async timeDrag(position, fromLabel, moves) {
    harness.play(position);
    flushSync();
    const zone = document.querySelector(`[aria-label="${fromLabel}"]`)!;
    const box = zone.getBoundingClientRect();
    const board = document.querySelector('svg.board')!.getBoundingClientRect();
    const pointer = (type: string, x: number, y: number) =>
      new PointerEvent(type, { pointerId: 7, button: 0, buttons: 1, clientX: x, clientY: y, bubbles: true });
    zone.dispatchEvent(pointer('pointerdown', box.x + box.width / 2, box.y + box.height / 2));
    const times: number[] = [];
    for (let i = 0; i < moves; i++) {
      // The frame runs the callbacks in order: the start mark, the board's coalesced move, the end mark.
      const start = frame();
      const x = board.x + board.width * (0.1 + 0.8 * ((i * 37) % 100) / 100);
      const y = board.y + board.height * (0.15 + 0.7 * ((i * 53) % 100) / 100);
      zone.dispatchEvent(pointer('pointermove', x, y));
      const end = new Promise<number>((done) =>
        requestAnimationFrame(() => {
          layoutNow();
          done(performance.now());
        }),
      );
      const [t0, t1] = await Promise.all([start, end]);
      times.push(t1 - t0);
    }
    zone.dispatchEvent(pointer('pointerup', board.x + 2, board.y + 2));
    return times;
  },
};
