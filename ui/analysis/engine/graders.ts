// The engine levels that grade checker plays and cube decisions.

import { failureText } from '../../host/format';
import { uiLogger } from '../../host/logger';
import { describeFailureText } from './bots';
import { type EngineDescription, type EngineLevel, cachedDescription, listEngines, noteEngineList } from './engines';
import type { EngineInfo } from '../../host/commands';
import { evaluationEngineIdFor } from './evaluationEngines';
import { canonicalDepthOf, defaultCubeLevel, defaultMoveLevel, labelOfLevel, nameOfLevel } from './levels';

export interface Grader {
  engineId: string;
  engineName: string;
  family: string;
  /** Level id. */
  level: string;
  levelLabel: string;
  name: string;
  canonicalDepth: number | null;
  evaluationEngineId: number | null;
}

export interface Graders {
  move: Grader;
  cube: Grader | null;
}

export const NO_GRADER_TEXT = 'no engine available to evaluate with';

function graderOf(engineId: string, engineName: string, description: EngineDescription, level: EngineLevel): Grader {
  return {
    engineId,
    engineName,
    family: description.engine.family,
    level: level.id,
    levelLabel: labelOfLevel(level),
    name: nameOfLevel(engineName, level),
    canonicalDepth: canonicalDepthOf(description, level),
    evaluationEngineId: evaluationEngineIdFor(description, level),
  };
}

export async function graderForLevel(engineId: string, engineName: string, levelId: string): Promise<Grader> {
  const description = await cachedDescription(engineId);
  const level = description.levels.find((candidate) => candidate.id === levelId);
  if (level === undefined) throw new Error(`${engineName} has no level "${levelId}"`);
  return graderOf(engineId, engineName, description, level);
}

/** The engine list given, noted for the description cache, or the core's list. */
export async function engineList(engines: readonly EngineInfo[] | undefined): Promise<readonly EngineInfo[]> {
  if (engines === undefined) return listEngines();
  noteEngineList(engines);
  return engines;
}

const PREFERRED_FAMILY = 'vodediro';

/**
 * The first engine of the preferred family, else the deepest (the earlier on a tie), with why
 * each engine that could not be described was passed over.
 */
async function pickGrader(
  engines: readonly EngineInfo[],
  levelOf: (description: EngineDescription) => EngineLevel | null,
): Promise<{ grader: Grader | null; passedOver: string[] }> {
  let best: Grader | null = null;
  const passedOver: string[] = [];
  for (const engine of engines) {
    let description: EngineDescription;
    try {
      description = await cachedDescription(engine.id);
    } catch (error) {
      uiLogger.error(`${describeFailureText(engine.name)}; skipping it`, error);
      passedOver.push(`${describeFailureText(engine.name)} (${failureText(error)})`);
      continue;
    }
    const level = levelOf(description);
    if (level === null) continue;
    const grader = graderOf(engine.id, engine.name, description, level);
    if (grader.family === PREFERRED_FAMILY) return { grader, passedOver };
    if (best === null || (grader.canonicalDepth ?? -1) > (best.canonicalDepth ?? -1)) best = grader;
  }
  return { grader: best, passedOver };
}

/** None without an engine to grade with; an error saying why, when engines were there but could not be asked. */
export async function defaultMoveGrader(engines?: readonly EngineInfo[]): Promise<Grader | null> {
  const { grader, passedOver } = await pickGrader(await engineList(engines), defaultMoveLevel);
  if (grader === null && passedOver.length > 0) throw new Error(`${NO_GRADER_TEXT}: ${passedOver.join('; ')}`);
  return grader;
}

export async function findCubeGrader(engines?: readonly EngineInfo[]): Promise<Grader | null> {
  return (await pickGrader(await engineList(engines), defaultCubeLevel)).grader;
}

export async function gradersForBot(engineId: string, engineName: string, levelId: string): Promise<Graders> {
  const [move, description] = await Promise.all([
    graderForLevel(engineId, engineName, levelId),
    cachedDescription(engineId),
  ]);
  const cubeLevel = defaultCubeLevel(description);
  return { move, cube: cubeLevel === null ? null : graderOf(engineId, engineName, description, cubeLevel) };
}

export async function defaultGraders(engines?: readonly EngineInfo[]): Promise<Graders> {
  const list = await engineList(engines);
  const [move, cube] = await Promise.all([defaultMoveGrader(list), findCubeGrader(list)]);
  return gradersOf(move, cube);
}

/** The pair a grading run needs: it cannot go without a checker-play grader. */
export function gradersOf(move: Grader | null, cube: Grader | null): Graders {
  if (move === null) throw new Error(NO_GRADER_TEXT);
  return { move, cube };
}
