// The board's sound effects: five categories of short recorded takes, a player that picks a
// take without repeating the last one, and the rules by which a change of the board makes a
// sound. Sound never disturbs play: every failure is logged and that sound stays silent.

import { type PositionRecord, SLOT_COUNT, Side, checkersOnBoard } from '../game/board';
import { uiLogger } from '../host';
import checkers1 from '../assets/sounds/checkers1.wav?url';
import checkers2 from '../assets/sounds/checkers2.wav?url';
import checkers3 from '../assets/sounds/checkers3.wav?url';
import checkers4 from '../assets/sounds/checkers4.wav?url';
import cube1 from '../assets/sounds/cube1.wav?url';
import cube2 from '../assets/sounds/cube2.wav?url';
import diceincup1 from '../assets/sounds/diceincup1.wav?url';
import diceincup2 from '../assets/sounds/diceincup2.wav?url';
import roll1 from '../assets/sounds/roll1.wav?url';
import roll2 from '../assets/sounds/roll2.wav?url';
import shake1 from '../assets/sounds/shake1.wav?url';
import shake2 from '../assets/sounds/shake2.wav?url';
import shake3 from '../assets/sounds/shake3.wav?url';

export const SoundCategory = {
  Shake: 'shake',
  Roll: 'roll',
  DiceInCup: 'diceInCup',
  Checkers: 'checkers',
  Cube: 'cube',
} as const;
export type SoundCategory = (typeof SoundCategory)[keyof typeof SoundCategory];

export const SOUND_CATEGORIES: readonly SoundCategory[] = Object.values(SoundCategory);

export function isSoundCategory(value: unknown): value is SoundCategory {
  return typeof value === 'string' && (SOUND_CATEGORIES as readonly string[]).includes(value);
}

/** The shipped takes of each category, as the paths the bundle serves them from. */
export const SOUND_TAKES: Readonly<Record<SoundCategory, readonly string[]>> = {
  shake: [shake1, shake2, shake3],
  roll: [roll1, roll2],
  diceInCup: [diceincup1, diceincup2],
  checkers: [checkers1, checkers2, checkers3, checkers4],
  cube: [cube1, cube2],
};

export type SoundLoadState = 'idle' | 'loading' | 'ready' | 'failed';

/** The parts of the web view's audio context the player uses. */
export type SoundContext = Pick<
  AudioContext,
  'state' | 'currentTime' | 'destination' | 'createGain' | 'createBufferSource' | 'decodeAudioData' | 'resume'
>;

export interface SoundPlayerOptions {
  /** Makes the audio context; null when the page has no audio facility. May throw. */
  createContext?: () => SoundContext | null;
  fetch?: (path: string) => Promise<Pick<Response, 'ok' | 'status' | 'arrayBuffer'>>;
  random?: () => number;
  takes?: Readonly<Record<SoundCategory, readonly string[]>>;
  /** Where the first gesture is awaited; the window when absent. */
  gestures?: Pick<EventTarget, 'addEventListener'> | null;
}

const OUTPUT_GAIN = 0.6;

function browserContext(): SoundContext | null {
  if (typeof window === 'undefined') return null;
  const scope = window as unknown as { AudioContext?: typeof AudioContext; webkitAudioContext?: typeof AudioContext };
  const Context = scope.AudioContext ?? scope.webkitAudioContext;
  return Context ? new Context() : null;
}

export class SoundPlayer {
  private context: SoundContext | null = null;
  private output: GainNode | null = null;
  private loadState: SoundLoadState = 'idle';
  private loading: Promise<void> | null = null;
  private listening = false;
  private readonly decoded = new Map<string, AudioBuffer>();
  private readonly lastTake = new Map<SoundCategory, number>();
  private readonly options: Required<Omit<SoundPlayerOptions, 'gestures'>> & { gestures: SoundPlayerOptions['gestures'] };

  constructor(options: SoundPlayerOptions = {}) {
    this.options = {
      createContext: options.createContext ?? browserContext,
      fetch: options.fetch ?? ((path) => fetch(path)),
      random: options.random ?? Math.random,
      takes: options.takes ?? SOUND_TAKES,
      gestures: options.gestures,
    };
  }

  get state(): SoundLoadState {
    return this.loadState;
  }

  /** Loads every take once; later calls share the same load. */
  load(): Promise<void> {
    if (this.loading) return this.loading;
    if (this.loadState === 'ready' || this.loadState === 'failed') return Promise.resolve();
    const context = this.ensureContext();
    if (!context) return Promise.resolve();
    this.loadState = 'loading';
    this.loading = this.decodeAll(context)
      .catch((error: unknown) => {
        this.loadState = 'failed';
        uiLogger.error('[sound] failed to load sounds', error);
      })
      .finally(() => (this.loading = null));
    return this.loading;
  }

  /** Arranges the first-gesture listeners and resumes a suspended context. */
  unlock(): void {
    const context = this.ensureContext();
    if (context && context.state === 'suspended') this.resume(context);
  }

