// The fixed table of evaluation-engine ids under which evaluations are stored; the same ids as
// the store's evaluation-engine lookup rows.

import type { EngineDescription, EngineLevel } from './engines';

/** Engine families by the names engines report, with the store's family ids. */
export const EngineFamilyId: Readonly<Record<string, number>> = { gnubg: 1, xg: 2, vodediro: 3 };

export const AnalysisKindId: Readonly<Record<string, number>> = { ply: 1, roller: 2, roller_plus: 3, rollout: 4 };

export interface EvaluationEngineRow {
  id: number;
  family: string;
  kind: string;
  plyDepth: number | null;
  displayName: string;
}

export const EvaluationEngineId: readonly EvaluationEngineRow[] = [
  { id: 1, family: 'gnubg', kind: 'ply', plyDepth: 2, displayName: 'GNU Backgammon (2-ply)' },
  { id: 2, family: 'gnubg', kind: 'ply', plyDepth: 3, displayName: 'GNU Backgammon (3-ply)' },
  { id: 3, family: 'gnubg', kind: 'ply', plyDepth: 4, displayName: 'GNU Backgammon (4-ply)' },
  { id: 4, family: 'xg', kind: 'ply', plyDepth: 2, displayName: 'XG (2-ply)' },
  { id: 5, family: 'xg', kind: 'ply', plyDepth: 3, displayName: 'XG (3-ply)' },
  { id: 6, family: 'xg', kind: 'ply', plyDepth: 4, displayName: 'XG (4-ply)' },
  { id: 7, family: 'xg', kind: 'roller', plyDepth: null, displayName: 'XG Roller' },
  { id: 8, family: 'xg', kind: 'roller_plus', plyDepth: null, displayName: 'XG Roller+' },
  { id: 30, family: 'vodediro', kind: 'ply', plyDepth: 2, displayName: 'Open Vantor (2-ply)' },
  { id: 31, family: 'vodediro', kind: 'ply', plyDepth: 3, displayName: 'Open Vantor (3-ply)' },
  { id: 32, family: 'vodediro', kind: 'roller', plyDepth: null, displayName: 'Open Vantor 2T' },
  { id: 33, family: 'vodediro', kind: 'roller_plus', plyDepth: null, displayName: 'Open Vantor 3T' },
  // GNU Backgammon's shallower levels, which it offers to grade with: a grading at any offered
  // level is stored under a row of its own.
  { id: 34, family: 'gnubg', kind: 'ply', plyDepth: 0, displayName: 'GNU Backgammon (0-ply)' },
  { id: 35, family: 'gnubg', kind: 'ply', plyDepth: 1, displayName: 'GNU Backgammon (1-ply)' },
];

export function evaluationEngineIdFor(description: EngineDescription, level: EngineLevel): number | null {
  const family = description.engine.family;
  if (!Object.hasOwn(EngineFamilyId, family) || !Object.hasOwn(AnalysisKindId, level.kind)) return null;
  // Ply rows are told apart by the level's own depth, not the canonical one.
  const row = EvaluationEngineId.find(
    (candidate) =>
      candidate.family === family &&
      candidate.kind === level.kind &&
      (level.kind !== 'ply' || candidate.plyDepth === level.plyDepth),
  );
  return row?.id ?? null;
}

export function evaluationEngineRow(id: number | null): EvaluationEngineRow | null {
  return id === null ? null : (EvaluationEngineId.find((row) => row.id === id) ?? null);
}

export function evaluationEngineName(id: number | null): string {
  return evaluationEngineRow(id)?.displayName ?? '';
}

export function evaluationEnginePlies(id: number | null): number {
  return evaluationEngineRow(id)?.plyDepth ?? 0;
}
