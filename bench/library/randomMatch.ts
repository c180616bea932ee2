// A match of seeded random legal plays for the benchmarks: random play makes games about half
// again as long as played ones.

import {
  type BoardSlots,
  type ParsedGame,
  type ParsedMatch,
  Side,
  checkersOnBoard,
  otherSide,
  startPosition,
} from '../../ui/game/index';
import { seededRandom } from '../../ui/game/testing/corpus';
import { randomPlayedTurn } from '../../ui/game/testing/randomTurns';

/** A match of random legal plays, the first roll of each game decided, one point a game. */
export function randomMatch(games: number, seed = 20261215): ParsedMatch {
  const random = seededRandom(seed);
  const match: ParsedMatch = { matchLength: games * 2, player1: 'Ann', player2: 'Bob', games: [] };
  let scores = [0, 0];
  for (let number = 1; number <= games; number++) {
    const game: ParsedGame = { gameNumber: number, score1Before: scores[0]!, score2Before: scores[1]!, turns: [] };
    let points: BoardSlots = startPosition().points;
    let side: Side = number % 2 === 1 ? Side.Bottom : Side.Top;
    for (;;) {
      const played = randomPlayedTurn(random, points, side);
      const player = played.turn.player;
      game.turns.push(played.turn);
      points = played.points;
      if (checkersOnBoard(points, side) === 0) {
        game.winnerPlayer = player;
        game.pointsWon = 1;
        scores = player === 0 ? [scores[0]! + 1, scores[1]!] : [scores[0]!, scores[1]! + 1];
        break;
      }
      side = otherSide(side);
    }
    match.games.push(game);
  }
  return match;
}

