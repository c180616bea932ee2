// Grading turns through the engines: one turn's plays and cube action, and a whole list of turns
// graded with as many turns in progress as the grading engines have processes.

import { type PositionRecord, type TurnRecord, TurnAction, mayDouble, positionToIds } from '../../game';
import { doublerPosition, isCubeAnswer, isOpeningTurn } from '../figures/cubeTurns';
import { uiLogger } from '../../host/logger';
import { cubeActionError } from '../figures/cube';
import { moveRowsOf } from '../figures/rankedPlays';
import type { MoveRow, TurnGrade } from '../figures/turnGrade';
import { type CubeAnalysis, requestCubeAnalysis, requestMoveAnalysis } from '../engine/engines';
import type { EngineInfo } from '../../host/commands';
import { defaultGraders, type Grader, type Graders } from '../engine/graders';

export type GradeProgress = (done: number, total: number, results: (TurnGrade | null)[]) => void;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const isDie = (die: number) => Number.isInteger(die) && die >= 1 && die <= 6;

interface CheckerPart {
  moveRows: MoveRow[];
  moveError: number | null;
  failure: string | null;
}

async function gradeCheckerPlay(grader: Grader, turn: TurnRecord): Promise<CheckerPart> {
  const none: CheckerPart = { moveRows: [], moveError: null, failure: null };
  if (turn.illegalEdit === true || !isDie(turn.die1) || !isDie(turn.die2) || turn.notation.trim() === '') return none;
  try {
    const { positionId, matchId } = positionToIds(turn.positionBefore);
    const analysis = await requestMoveAnalysis(grader.engineId, grader.level, positionId, matchId, turn.die1, turn.die2);
    const moveRows = moveRowsOf(turn.positionBefore.points, turn.player, analysis.Alternatives, turn.notation);
    const played = moveRows.find((row) => row.isPlayed);
    return { moveRows, moveError: played?.errorVsBest ?? null, failure: null };
  } catch (error) {
    uiLogger.error(`${grader.name} could not rank the plays for ${turn.notation}`, error);
    return { ...none, failure: `${grader.name} could not answer: ${messageOf(error)}` };
  }
}

/** The position before the turn as the cube sees it: dice to be rolled, no double offered. */
function beforeTheRoll(position: PositionRecord): PositionRecord {
  return { ...position, dice: { die1: 0, die2: 0, needsToRoll: true, movesCompleted: false, isDoubleOffered: false } };
}

interface CubePart {
  cube: CubeAnalysis | null;
  cubeError: number | null;
  failure: string | null;
}

/** The position whose cube decision the turn made, or null when it made none. */
function cubeDecisionPosition(turn: TurnRecord): PositionRecord | null {
  if (turn.illegalEdit === true || isOpeningTurn(turn)) return null;
  if (isCubeAnswer(turn)) return doublerPosition(turn);
  if (turn.action === TurnAction.Double || mayDouble(turn.positionBefore, turn.player)) return turn.positionBefore;
  return null;
}

async function gradeCube(grader: Grader | null, turn: TurnRecord): Promise<CubePart> {
  const none: CubePart = { cube: null, cubeError: null, failure: null };
  const position = grader === null ? null : cubeDecisionPosition(turn);
  if (grader === null || position === null) return none;
  try {
    const { positionId, matchId } = positionToIds(beforeTheRoll(position));
    const cube = await requestCubeAnalysis(grader.engineId, grader.level, positionId, matchId);
    return { cube, cubeError: cubeActionError(cube, turn.action), failure: null };
  } catch (error) {
    uiLogger.error(`${grader.name} could not evaluate the cube decision`, error);
    return { ...none, failure: `${grader.name} could not answer: ${messageOf(error)}` };
  }
}

export async function gradeTurn(move: Grader, cube: Grader | null, turn: TurnRecord): Promise<TurnGrade> {
  const [checker, cubePart] = await Promise.all([gradeCheckerPlay(move, turn), gradeCube(cube, turn)]);
  return {
    moveRows: checker.moveRows,
    moveError: checker.moveError,
    moveEngine: move.name,
    moveEngineId: move.evaluationEngineId,
    cube: cubePart.cube,
    cubeError: cubePart.cubeError,
    cubeEngine: cube?.name ?? '',
    cubeEngineId: cube?.evaluationEngineId ?? null,
    cubeAction: turn.action,
    failure: checker.failure ?? cubePart.failure,
  };
}

/** The processes kept for an engine: its `instances`, at least 1; 1 when it is not listed. */
function processCount(engines: readonly EngineInfo[] | undefined, engineId: string | undefined): number {
  const instances = engines?.find((engine) => engine.id === engineId)?.instances;
  return typeof instances === 'number' && Number.isInteger(instances) && instances > 1 ? instances : 1;
}

export async function gradeMatch(
  turns: readonly TurnRecord[],
  engines?: readonly EngineInfo[],
  onProgress?: GradeProgress,
  graders?: Graders,
): Promise<(TurnGrade | null)[]> {
  const { move, cube } = graders ?? (await defaultGraders(engines));
  const workers = Math.min(
    turns.length,
    Math.max(processCount(engines, move.engineId), processCount(engines, cube?.engineId)),
  );
  const results: (TurnGrade | null)[] = new Array<TurnGrade | null>(turns.length).fill(null);
  let next = 0;
  let done = 0;
  const work = async () => {
    while (next < turns.length) {
      const index = next++;
      try {
        results[index] = await gradeTurn(move, cube, turns[index]!);
      } catch (error) {
        uiLogger.error(`turn ${index + 1} could not be evaluated`, error);
        results[index] = null;
      }
      done++;
      onProgress?.(done, turns.length, results.slice());
    }
  };
  await Promise.all(Array.from({ length: workers }, work));
  return results;
}
