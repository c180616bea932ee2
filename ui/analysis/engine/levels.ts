// Engine levels on one scale: the canonical depth puts the plies of engines that count them
// differently side by side, and the default levels are chosen on it.

import { EngineMethod, type EngineDescription, type EngineLevel } from './engines';

export function levelSupports(level: Pick<EngineLevel, 'methods'>, method: string): boolean {
  return level.methods === undefined || level.methods.includes(method);
}

export function canonicalDepthOf(description: EngineDescription, level: EngineLevel): number | null {
  if (level.plyDepth === null) return null;
  const { plyBase, plyCounting } = description.conventions;
  if (plyBase !== undefined) return level.plyDepth - plyBase;
  const counting = (plyCounting ?? '').toLowerCase();
  if (counting.includes('gnubg')) return level.plyDepth;
  if (counting.includes('xg') || counting.includes('vantor')) return level.plyDepth - 1;
  return null;
}

/** 2ply gives 2-ply; any other id has its first character upper-cased. */
export function formatLevelId(id: string): string {
  const plies = /^(\d+)ply$/.exec(id);
  if (plies) return `${plies[1]}-ply`;
  return id.charAt(0).toUpperCase() + id.slice(1);
}

export function labelOfLevel(level: EngineLevel): string {
  return level.displayName ?? formatLevelId(level.id);
}

export function nameOfLevel(engineName: string, level: EngineLevel): string {
  return level.displayName ?? `${engineName} ${formatLevelId(level.id)}`;
}

/** Of the levels with a canonical depth, the one nearest to 2, then the deeper, then the earlier. */
function nearestToTwo(description: EngineDescription, levels: readonly EngineLevel[]): EngineLevel | null {
  let best: { level: EngineLevel; depth: number } | null = null;
  for (const level of levels) {
    const depth = canonicalDepthOf(description, level);
    if (depth === null) continue;
    const distance = Math.abs(depth - 2);
    const bestDistance = best === null ? Infinity : Math.abs(best.depth - 2);
    if (best === null || distance < bestDistance || (distance === bestDistance && depth > best.depth)) {
      best = { level, depth };
    }
  }
  return best?.level ?? null;
}

export function defaultMoveLevel(description: EngineDescription): EngineLevel | null {
  const movers = description.levels.filter((level) => levelSupports(level, EngineMethod.EvaluateMoves));
  const candidates = movers.length > 0 ? movers : description.levels;
  return nearestToTwo(description, candidates) ?? candidates[0] ?? null;
}

export function defaultCubeLevel(description: EngineDescription): EngineLevel | null {
  const candidates = description.levels.filter((level) => levelSupports(level, EngineMethod.EvaluateCube));
  const measured = candidates.filter((level) => canonicalDepthOf(description, level) !== null);
  const evenAndPositive = measured.filter((level) => {
    const depth = canonicalDepthOf(description, level)!;
    return depth > 0 && depth % 2 === 0;
  });
  return nearestToTwo(description, evenAndPositive.length > 0 ? evenAndPositive : measured) ?? candidates[0] ?? null;
}
