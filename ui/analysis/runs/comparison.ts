// Several engine levels on one position: the bots that can be compared, one run of the chosen
// levels, the reference answer among the results, and the comparison tables (candidate plays
// across bots for a roll; each bot's cube figures while a double waits for its answer; each
// bot's evaluation and their spread otherwise without dice).

import {
  type Arrow,
  type BoardSlots,
  type PositionRecord,
  type Side,
  type TurnRecord,
  TurnAction,
  arrowsForTurn,
  positionToIds,
  setDoubleOffered,
} from '../../game';
import { uiLogger } from '../../host/logger';
import {
  type CubeAnalysis,
  type MoveAlternative,
  type MoveAnalysis,
  type PositionEvaluation,
  EngineMethod,
  cachedDescription,
  requestCubeAnalysis,
  requestMoveAnalysis,
  requestPositionEvaluation,
} from '../engine/engines';
import type { EngineInfo } from '../../host/commands';
import { engineList } from '../engine/graders';
import { notationResultKey, shownNotation } from '../figures/rankedPlays';
import { canonicalDepthOf, defaultMoveLevel, labelOfLevel, levelSupports, nameOfLevel } from '../engine/levels';
import { atLeast } from '../figures/ratings';
import { type CubeVerdict, cubeVerdict } from '../figures/cube';

/** One engine level to run. */
export interface AnalysisTarget {
  engineId: string;
  engineName: string;
  levelId: string;
}

export interface ComparisonLevel {
  levelId: string;
  label: string;
  name: string;
  kind: string;
  canonicalDepth: number | null;
  methods?: readonly string[];
}

/** One engine as the comparison lists it. */
export interface ComparisonBot {
  engineId: string;
  engineName: string;
  family: string;
  levels: ComparisonLevel[];
  defaultLevelId: string;
}

/**
 * One target's answer: `moves` for a position with dice, `cube` for a double waiting for its
 * answer, else `position`; or `error`.
 */
export interface ComparisonResult {
  engineId: string;
  engineName: string;
  family: string;
  levelId: string;
  levelLabel: string;
  canonicalDepth: number | null;
  plyConvention: string;
  moves?: MoveAnalysis;
  cube?: CubeAnalysis;
  position?: PositionEvaluation;
  error?: string;
}

/** The key of a selected level: engine id, two colons, level id. */
export function selectionKey(engineId: string, levelId: string): string {
  return `${engineId}::${levelId}`;
}

/** The key of a running target: engine id, one colon, level id. */
export function targetKey(target: { engineId: string; levelId: string }): string {
  return `${target.engineId}:${target.levelId}`;
}

export function hasDice(position: PositionRecord | null): boolean {
  return position !== null && position.dice.die1 > 0 && position.dice.die2 > 0;
}

/** A double offered and not answered yet (a take or drop turn): what is decided is the cube. */
export function wantsCube(position: PositionRecord | null): boolean {
  return position !== null && !hasDice(position) && position.dice.isDoubleOffered === true;
}

/**
 * The position a turn's decision is weighed on: the one before it; before a double, the
 * doubler's with the double offered, so that what is weighed there is the cube (no double,
 * double and take, double and drop), as at the answer to it.
 */
export function decidedPosition(turn: TurnRecord): PositionRecord {
  return turn.action === TurnAction.Double ? setDoubleOffered(turn.positionBefore, true) : turn.positionBefore;
}

/** The method a level must support to be asked about the position. */
export function neededMethodFor(position: PositionRecord | null): EngineMethod {
  if (hasDice(position)) return EngineMethod.EvaluateMoves;
  return wantsCube(position) ? EngineMethod.EvaluateCube : EngineMethod.EvaluatePosition;
}

