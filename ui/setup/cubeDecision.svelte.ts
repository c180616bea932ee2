// The cube decision of a set-up position before the roll: once an engine level has evaluated the
// position, the same engine is asked what the side on roll should do with the cube. An answer
// that arrives for a position or a level no longer shown is dropped.

import { type PositionRecord, positionToIds } from '../game';
import { failureText, uiLogger } from '../host';
import { type CubeAnalysis, EngineMethod, cachedDescription, requestCubeAnalysis } from '../analysis/engine/engines';
import { defaultCubeLevel, labelOfLevel, levelSupports } from '../analysis/engine/levels';
import type { ComparisonResult } from '../analysis/runs/comparison';

export interface CubeAnswer {
  cube: CubeAnalysis;
  /** The engine and level that answered, as the cube panel's title names them. */
  engine: string;
}

export type CubeAsker = (reference: ComparisonResult, position: PositionRecord) => Promise<CubeAnswer>;

/** The level that evaluated the position when it evaluates cubes too, else the engine's cube level. */
export const askCube: CubeAsker = async (reference, position) => {
  const description = await cachedDescription(reference.engineId);
  const evaluated = description.levels.find((level) => level.id === reference.levelId);
  const level = evaluated !== undefined && levelSupports(evaluated, EngineMethod.EvaluateCube) ? evaluated : defaultCubeLevel(description);
  if (level === null) throw new Error(`${reference.engineName} can't evaluate a cube decision`);
  const { positionId, matchId } = positionToIds(position);
  const cube = await requestCubeAnalysis(reference.engineId, level.id, positionId, matchId);
  return { cube, engine: `${reference.engineName} ${labelOfLevel(level)}` };
};

export class CubeDecision {
  answer = $state.raw<CubeAnswer | null>(null);
  error = $state<string | null>(null);
  pending = $state(false);
  #asked = '';

  constructor(private readonly ask: CubeAsker = askCube) {}

  /** Asks once for each reference level and position; without a reference nothing is shown. */
  follow(reference: ComparisonResult | null, position: PositionRecord | null): void {
    const key = reference === null || position === null ? '' : `${reference.engineId}:${reference.levelId}|${JSON.stringify(positionToIds(position))}`;
    if (key === this.#asked) return;
    this.#asked = key;
    this.answer = null;
    this.error = null;
    this.pending = key !== '';
    if (reference === null || position === null) return;
    const current = () => this.#asked === key;
    this.ask(reference, position)
      .then((answer) => {
        if (current()) this.answer = answer;
      })
      .catch((error: unknown) => {
        if (!current()) return;
        this.error = `The cube decision could not be evaluated: ${failureText(error)}`;
        uiLogger.error('evaluating the cube decision failed', error);
      })
      .finally(() => {
        if (current()) this.pending = false;
      });
  }
}
