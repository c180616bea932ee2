// Engines as bots: every level that can play and the default one (a bot's move is botMove.ts').

import { uiLogger } from '../../host/logger';
import {
  EngineMethod,
  type EngineLevel,
  describeEngine,
  noteEngineList,
  rememberDescription,
} from './engines';
import type { EngineInfo } from '../../host/commands';
import { evaluationEngineIdFor } from './evaluationEngines';
import { canonicalDepthOf, levelSupports, nameOfLevel } from './levels';

export interface BotOption {
  /** Engine id, a colon, level id. */
  id: string;
  name: string;
  engineId: string;
  family: string;
  levelId: string;
  canonicalDepth: number | null;
  plyDepth: number | null;
  evaluationEngineId: number | null;
}

export interface BotFailure {
  engineId: string;
  engineName: string;
  reason: string;
}

/**
 * A bot as a player reads who they play: the level's full name, with the engine's name before
 * a display name that lacks it ("GNU Backgammon 2-ply", not "2-ply"), so that the same level of
 * two engines is not one name.
 */
export function botName(engineName: string, level: EngineLevel): string {
  return withEngineName(engineName, nameOfLevel(engineName, level));
}

/** A level's name with its engine's name before it where the name lacks it. */
export function withEngineName(engineName: string, name: string): string {
  return name.toLowerCase().includes(engineName.toLowerCase()) ? name : `${engineName} ${name}`;
}

export function describeFailureText(engineName: string): string {
  return `engine "${engineName}" could not be asked what it can do`;
}

export async function listBotOptions(
  engines: readonly EngineInfo[],
): Promise<{ options: BotOption[]; failures: BotFailure[] }> {
  noteEngineList(engines);
  const answers = await Promise.allSettled(engines.map((engine) => describeEngine(engine.id)));
  const options: BotOption[] = [];
  const failures: BotFailure[] = [];
  engines.forEach((engine, index) => {
    const answer = answers[index]!;
    if (answer.status === 'rejected') {
      uiLogger.error(describeFailureText(engine.name), answer.reason);
      const reason = answer.reason instanceof Error ? answer.reason.message : String(answer.reason);
      failures.push({ engineId: engine.id, engineName: engine.name, reason });
      return;
    }
    const description = answer.value;
    rememberDescription(engine.id, description);
    for (const level of description.levels) {
      if (!levelSupports(level, EngineMethod.EvaluateMoves)) continue;
      options.push({
        id: `${engine.id}:${level.id}`,
        name: botName(engine.name, level),
        engineId: engine.id,
        family: description.engine.family,
        levelId: level.id,
        canonicalDepth: canonicalDepthOf(description, level),
        plyDepth: level.plyDepth,
        evaluationEngineId: evaluationEngineIdFor(description, level),
      });
    }
  });
  return { options, failures };
}

const PREFERRED_FAMILY = 'vodediro';

export function pickDefaultBot(options: readonly BotOption[]): BotOption | null {
  const keys = (option: BotOption): number[] => [
    option.canonicalDepth === null ? 99 : Math.abs(option.canonicalDepth - 2),
    option.family === PREFERRED_FAMILY ? 0 : 1,
    -(option.canonicalDepth ?? -1),
    option.plyDepth ?? 99,
  ];
  const ranked = options.map((option, index) => ({ option, index, keys: keys(option) }));
  ranked.sort((a, b) => {
    for (let k = 0; k < a.keys.length; k++) {
      const order = a.keys[k]! - b.keys[k]!;
      if (order !== 0) return order;
    }
    return a.index - b.index;
  });
  return ranked[0]?.option ?? null;
}
