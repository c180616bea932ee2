import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BotOption } from './bots';
import type { EngineInfo } from '../../host/commands';
import { type Grader, NO_GRADER_TEXT } from './graders';
import { GraderResolver, type GraderSources } from './graderResolver';

const ENGINES: EngineInfo[] = [{ id: 'g', name: 'Gamma' }];
const BOT: BotOption = { id: 'g:deep', name: 'Gamma deep', engineId: 'g', family: 'gnubg', levelId: 'deep', canonicalDepth: 4, plyDepth: 4, evaluationEngineId: null };

function grader(name: string): Grader {
  return { engineId: 'g', engineName: 'Gamma', family: 'gnubg', level: name, levelLabel: name, name, canonicalDepth: 2, plyDepth: 2, evaluationEngineId: null };
}

function sources(overrides: Partial<GraderSources> = {}): GraderSources {
  return {
    moveGrader: async () => grader('move'),
    cubeGrader: async () => grader('cube'),
    botGraders: async (bot, engineName) => ({ move: grader(`${engineName} ${bot.levelId}`), cube: null }),
    ...overrides,
  };
}

/** A move grader whose first answer waits for the test; the later ones come at once. */
function lateFirstMoveGrader() {
  let release: (move: Grader) => void = () => undefined;
  let calls = 0;
  const moveGrader = () => (++calls === 1 ? new Promise<Grader>((resolve) => (release = resolve)) : Promise.resolve(grader('newer')));
  return { moveGrader, release: (move: Grader) => release(move) };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('a late answer never overwrites a newer one', () => {
  it.each([
    ['default graders after default graders', (r: GraderResolver) => r.defaults(ENGINES)],
    ['a pair after a pair', (r: GraderResolver) => r.pair(ENGINES, null)],
    ['a bot pair after default graders', (r: GraderResolver) => r.pair(ENGINES, BOT)],
  ])('%s', async (_, newer) => {
    const late = lateFirstMoveGrader();
    const resolver = new GraderResolver(sources({ moveGrader: late.moveGrader }));
    const older = resolver.defaults(ENGINES);
    expect(await newer(resolver)).not.toBeNull();
    late.release(grader('older'));
    expect(await older).toBeNull();
  });

  it('an older failure arriving last is dropped too, unlogged', async () => {
    let fail: (error: Error) => void = () => undefined;
    let calls = 0;
    const resolver = new GraderResolver(
      sources({ moveGrader: () => (++calls === 1 ? new Promise<Grader>((_, reject) => (fail = reject)) : Promise.resolve(grader('newer'))) }),
    );
    const older = resolver.pair(ENGINES, null);
    expect(await resolver.pair(ENGINES, null)).toMatchObject({ ok: true, graders: { move: { name: 'newer' } } });
    fail(new Error('engine gone'));
    expect(await older).toBeNull();
    expect(console.error).not.toHaveBeenCalled();
  });
});

describe('what a resolution answers', () => {
  it('default graders: each part on its own, a failure as its text', async () => {
    const resolver = new GraderResolver(sources({ moveGrader: () => Promise.reject(new Error('no engine list')), cubeGrader: async () => null }));
    expect(await resolver.defaults(ENGINES)).toEqual({ move: { ok: false, error: 'no engine list' }, cube: { ok: true, grader: null } });
  });

  it.each([
    ['no engine grades checker play', null, sources({ moveGrader: async () => null }), NO_GRADER_TEXT],
    ['the bot cannot be resolved', BOT, sources({ botGraders: () => Promise.reject(new Error('Gamma has no level "deep"')) }), 'cannot grade with Gamma deep: Gamma has no level "deep"'],
  ])('a pair fails with its text when %s', async (_, bot, given, error) => {
    expect(await new GraderResolver(given).pair(ENGINES, bot)).toEqual({ ok: false, error });
  });

  it("a bot's pair names its engine as the list does", async () => {
    const answer = await new GraderResolver(sources()).pair(ENGINES, BOT);
    expect(answer).toEqual({ ok: true, graders: { move: grader('Gamma deep'), cube: null } });
  });
});
