import { afterEach, describe, expect, test, vi } from 'vitest';
import { CubeOwner, Turn } from '../game';
import { type SoundCategory, type SoundContext, SOUND_TAKES, SoundPlayer, boardSounds } from './sound';
import { SoundSwitches } from './switches.svelte';
import { boardOf, positionWith, rolled } from './testing/positions';

afterEach(() => vi.restoreAllMocks());

describe('board sound rules', () => {
  const start = positionWith({ turn: Turn.Bottom });
  const thrown = rolled(3, 1);
  const moved = rolled(3, 1, { points: boardOf({ 24: 2, 13: 5, 8: 3, 6: 4, 5: 1 }, { 1: 2, 12: 5, 17: 3, 19: 5 }) });

  test.each([
    ['no previous position', null, thrown, []],
    ['a throw from an empty dice state', start, thrown, [['shake', 0], ['roll', 0.32]]],
    ['a checker step', thrown, moved, [['checkers', 0]]],
    ['picking up the dice', moved, positionWith({ points: moved.points, turn: Turn.Top }), [['diceInCup', 0]]],
    ['nothing changed', thrown, { ...thrown }, []],
    [
      'a double taken (cube and dice change)',
      rolled(3, 1, { dice: { isDoubleOffered: true } }),
      positionWith({ cubeValue: 2, cubeOwner: CubeOwner.Top }),
      [['cube', 0]],
    ],
    ['a double offered', start, positionWith({ turn: Turn.Bottom, dice: { isDoubleOffered: true } }), [['cube', 0]]],
    ['a new game', positionWith({ points: boardOf({ 6: 2 }) }), start, []],
    ['a jump of 10 slots', thrown, rolled(3, 1, { points: boardOf({ 1: 3, 2: 3, 3: 3, 4: 3, 5: 3 }, { 19: 15 }) }), []],
  ] as const)('%s', (_, previous, next, sounds) => {
    expect(boardSounds(previous, next).map((s) => [s.category, s.delay])).toEqual(sounds);
  });
});

/** An audio context that records what starts, with a state the test sets. */
function fakeContext(state: AudioContextState = 'running') {
  const started: { buffer: unknown; when: number }[] = [];
  const context = {
    state,
    currentTime: 10,
    destination: {},
    resume: vi.fn(async () => void (context.state = 'running')),
    createGain: () => ({ gain: { value: 1 }, connect: vi.fn() }),
    createBufferSource: () => {
      const source = {
        buffer: null as unknown,
        connect: vi.fn(),
        start: (when: number) => started.push({ buffer: source.buffer, when }),
      };
      return source;
    },
    decodeAudioData: vi.fn(async (data: ArrayBuffer) => ({ decoded: new TextDecoder().decode(data) })),
  };
  return { context, started };
}

const ok = (path: string) => ({ ok: true, status: 200, arrayBuffer: async () => new TextEncoder().encode(path).buffer as ArrayBuffer });
const gestures = { addEventListener: vi.fn() };

function player(options: { state?: AudioContextState; fetch?: (path: string) => Promise<ReturnType<typeof ok>>; random?: () => number } = {}) {
  const fake = fakeContext(options.state);
  const made = new SoundPlayer({
    createContext: () => fake.context as unknown as SoundContext,
    fetch: options.fetch ?? (async (path) => ok(path)),
    random: options.random ?? (() => 0),
    gestures,
  });
  return { player: made, ...fake };
}

const played = (started: { buffer: unknown }[]) => started.map((s) => (s.buffer as { decoded: string }).decoded);

