// Match text files, the plain `.mat` form that backgammon programs exchange: a lenient reader
// that skips what it does not understand, and a writer that lays turns out in the fixed
// columns those programs expect.

import {
  type MatchReview,
  type ParsedGame,
  type ParsedMatch,
  type ParsedTurn,
  type PlayerIndex,
  Side,
  TurnAction,
  parsePlayNotation,
} from '../game';

const COMMENT = /^\s*[;#]/;
const MATCH_LENGTH = /^\s*(\d+)\s*[pP]oint\s*[mM]atch/;
const GAME_LINE = /^game\s/i;
const WIN = /wins?\s+(\d+)\s+point/i;
const UNPLAYED_ROLL = /^(\?\?\?|cannot move|illegal play)/i;

function isSkippable(line: string): boolean {
  return line.trim() === '' || COMMENT.test(line);
}

/** A name as the score line gives it, without a trailing ", 1650" rating. */
function playerName(text: string): string {
  return text.trim().replace(/\s*,\s*\d+(\.\d+)?$/, '');
}

interface ScoreLine {
  player1: string;
  player2: string;
  score1: number;
  score2: number;
}

function readScoreLine(line: string): ScoreLine | null {
  const first = line.indexOf(':');
  if (first < 0) return null;
  const afterFirst = /^\s*(\d+)/.exec(line.slice(first + 1));
  if (afterFirst === null) return null;
  const rest = line.slice(first + 1 + afterFirst[0].length);
  const second = rest.indexOf(':');
  if (second < 0) return null;
  const score2 = /^\s*(\d+)/.exec(rest.slice(second + 1));
  return {
    player1: playerName(line.slice(0, first)),
    player2: playerName(rest.slice(0, second)),
    score1: Number(afterFirst[1]),
    score2: score2 === null ? 0 : Number(score2[1]),
  };
}

/** The bottom's and the top's halves of a turn line, after its number. */
function splitHalves(rest: string): [string, string] {
  const first = rest.indexOf(':');
  const second = first < 0 ? -1 : rest.indexOf(':', first + 1);
  if (second >= 4) return [rest.slice(0, second - 2).trimEnd(), rest.slice(second - 2)];
  if (rest.length <= 15) return [rest, ''];
  const gap = rest.indexOf('  ', 15);
  return gap < 0 ? [rest, ''] : [rest.slice(0, gap), rest.slice(gap + 1)];
}

function setWinner(game: ParsedGame, player: PlayerIndex, text: string): boolean {
  const win = WIN.exec(text);
  if (win === null) return false;
  game.winnerPlayer = player;
  game.pointsWon = Number(win[1]);
  return true;
}

/** Reads one column's entry of a turn line into the game. */
function readEntry(game: ParsedGame, player: PlayerIndex, entry: string): void {
  const lower = entry.toLowerCase();
  if (lower.startsWith('wins')) {
    setWinner(game, player, entry);
    return;
  }
  if (lower.startsWith('doubles') || lower.startsWith('beavers') || lower.startsWith('raccoon')) {
    const value = /=>\s*(\d+)/.exec(entry);
    const turn: ParsedTurn = { player, die1: 0, action: TurnAction.Double, moves: [] };
    if (value !== null) turn.cubeValue = Number(value[1]);
    game.turns.push(turn);
    return;
  }
  if (lower.startsWith('takes')) {
    game.turns.push({ player, die1: 0, action: TurnAction.Take, moves: [] });
    return;
  }
  if (lower.startsWith('drops')) {
    game.turns.push({ player, die1: 0, action: TurnAction.Drop, moves: [] });
    return;
  }
  const roll = /^([1-6])([1-6]):/.exec(entry);
  if (roll === null) return;
  let notation = entry.slice(roll[0].length).trim();
  // A result written after the play belongs to the game, not to the play's notation.
  const win = WIN.exec(notation);
  if (win !== null && setWinner(game, player, notation)) notation = notation.slice(0, notation.search(/wins?\s/i)).trim();
  if (UNPLAYED_ROLL.test(notation)) notation = '';
  game.turns.push({
    player,
    die1: Number(roll[1]),
    die2: Number(roll[2]),
    action: TurnAction.Normal,
    moves: parsePlayNotation(notation),
    notation,
  });
}

function readTurnLine(game: ParsedGame, line: string): void {
  const close = line.indexOf(')');
  const [left, right] = splitHalves(close < 0 ? line : line.slice(close + 1));
  if (left.trim() !== '') readEntry(game, 0, left.trim());
  if (right.trim() !== '') readEntry(game, 1, right.trim());
}

/** Reads a match text. It never fails: what it does not understand is skipped. */
export function parseMatchText(text: string): ParsedMatch {
  const lines = text.split(/\r?\n/);
  if (lines[0]?.startsWith('\uFEFF')) lines[0] = lines[0].slice(1);
  const match: ParsedMatch = { matchLength: 0, games: [] };

  let index = 0;
  for (; index < lines.length; index++) {
    const line = lines[index]!;
    if (isSkippable(line)) continue;
    if (GAME_LINE.test(line.trim())) break;
    const length = MATCH_LENGTH.exec(line);
    if (length !== null) {
      match.matchLength = Number(length[1]);
      index++;
      break;
    }
  }

  let game: ParsedGame | null = null;
  while (index < lines.length) {
    const line = lines[index]!;
    const trimmed = line.trim();
    if (GAME_LINE.test(trimmed)) {
      game = null;
      const number = /^game\s*(\d+)/i.exec(trimmed);
      const score = index + 1 < lines.length ? readScoreLine(lines[index + 1]!) : null;
      // A game without its score line is dropped; reading goes on from the line after "Game".
      index++;
      if (score === null) continue;
      index++;
      game = {
        gameNumber: number === null ? 1 : Number(number[1]),
        score1Before: score.score1,
        score2Before: score.score2,
        turns: [],
      };
      if (score.player1 !== '') game.player1 = score.player1;
      if (score.player2 !== '') game.player2 = score.player2;
      if (match.player1 === undefined && match.player2 === undefined && (game.player1 || game.player2)) {
        if (game.player1 !== undefined) match.player1 = game.player1;
        if (game.player2 !== undefined) match.player2 = game.player2;
      }
      match.games.push(game);
      continue;
    }
    if (game !== null && !isSkippable(line)) readTurnLine(game, line);
    index++;
  }
  return match;
}

// ---- writing ----

const TOP_COLUMN = 33;
const BOTTOM_ENTRY_WIDTH = 27;
const RESULT_COLUMN = 34;
const BOTTOM_RESULT_INDENT = 6;
const SCORE_WIDTH = 31;

function entryText(turn: ParsedTurn): string {
  switch (turn.action) {
    case TurnAction.Double:
      return ` Doubles => ${turn.cubeValue ?? 2}`;
    case TurnAction.Take:
      return ' Takes';
    case TurnAction.Drop:
      return ' Drops';
    case TurnAction.Resign:
      return ' Resigns';
    default: {
      if (!(turn.die1 > 0 && (turn.die2 ?? 0) > 0)) return '';
      const notation = (turn.notation ?? '').trim();
      return notation === '' ? `${turn.die1}${turn.die2}:` : `${turn.die1}${turn.die2}: ${notation}`;
    }
  }
}

function resultText(points: number): string {
  return `Wins ${points} point${points === 1 ? '' : 's'}`;
}

function gameLines(match: ParsedMatch, game: ParsedGame): string[] {
  const player1 = game.player1 ?? match.player1 ?? 'Player 1';
  const player2 = game.player2 ?? match.player2 ?? 'Player 2';
  const lines = ['', ` Game ${game.gameNumber}`, ' ' + `${player1} : ${game.score1Before}`.padEnd(SCORE_WIDTH) + `${player2} : ${game.score2Before}`];

  let number = 0;
  for (let index = 0; index < game.turns.length; index++) {
    const turn = game.turns[index]!;
    const prefix = `${String(++number).padStart(3)}) `;
    if (turn.player === 0) {
      let line = prefix + entryText(turn).padEnd(BOTTOM_ENTRY_WIDTH);
      const next = game.turns[index + 1];
      if (next?.player === 1) {
        line += ` ${entryText(next)}`;
        index++;
      }
      lines.push(line.trimEnd());
    } else {
      lines.push((prefix.padEnd(TOP_COLUMN) + entryText(turn)).trimEnd());
    }
  }

  if (game.winnerPlayer !== undefined && game.pointsWon !== undefined) {
    const result = resultText(game.pointsWon);
    const last = game.turns[game.turns.length - 1];
    if (last?.action === TurnAction.Drop && last.player === 0 && lines.length > 3) {
      lines[lines.length - 1] = lines[lines.length - 1]!.padEnd(RESULT_COLUMN) + result;
    } else {
      lines.push(' '.repeat(game.winnerPlayer === 1 ? RESULT_COLUMN : BOTTOM_RESULT_INDENT) + result);
    }
  }
  return lines;
}

/** Writes a match text; lines end with a line feed. */
export function formatMatchText(match: ParsedMatch): string {
  const lines = [` ${match.matchLength} point match`];
  for (const game of match.games) lines.push(...gameLines(match, game));
  return `${lines.join('\n')}\n`;
}

/** The match text of a review; free-edit turns are left out. */
export function exportMatchText(review: MatchReview): string {
  const parsed: ParsedMatch = {
    matchLength: review.matchLength,
    games: review.games.map((game) => {
      const first = game.turns[0]?.positionBefore;
      const parsedGame: ParsedGame = {
        gameNumber: game.gameNumber,
        score1Before: first?.bottomScore ?? 0,
        score2Before: first?.topScore ?? 0,
        turns: game.turns
          .filter((turn) => turn.illegalEdit !== true)
          .map((turn) => {
            const parsedTurn: ParsedTurn = {
              player: turn.player === Side.Bottom ? 0 : 1,
              die1: turn.die1,
              action: turn.action,
              moves: [],
              notation: turn.notation,
            };
            if (turn.die2 > 0) parsedTurn.die2 = turn.die2;
            if (turn.action === TurnAction.Double) parsedTurn.cubeValue = turn.cubeValue;
            return parsedTurn;
          }),
      };
      if (game.winner !== undefined && game.pointsWon > 0) {
        parsedGame.winnerPlayer = game.winner === Side.Bottom ? 0 : 1;
        parsedGame.pointsWon = game.pointsWon;
      }
      return parsedGame;
    }),
  };
  if (review.player1 !== undefined) parsed.player1 = review.player1;
  if (review.player2 !== undefined) parsed.player2 = review.player2;
  return formatMatchText(parsed);
}
