// A small match for the library's tests: its match text laid out exactly as the writer lays
// it out, and grades for its turns made up the way a grading run fills them.

import { type MatchReview, type TurnRecord, replayMatchText } from '../../game';
import type { CubeAnalysis, TurnGrade } from '../../analysis';
import { parseMatchText } from '../matchText';

/**
 * Game 1: bottom hits, doubles, top takes, redoubles and bottom drops (the result on the drop's
 * line). Game 2 (the Crawford game): top opens alone in the right column, bottom wins by a roll.
 */
export const SMALL_MATCH_TEXT = [
  ' 3 point match',
  '',
  ' Game 1',
  ' Ann : 0                        Bob : 0',
  '  1) 53: 8/3 6/3                 64: 24/18 13/9',
  '  2) 61: 13/7* 8/7               43: 25/21 13/10',
  '  3)  Doubles => 2                Takes',
  '  4) 62: 24/18 13/11             55: 21/11 13/8(2)',
  '  5)                              Doubles => 4',
  '  6)  Drops                       Wins 2 points',
  '',
  ' Game 2',
  ' Ann : 0                        Bob : 2',
  '  1)                             31: 8/5 6/5',
  '  2) 61: 13/7 8/7',
  '      Wins 1 point',
  '',
].join('\n');

/** The small match played out: the last game's result takes the bottom player to 3. */
export const FINISHED_MATCH_TEXT = SMALL_MATCH_TEXT.replace('Wins 1 point', 'Wins 3 points');

export function smallMatch(): MatchReview {
  return replayMatchText(parseMatchText(SMALL_MATCH_TEXT)).review;
}

export const CUBE: CubeAnalysis = {
  NoDoubleEquity: 0.4,
  TakeEquity: 0.5,
  DropEquity: 1,
  DoubleTakeGain: 0.1,
  DoubleDropGain: 0.6,
  RecommendedAction: 1,
  TooGoodToDouble: false,
  OurWinProb: 0.61,
  OurGammonProb: 0.12,
  OurBackgammonProb: 0.01,
  OppWinProb: 0.39,
  OppGammonProb: 0.08,
  OppBackgammonProb: 0.005,
};

/** A grade as a run fills it: two ranked plays (the played one first) for rolls, a cube answer. */
export function gradeFor(turn: TurnRecord, moveEngineId: number | null, cubeEngineId: number | null, moveError = 0.0234): TurnGrade {
  const rolled = turn.die1 > 0 && turn.die2 > 0 && turn.notation !== '';
  return {
    moveRows: rolled
      ? [
          { rank: 1, notation: turn.notation, equity: 0.125, errorVsBest: 0, winProb: 0.5, winGammon: 0.1, winBackgammon: 0.01, loseGammon: 0.09, loseBackgammon: 0.004, isPlayed: true, isSelected: false },
          { rank: 2, notation: '24/20 13/12', equity: 0.1, errorVsBest: 0.025, winProb: 0.48, winGammon: 0.1, winBackgammon: 0.01, loseGammon: 0.1, loseBackgammon: 0.005, isPlayed: false, isSelected: false },
        ]
      : [],
    moveError: rolled ? moveError : null,
    moveEngine: '',
    moveEngineId,
    cube: cubeEngineId === null ? null : CUBE,
    cubeError: cubeEngineId === null ? null : 0.1,
    cubeEngine: '',
    cubeEngineId,
    cubeAction: turn.action,
    failure: null,
  };
}

export function gradesFor(review: MatchReview, moveEngineId: number | null, cubeEngineId: number | null): TurnGrade[][] {
  return review.games.map((game) => game.turns.map((turn) => gradeFor(turn, moveEngineId, cubeEngineId)));
}