describe('sound player', () => {
  test('a sound asked for before loading is dropped and starts the load, once', async () => {
    const { player: p, started, context } = player();
    p.play('roll');
    p.play('roll');
    expect(p.state).toBe('loading');
    await p.load();
    expect(p.state).toBe('ready');
    expect(started).toEqual([]);
    expect(context.decodeAudioData).toHaveBeenCalledTimes(13);
    await p.load();
    expect(context.decodeAudioData).toHaveBeenCalledTimes(13);
  });

  test('two sounds of a category in a row never use the same take', async () => {
    // A random source stuck on one index still alternates; four takes never repeat.
    const { player: p, started } = player({ random: () => 0 });
    await p.load();
    for (let i = 0; i < 4; i++) p.play('roll');
    expect(played(started)).toEqual([SOUND_TAKES.roll[0], SOUND_TAKES.roll[1], SOUND_TAKES.roll[0], SOUND_TAKES.roll[1]]);
    const draws = [0.1, 0.1, 0.6, 0.6, 0.99, 0.3];
    const shuffled = player({ random: () => draws.shift()! });
    await shuffled.player.load();
    for (let i = 0; i < 6; i++) shuffled.player.play('checkers');
    const takes = played(shuffled.started);
    expect(takes.every((take, i) => i === 0 || take !== takes[i - 1])).toBe(true);
  });

  test('a delay starts the take later on the context clock; a negative one counts as none', async () => {
    const { player: p, started } = player();
    await p.load();
    p.play('shake');
    p.play('roll', 0.32);
    p.play('cube', -1);
    expect(started.map((s) => s.when)).toEqual([10, 10.32, 10]);
  });

  test('a suspended context is resumed and that sound skipped', async () => {
    const { player: p, started, context } = player({ state: 'suspended' });
    await p.load();
    p.play('cube');
    expect(context.resume).toHaveBeenCalled();
    expect(started).toEqual([]);
    await Promise.resolve();
    p.play('cube');
    expect(started).toHaveLength(1);
    expect(gestures.addEventListener.mock.calls.map((c) => c[0])).toEqual(expect.arrayContaining(['pointerdown', 'keydown']));
  });

  test('takes that fail are logged and skipped; a category without takes stays silent', async () => {
    const log = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const broken = new Set([...SOUND_TAKES.cube, SOUND_TAKES.roll[0]!]);
    const { player: p, started } = player({
      fetch: async (path) => (broken.has(path) ? { ...ok(path), ok: false, status: 404 } : ok(path)),
    });
    await p.load();
    expect(p.state).toBe('ready');
    const texts = log.mock.calls.map((c) => c.slice(1, 3).map(String).join(' '));
    expect(texts).toContain(`[sound] could not decode ${SOUND_TAKES.cube[0]} Error: HTTP 404 for ${SOUND_TAKES.cube[0]}`);
    p.play('cube');
    p.play('roll');
    p.play('roll');
    expect(played(started)).toEqual([SOUND_TAKES.roll[1], SOUND_TAKES.roll[1]]);
    expect(texts.length).toBe(3);
    expect(log.mock.calls.at(-1)?.[1]).toBe('[sound] no decoded take for "cube"');
  });

  test('no take decoded, or no context, leaves the player silent for good', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { player: p, started } = player({ fetch: async () => Promise.reject(new Error('gone')) });
    await p.load();
    expect(p.state).toBe('failed');
    expect(error.mock.calls.map((c) => c[1])).toContain('[sound] no takes decoded; staying silent');
    p.play('shake');
    await p.load();
    expect(started).toEqual([]);

    const failing = new SoundPlayer({ createContext: () => { throw new Error('no device'); }, gestures });
    failing.play('shake');
    expect(failing.state).toBe('failed');
    expect(error.mock.calls.map((c) => c[1])).toContain('[sound] could not create an audio context');
    const none = new SoundPlayer({ createContext: () => null, gestures });
    none.play('shake');
    await none.load();
    expect(none.state).toBe('idle');
  });
});

describe('sound switches', () => {
  const waker = () => ({ unlock: vi.fn(), load: vi.fn(async () => {}) });

  test('restore keeps only categories; a muted category is silent, the master switch silences all', () => {
    const switches = new SoundSwitches(waker());
    switches.restore(true, () => {}, ['cube', 'bells', 3], () => {});
    const audible = (['shake', 'roll', 'diceInCup', 'checkers', 'cube'] as SoundCategory[]).filter((c) => switches.audible(c));
    expect(audible).toEqual(['shake', 'roll', 'diceInCup', 'checkers']);
    expect(switches.isOn('cube')).toBe(false);
    switches.restore(false, () => {}, [], () => {});
    expect(switches.audible('shake')).toBe(false);
    expect(switches.isOn('shake')).toBe(true);
  });

  test('changes are handed to the persistence callbacks whole; switching on wakes the player', () => {
    const player = waker();
    const switches = new SoundSwitches(player);
    const enabled: boolean[] = [];
    const muted: SoundCategory[][] = [];
    switches.restore(true, (on) => enabled.push(on), ['roll'], (list) => muted.push(list));
    switches.setOn('cube', false);
    switches.setOn('roll', true);
    expect(muted).toEqual([['roll', 'cube'], ['cube']]);
    expect(player.unlock).toHaveBeenCalledTimes(1);
    switches.toggle();
    switches.enabled = true;
    expect(enabled).toEqual([false, true]);
    expect(player.load).toHaveBeenCalledTimes(2);
  });

  test('a master switch that cannot be saved goes back, unless it was switched again meanwhile', async () => {
    const switches = new SoundSwitches(waker());
    const answers: { reject: (reason: unknown) => void }[] = [];
    switches.restore(true, () => new Promise((_resolve, reject) => answers.push({ reject })), [], () => {});
    switches.enabled = false;
    answers[0]!.reject('the settings file cannot be written');
    await Promise.resolve();
    await Promise.resolve();
    expect(switches.enabled).toBe(true);
    switches.enabled = false;
    switches.enabled = true;
    answers[1]!.reject('the settings file cannot be written');
    await new Promise((r) => setTimeout(r, 0));
    expect(switches.enabled).toBe(true);
  });

  test('without persistence wired a change still applies and says it will not last', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const switches = new SoundSwitches(waker());
    switches.setOn('shake', false);
    switches.enabled = false;
    expect([switches.isOn('shake'), switches.enabled]).toEqual([false, false]);
    expect(warn.mock.calls.map((c) => c[1])).toEqual([
      '[sound] a sound was muted with no persistence wired; the choice will not survive a restart',
      '[sound] sound was switched with no persistence wired; the setting will not survive a restart',
    ]);
  });
});
