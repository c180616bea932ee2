// Gradings the player had not saved when the program ended: kept in the store beside their
// match, apart from its stored grading, so that the next start offers them again. The grades
// are read back as untrusted data: each one checked field by field, a bad one refused whole.

import { libraryCommands, runCommand } from '../host/commands';
import { type Reader, aFlag, aNumber, aText, listOf, nullOr, oneOf, recordOf } from '../host/commands/reply';
import { TurnAction } from '../game/turns';
import type { TurnGrade } from '../analysis/figures/turnGrade';
import type { TurnGrades } from './matchDocument';

/** A grading kept across the program's end: its match and its grades, one list per game. */
export interface KeptGrading {
  matchId: string;
  evals: TurnGrades[];
}

const aFigure = nullOr(aNumber);

const moveRow = recordOf({
  rank: aFigure,
  notation: aText,
  equity: aFigure,
  errorVsBest: aFigure,
  winProb: aFigure,
  winGammon: aFigure,
  winBackgammon: aFigure,
  loseGammon: aFigure,
  loseBackgammon: aFigure,
  isPlayed: aFlag,
  isSelected: aFlag,
});

const cubeAnalysis = recordOf({
  NoDoubleEquity: aFigure,
  TakeEquity: aFigure,
  DropEquity: aFigure,
  DoubleTakeGain: aFigure,
  DoubleDropGain: aFigure,
  RecommendedAction: aFigure,
  TooGoodToDouble: nullOr(aFlag),
  OurWinProb: aFigure,
  OurGammonProb: aFigure,
  OurBackgammonProb: aFigure,
  OppWinProb: aFigure,
  OppGammonProb: aFigure,
  OppBackgammonProb: aFigure,
});

const turnGrade: Reader<TurnGrade> = recordOf({
  moveRows: listOf(moveRow),
  moveError: aFigure,
  moveEngine: aText,
  moveEngineId: aFigure,
  cube: nullOr(cubeAnalysis),
  cubeError: aFigure,
  cubeEngine: aText,
  cubeEngineId: aFigure,
  cubeAction: oneOf(Object.values(TurnAction)),
  failure: nullOr(aText),
});

const keptGrades = listOf(listOf(nullOr(turnGrade)));

/** Keeps the grading in the store, in place of one kept before for the match. */
export async function keepGrading(grading: KeptGrading): Promise<void> {
  await runCommand(libraryCommands.keepGrading, { id: grading.matchId, grades: grading.evals });
}

/** The gradings kept, and why each one that cannot be read back is refused. */
export async function keptGradings(): Promise<{ kept: KeptGrading[]; refused: { matchId: string; reason: string }[] }> {
  const rows = await runCommand(libraryCommands.keptGradings, {});
  const kept: KeptGrading[] = [];
  const refused: { matchId: string; reason: string }[] = [];
  for (const row of rows) {
    try {
      kept.push({ matchId: row.id, evals: keptGrades(row.grades, 'grades') });
    } catch (error) {
      refused.push({ matchId: row.id, reason: error instanceof Error ? error.message : String(error) });
    }
  }
  return { kept, refused };
}

/** Lets the kept grading of the match go: saved, or discarded by the player. */
export async function forgetKeptGrading(matchId: string): Promise<void> {
  await runCommand(libraryCommands.forgetKeptGrading, { id: matchId });
}