  play(category: SoundCategory, delaySeconds = 0): void {
    const context = this.ensureContext();
    if (!context || this.loadState === 'failed') return;
    if (this.loadState !== 'ready') {
      // Dropped, not queued: a sound that comes late would only confuse.
      void this.load();
      return;
    }
    if (context.state !== 'running') {
      this.unlock();
      return;
    }
    const buffers = this.options.takes[category].flatMap((path) => this.decoded.get(path) ?? []);
    if (!buffers.length) {
      uiLogger.warn(`[sound] no decoded take for "${category}"`);
      return;
    }
    let index = Math.min(buffers.length - 1, Math.floor(this.options.random() * buffers.length));
    if (buffers.length > 1 && index === this.lastTake.get(category)) index = (index + 1) % buffers.length;
    this.lastTake.set(category, index);
    try {
      const source = context.createBufferSource();
      source.buffer = buffers[index]!;
      source.connect(this.output!);
      source.start(context.currentTime + Math.max(0, delaySeconds));
    } catch (error) {
      uiLogger.error(`[sound] could not play ${category}`, error);
    }
  }

  private ensureContext(): SoundContext | null {
    if (this.context || this.loadState === 'failed') return this.context;
    let context: SoundContext | null;
    try {
      context = this.options.createContext();
      if (!context) return null;
      const output = context.createGain();
      output.gain.value = OUTPUT_GAIN;
      output.connect(context.destination);
      this.output = output;
    } catch (error) {
      this.loadState = 'failed';
      uiLogger.error('[sound] could not create an audio context', error);
      return null;
    }
    this.context = context;
    this.listenForFirstGesture(context);
    return context;
  }

  private listenForFirstGesture(context: SoundContext): void {
    const target = this.options.gestures === undefined ? (typeof window === 'undefined' ? null : window) : this.options.gestures;
    if (this.listening || !target) return;
    this.listening = true;
    const resume = () => this.resume(context);
    target.addEventListener('pointerdown', resume, { once: true, capture: true });
    target.addEventListener('keydown', resume, { once: true, capture: true });
  }

  private resume(context: SoundContext): void {
    if (context.state === 'running') return;
    context.resume().catch((error: unknown) => uiLogger.warn('[sound] could not resume the audio context', error));
  }

  private async decodeAll(context: SoundContext): Promise<void> {
    const paths = [...new Set(Object.values(this.options.takes).flat())];
    await Promise.all(
      paths.map(async (path) => {
        try {
          const response = await this.options.fetch(path);
          if (!response.ok) throw new Error(`HTTP ${response.status} for ${path}`);
          this.decoded.set(path, await context.decodeAudioData(await response.arrayBuffer()));
        } catch (error) {
          uiLogger.warn(`[sound] could not decode ${path}`, error);
        }
      }),
    );
    if (this.decoded.size > 0) {
      this.loadState = 'ready';
    } else {
      this.loadState = 'failed';
      uiLogger.error('[sound] no takes decoded; staying silent');
    }
  }
}

export interface BoardSound {
  category: SoundCategory;
  delay: number;
}

/** The delay of the roll after the shake when the dice are thrown. */
export const ROLL_DELAY = 0.32;
/** More slots changed than this is a jump to another position, not a move. */
const MOST_CHANGED_SLOTS = 9;

const bothDiceSet = (position: PositionRecord) => position.dice.die1 > 0 && position.dice.die2 > 0;
const offered = (position: PositionRecord) => !!position.dice.isDoubleOffered;

/** The sounds a change of the board makes, from the previous position to the new one. */
export function boardSounds(previous: PositionRecord | null, next: PositionRecord): BoardSound[] {
  if (!previous) return [];
  if (
    previous.cubeValue !== next.cubeValue ||
    previous.cubeOwner !== next.cubeOwner ||
    (offered(next) && !offered(previous))
  ) {
    return [{ category: SoundCategory.Cube, delay: 0 }];
  }
  for (const side of [Side.Bottom, Side.Top]) {
    if (checkersOnBoard(next.points, side) > checkersOnBoard(previous.points, side)) return [];
  }
  let changed = 0;
  for (let slot = 0; slot < SLOT_COUNT; slot++) {
    const before = previous.points[slot];
    const after = next.points[slot];
    if (before?.owner !== after?.owner || before?.count !== after?.count) changed++;
  }
  if (changed > MOST_CHANGED_SLOTS) return [];
  if (!bothDiceSet(previous) && bothDiceSet(next)) {
    return [
      { category: SoundCategory.Shake, delay: 0 },
      { category: SoundCategory.Roll, delay: ROLL_DELAY },
    ];
  }
  if (changed > 0) return [{ category: SoundCategory.Checkers, delay: 0 }];
  if (bothDiceSet(previous) && !bothDiceSet(next)) return [{ category: SoundCategory.DiceInCup, delay: 0 }];
  return [];
}
