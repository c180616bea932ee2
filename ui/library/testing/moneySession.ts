// A long money session made in the script, for the import benchmarks: seeded random legal
// plays, and each game ends after a few dozen turns with a double that is dropped, as a
// session of short cubeful games does; written as a match text by `formatMatchText`.

import {
  type BoardSlots,
  type ParsedGame,
  type ParsedMatch,
  Side,
  TurnAction,
  checkersOnBoard,
  otherSide,
  startPosition,
} from '../../game/index';
import { seededRandom } from '../../game/testing/corpus';
import { randomPlayedTurn } from '../../game/testing/randomTurns';
import { formatMatchText } from '../matchText';

function sessionGame(number: number, random: () => number, scores: [number, number]): ParsedGame {
  const game: ParsedGame = { gameNumber: number, score1Before: scores[0], score2Before: scores[1], turns: [] };
  let points: BoardSlots = startPosition().points;
  let side: Side = number % 2 === 1 ? Side.Bottom : Side.Top;
  const dropAfter = 20 + Math.floor(random() * 70);
  for (let turn = 0; ; turn++) {
    const player = side === Side.Bottom ? 0 : 1;
    if (turn === dropAfter) {
      game.turns.push({ player, die1: 0, action: TurnAction.Double, moves: [], cubeValue: 2 });
      game.turns.push({ player: player === 0 ? 1 : 0, die1: 0, action: TurnAction.Drop, moves: [] });
      game.winnerPlayer = player;
      game.pointsWon = 1;
      break;
    }
    const played = randomPlayedTurn(random, points, side);
    game.turns.push(played.turn);
    points = played.points;
    if (checkersOnBoard(points, side) === 0) {
      game.winnerPlayer = player;
      game.pointsWon = 1;
      break;
    }
    side = otherSide(side);
  }
  scores[game.winnerPlayer] += game.pointsWon;
  return game;
}

/** A money session of `games` games (0 point match). */
export function moneySession(games: number, seed = 20261216): ParsedMatch {
  const random = seededRandom(seed);
  const scores: [number, number] = [0, 0];
  const match: ParsedMatch = { matchLength: 0, player1: 'Ann', player2: 'Bob', games: [] };
  for (let number = 1; number <= games; number++) match.games.push(sessionGame(number, random, scores));
  return match;
}

export function moneySessionText(games: number): string {
  return formatMatchText(moneySession(games));
}
