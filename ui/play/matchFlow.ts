// The plain texts and positions of a match's course: a fresh game's position with its Crawford
// flag, the result headline, the session-end headline and the game select's labels.

import { type GameResult, type PositionRecord, Side, WinType, isCrawfordGame, startPosition } from '../game';

/** The start position with nobody on roll; the Crawford flag as asked, else from the score. */
export function freshGamePosition(matchLength: number, bottomScore: number, topScore: number, crawfordPlayed: boolean): PositionRecord {
  return { ...startPosition(), matchLength, bottomScore, topScore, crawford: isCrawfordGame(matchLength, bottomScore, topScore, crawfordPlayed) };
}

/** "You win 2", "Greedy wins a gammon (4)", and the match's end when it is won: the verb agrees
 *  with the winner's name, as the Review screen's "Greedy wins 4" does. */
export function resultHeadline(
  winnerName: string,
  result: GameResult,
  matchEnd: { winnerName: string; winnerScore: number; loserScore: number } | null,
): string {
  const kind = result.winType === WinType.Gammon || result.winType === WinType.Backgammon ? `a ${result.winType} (${result.points})` : `${result.points}`;
  const headline = `${winnerName} ${winVerb(winnerName)} ${kind}`;
  if (matchEnd === null) return headline;
  return `${headline} — ${matchEnd.winnerName} ${winVerb(matchEnd.winnerName)} the match ${matchEnd.winnerScore}–${matchEnd.loserScore}`;
}

/** "You win", and "wins" after any other name. */
function winVerb(name: string): string {
  return name === 'You' ? 'win' : 'wins';
}

export function sessionEndHeadline(localScore: number, opponentScore: number, opponent: string): string {
  return `Session ended — You ${localScore} — ${opponentScore} ${opponent}`;
}

/** A finished game's label in the game select. */
export function finishedGameLabel(number: number, result: GameResult | null, winnerName: (side: Side) => string, crawford: boolean): string {
  const summary = result === null ? '—' : `${winnerName(result.winner)} ${result.points}`;
  return `Game ${number} · ${summary}${crawford ? ' · Crawford' : ''}`;
}

export function currentGameLabel(number: number, matchOver: boolean): string {
  return `Game ${number}${matchOver ? '' : ' (current)'}`;
}
