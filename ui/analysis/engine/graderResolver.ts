// Which engines grade a screen's turns. The engine list changes while a resolution waits for the
// engines' descriptions, so each screen keeps one resolver: every resolution supersedes the ones
// before it, and an older one answering late is dropped instead of overwriting the newer graders.

import { failureText } from '../../host/format';
import { uiLogger } from '../../host/logger';
import type { BotOption } from './bots';
import type { EngineInfo } from '../../host/commands';
import { type Grader, type Graders, defaultMoveGrader, findCubeGrader, gradersForBot, gradersOf } from './graders';

/** Where graders come from; the engines' own by default, replaced in tests. */
export interface GraderSources {
  moveGrader: (engines: readonly EngineInfo[]) => Promise<Grader | null>;
  cubeGrader: (engines: readonly EngineInfo[]) => Promise<Grader | null>;
  botGraders: (bot: BotOption, engineName: string) => Promise<Graders>;
}

export const engineGraderSources: GraderSources = {
  moveGrader: defaultMoveGrader,
  cubeGrader: findCubeGrader,
  botGraders: (bot, engineName) => gradersForBot(bot.engineId, engineName, bot.levelId),
};

/** One grader as resolved: the grader (null when no engine offers one), or the failure's text. */
export type GraderPart = { ok: true; grader: Grader | null } | { ok: false; error: string };

/** The checker-play and cube graders, each resolved on its own: one may fail and the other not. */
export interface GraderParts {
  move: GraderPart;
  cube: GraderPart;
}

/** A grading pair as resolved, or the failure's text. */
export type GraderPair = { ok: true; graders: Graders } | { ok: false; error: string };

export class GraderResolver {
  #asked = 0;

  constructor(private readonly sources: GraderSources = engineGraderSources) {}

  /** The default graders, each on its own (a failure is logged); null when a newer resolution began meanwhile. */
  async defaults(engines: readonly EngineInfo[]): Promise<GraderParts | null> {
    const asked = ++this.#asked;
    const [move, cube] = await Promise.all([
      partOf(this.sources.moveGrader(engines), 'no engine could be resolved to grade checker play'),
      partOf(this.sources.cubeGrader(engines), 'no engine could be resolved to grade cube decisions'),
    ]);
    return asked === this.#asked ? { move, cube } : null;
  }

  /**
   * The chosen bot's graders, or without one the default pair; a failure is logged and named by
   * the bot. Null when a newer resolution began meanwhile.
   */
  async pair(engines: readonly EngineInfo[], bot: BotOption | null): Promise<GraderPair | null> {
    const asked = ++this.#asked;
    let answer: GraderPair;
    try {
      answer = { ok: true, graders: bot === null ? await this.#defaultPair(engines) : await this.sources.botGraders(bot, engineNameOf(engines, bot)) };
    } catch (error) {
      if (asked !== this.#asked) return null;
      uiLogger.error('resolving the grading bot failed', error);
      answer = { ok: false, error: bot === null ? failureText(error) : `cannot grade with ${bot.name}: ${failureText(error)}` };
    }
    return asked === this.#asked ? answer : null;
  }

  async #defaultPair(engines: readonly EngineInfo[]): Promise<Graders> {
    const [move, cube] = await Promise.all([this.sources.moveGrader(engines), this.sources.cubeGrader(engines)]);
    return gradersOf(move, cube);
  }
}

async function partOf(resolving: Promise<Grader | null>, failureLog: string): Promise<GraderPart> {
  try {
    return { ok: true, grader: await resolving };
  } catch (error) {
    uiLogger.error(failureLog, error);
    return { ok: false, error: failureText(error) };
  }
}

/** The bot's engine as the list names it, else its id. */
function engineNameOf(engines: readonly EngineInfo[], bot: BotOption): string {
  return engines.find((engine) => engine.id === bot.engineId)?.name ?? bot.engineId;
}