export async function listComparisonBots(engines?: readonly EngineInfo[]): Promise<ComparisonBot[]> {
  const list = await engineList(engines);
  const bots = await Promise.all(
    list.map(async (engine): Promise<ComparisonBot | null> => {
      try {
        const description = await cachedDescription(engine.id);
        const fallback = defaultMoveLevel(description) ?? description.levels[0];
        return {
          engineId: engine.id,
          engineName: engine.name,
          family: description.engine.family,
          levels: description.levels.map((level) => ({
            levelId: level.id,
            label: labelOfLevel(level),
            name: nameOfLevel(engine.name, level),
            kind: level.kind,
            canonicalDepth: canonicalDepthOf(description, level),
            ...(level.methods === undefined ? {} : { methods: level.methods }),
          })),
          defaultLevelId: fallback?.id ?? '',
        };
      } catch (error) {
        uiLogger.error(`engine "${engine.name}" could not be listed for comparison`, error);
        return null;
      }
    }),
  );
  return bots.filter((bot): bot is ComparisonBot => bot !== null);
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function compareOne(position: PositionRecord, ids: { positionId: string; matchId: string }, target: AnalysisTarget): Promise<ComparisonResult> {
  try {
    const description = await cachedDescription(target.engineId);
    const level = description.levels.find((candidate) => candidate.id === target.levelId);
    if (level === undefined) throw new Error(`engine ${target.engineId} has no level ${target.levelId}`);
    const result: ComparisonResult = {
      engineId: target.engineId,
      engineName: target.engineName,
      family: description.engine.family,
      levelId: level.id,
      levelLabel: labelOfLevel(level),
      canonicalDepth: canonicalDepthOf(description, level),
      plyConvention: description.conventions.plyCounting ?? '',
    };
    const { die1, die2 } = position.dice;
    if (hasDice(position)) {
      if (!levelSupports(level, EngineMethod.EvaluateMoves)) throw new Error(`${level.id} can't evaluate moves`);
      result.moves = await requestMoveAnalysis(target.engineId, level.id, ids.positionId, ids.matchId, die1, die2);
    } else if (wantsCube(position)) {
      if (!levelSupports(level, EngineMethod.EvaluateCube)) throw new Error(`${level.id} can't evaluate the cube`);
      result.cube = await requestCubeAnalysis(target.engineId, level.id, ids.positionId, ids.matchId);
    } else {
      if (!levelSupports(level, EngineMethod.EvaluatePosition)) throw new Error(`${level.id} can't evaluate a position`);
      result.position = await requestPositionEvaluation(target.engineId, level.id, ids.positionId, ids.matchId);
    }
    return result;
  } catch (error) {
    uiLogger.error(`${target.engineId} could not evaluate this position`, error);
    return {
      engineId: target.engineId,
      engineName: target.engineName,
      family: '',
      levelId: target.levelId,
      levelLabel: '',
      canonicalDepth: null,
      plyConvention: '',
      error: messageOf(error),
    };
  }
}

/**
 * One result per target, in target order; all targets asked at once; never fails as a whole.
 * With a double offered the engines are asked about the doubler's position before it, the
 * position the double and its answer are decided on.
 */
export function compareOnPosition(position: PositionRecord, targets: readonly AnalysisTarget[]): Promise<ComparisonResult[]> {
  const ids = positionToIds(setDoubleOffered(position, false));
  return Promise.all(targets.map((target) => compareOne(position, ids, target)));
}

/** Of the answers without error: the preferred family's when any, then the deepest, the earlier on a tie. */
export function referenceResult(analyses: readonly ComparisonResult[] | null): ComparisonResult | null {
  const answered = (analyses ?? []).filter((result) => result.error === undefined);
  const preferred = answered.filter((result) => result.family === 'vodediro');
  let best: ComparisonResult | null = null;
  for (const result of preferred.length > 0 ? preferred : answered) {
    if (best === null || (result.canonicalDepth ?? -1) > (best.canonicalDepth ?? -1)) best = result;
  }
  return best;
}

/** Side on roll, dice and every slot's count and owner: what the shown results belong to. */
export function positionKey(position: PositionRecord | null): string {
  if (position === null) return '∅';
  const slots = position.points.map((slot) => `${slot.count}${slot.owner ?? ''}`).join(',');
  return `${position.turn}:${position.dice.die1}-${position.dice.die2}:${slots}`;
}

/** The error of the first alternative that reaches the board the played notation reaches. */
export function playedMoveError(
  alternatives: readonly MoveAlternative[],
  points: BoardSlots,
  side: Side,
  playedNotation: string,
): number | null {
  const played = notationResultKey(points, side, playedNotation);
  if (played === null) return null;
  const found = alternatives.find((alternative) => notationResultKey(points, side, alternative.MoveNotation) === played);
  return found?.ErrorVsBest ?? null;
}

/** A selected move row shown on the board: the board after it, its arrows and the mover. */
export interface RowPreview {
  position: PositionRecord;
  arrows: Arrow[];
  side: Side;
}

/** The arrows the board draws: the previewed row's, else the shown turn's once played. */
export function previewArrows(
  enabled: boolean,
  preview: RowPreview | null,
  showAfter: boolean,
  turn: TurnRecord | null,
): { arrows: Arrow[]; side: Side } | null {
  if (!enabled) return null;
  if (preview !== null) return { arrows: preview.arrows, side: preview.side };
  if (showAfter && turn !== null) {
    const { arrows, failure } = arrowsForTurn(turn);
    if (failure !== null) uiLogger.error('could not draw the arrows for', turn.notation, failure);
    return { arrows, side: turn.player };
  }
  return null;
}

// ---- the comparison tables ----

export interface ComparisonCell {
  rank: number | null;
  equity: number | null;
  errorVsBest: number | null;
}

/** One candidate play across the bots that ranked plays. */
export interface ComparisonRow {
  key: string;
  move: string;
  isPlayed: boolean;
  /** One per move result, in result order; null where the bot did not list the play. */
  cells: (ComparisonCell | null)[];
  meanRank: number;
  bestEquity: number;
  contested: boolean;
}

export interface MoveComparison {
  /** The results with at least one alternative: the table's columns. */
  columns: ComparisonResult[];
  rows: ComparisonRow[];
  shown: ComparisonRow[];
  hidden: number;
  agree: boolean;
  /** The one best play when the bots agree. */
  bestMove: string | null;
  distinctBest: number;
}

function comparisonKey(points: BoardSlots, side: Side, notation: string): string {
  return notationResultKey(points, side, notation) ?? notation;
}

const rankOf = (alternative: { Rank: number | null }) => alternative.Rank ?? Infinity;

/** Ascending, with equal values (both infinite included) as a tie rather than NaN. */
function ascending(a: number, b: number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

const TOP_CANDIDATES = 5;

export function compareMoves(
  analyses: readonly ComparisonResult[],
  points: BoardSlots,
  side: Side,
  playedNotation: string | null = null,
  showAll = false,
): MoveComparison {
  const columns = analyses.filter((result) => (result.moves?.Alternatives.length ?? 0) > 0);
  const bestByKey = columns.map((result) => {
    const best = new Map<string, MoveAlternative>();
    for (const alternative of result.moves!.Alternatives) {
      const key = comparisonKey(points, side, alternative.MoveNotation);
      const held = best.get(key);
      if (held === undefined || rankOf(alternative) < rankOf(held)) best.set(key, alternative);
    }
    return best;
  });
  const moveOf = new Map<string, string>();
  for (const result of columns) {
    for (const alternative of result.moves!.Alternatives) {
      const key = comparisonKey(points, side, alternative.MoveNotation);
      if (!moveOf.has(key)) moveOf.set(key, shownNotation(points, side, alternative.MoveNotation));
    }
  }
  const playedKey = playedNotation === null || playedNotation.trim() === '' ? null : comparisonKey(points, side, playedNotation);
  const rows: ComparisonRow[] = [...moveOf].map(([key, move]) => {
    const cells = bestByKey.map((best): ComparisonCell | null => {
      const alternative = best.get(key);
      return alternative === undefined
        ? null
        : { rank: alternative.Rank, equity: alternative.Equity, errorVsBest: alternative.ErrorVsBest };
    });
    const ranks = cells.flatMap((cell) => (cell?.rank === null || cell === null ? [] : [cell.rank]));
    const equities = cells.flatMap((cell) => (cell?.equity === null || cell === null ? [] : [cell.equity]));
    const firsts = cells.filter((cell) => cell?.rank === 1).length;
    return {
      key,
      move,
      isPlayed: key === playedKey,
      cells,
      meanRank: ranks.length === 0 ? Infinity : ranks.reduce((sum, rank) => sum + rank, 0) / ranks.length,
      bestEquity: equities.length === 0 ? -Infinity : Math.max(...equities),
      contested: firsts > 0 && firsts < columns.length,
    };
  });
  rows.sort((a, b) => ascending(a.meanRank, b.meanRank) || ascending(b.bestEquity, a.bestEquity));
  const shown = showAll
    ? rows
    : rows.filter((row) => row.isPlayed || row.cells.some((cell) => cell !== null && cell.rank !== null && cell.rank <= TOP_CANDIDATES));
  const bestKeys = new Set<string>();
  columns.forEach((_, column) => {
    const first = rows.find((row) => row.cells[column]?.rank === 1);
    if (first !== undefined) bestKeys.add(first.key);
  });
  const [onlyBest] = bestKeys;
  return {
    columns,
    rows,
    shown,
    hidden: rows.length - shown.length,
    agree: bestKeys.size <= 1,
    bestMove: bestKeys.size === 1 ? rows.find((row) => row.key === onlyBest)!.move : null,
    distinctBest: bestKeys.size,
  };
}

export interface PositionComparison {
  columns: ComparisonResult[];
  spread: number;
  diverge: boolean;
  highest: number | null;
  lowest: number | null;
}

// Bots whose equities lie this far apart disagree as much as a "?" error.
const DIVERGENCE = 0.04;

/** Each bot's evaluation and the spread of their equities. */
export function comparePositions(analyses: readonly ComparisonResult[]): PositionComparison {
  const columns = analyses.filter((result) => result.error === undefined && result.position !== undefined);
  const equities = columns.flatMap((result) => (result.position!.Equity === null ? [] : [result.position!.Equity]));
  const highest = equities.length === 0 ? null : Math.max(...equities);
  const lowest = equities.length === 0 ? null : Math.min(...equities);
  const spread = highest === null || lowest === null ? 0 : highest - lowest;
  return { columns, spread, diverge: atLeast(spread, DIVERGENCE), highest, lowest };
}

export interface CubeComparison {
  columns: { result: ComparisonResult; verdict: CubeVerdict | null }[];
  /** Every bot that gave all three equities names the same right action. */
  agree: boolean;
  actions: string[];
}

/** Each bot's no double, double/take and double/drop equities, and whether their actions agree. */
export function compareCubes(analyses: readonly ComparisonResult[]): CubeComparison {
  const columns = analyses.filter((result) => result.error === undefined && result.cube !== undefined).map((result) => ({ result, verdict: cubeVerdict(result.cube!) }));
  const actions = [...new Set(columns.flatMap((column) => (column.verdict === null ? [] : [column.verdict.rightAction])))];
  return { columns, agree: actions.length <= 1, actions };
}

/** The tool tip of a level's depth: "canonical 2-ply", empty without a canonical depth. */
export function canonicalTip(depth: number | null): string {
  return depth === null ? '' : `canonical ${depth}-ply`;
}
