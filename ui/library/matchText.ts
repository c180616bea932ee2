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
  type Steps,
  TurnAction,
  type ReadNotation,
  playNotationReader,
  runSteps,
  scoresBefore,
} from '../game';

// Every line is read by hand-written scans that visit each character a bounded number of
// times: a file is outside input, and a pattern that backtracks over a long run of blanks
// (as a name padded with spaces gives) would hold the window for minutes.

function isBlank(char: string | undefined): boolean {
  return char !== undefined && char.trim() === '';
}

function isDigit(char: string | undefined): boolean {
  return char !== undefined && char >= '0' && char <= '9';
}

function skipBlanks(text: string, from: number): number {
  let at = from;
  while (isBlank(text[at])) at++;
  return at;
}

function skipDigits(text: string, from: number): number {
  let at = from;
  while (isDigit(text[at])) at++;
  return at;
}

/** The whole number that follows blanks at `from`, with where it ends; null without digits. */
function numberAfterBlanks(text: string, from: number): { value: number; end: number } | null {
  const start = skipBlanks(text, from);
  const end = skipDigits(text, start);
  return end === start ? null : { value: Number(text.slice(start, end)), end };
}

function startsWithAt(text: string, word: string, at: number): boolean {
  return text.startsWith(word, at);
}

function isComment(line: string): boolean {
  const first = line[skipBlanks(line, 0)];
  return first === ';' || first === '#';
}

function isSkippable(line: string): boolean {
  return line.trim() === '' || isComment(line);
}

/** The length of a " 7 point match" line, or null for any other line. */
function matchLengthOf(line: string): number | null {
  const length = numberAfterBlanks(line, 0);
  if (length === null) return null;
  let at = skipBlanks(line, length.end);
  if (!(line[at] === 'p' || line[at] === 'P') || !startsWithAt(line, 'oint', at + 1)) return null;
  at = skipBlanks(line, at + 5);
  if (!(line[at] === 'm' || line[at] === 'M') || !startsWithAt(line, 'atch', at + 1)) return null;
  return length.value;
}

/** A trimmed line that opens a game: "game" in any case and a blank. */
function isGameLine(trimmed: string): boolean {
  return trimmed.slice(0, 4).toLowerCase() === 'game' && isBlank(trimmed[4]);
}

/** Whether `words` follow `at` in `text`, each after one blank or more. */
function followsWords(text: string, at: number, words: readonly string[]): boolean {
  let next = at;
  for (const word of words) {
    const start = skipBlanks(text, next);
    if (start === next || !startsWithAt(text, word, start)) return false;
    next = start + word.length;
  }
  return true;
}

/**
 * Where "win" or "wins", blanks, a number, blanks and "point" begin in `lower`, with the number,
 * and whether "and the match" follows.
 */
function findWin(lower: string): { at: number; points: number; endsMatch: boolean } | null {
  for (let at = lower.indexOf('win'); at >= 0; at = lower.indexOf('win', at + 1)) {
    let next = at + 3;
    if (lower[next] === 's') next++;
    if (!isBlank(lower[next])) continue;
    const start = skipBlanks(lower, next);
    const end = skipDigits(lower, start);
    if (end === start || !isBlank(lower[end])) continue;
    const point = skipBlanks(lower, end);
    if (!startsWithAt(lower, 'point', point)) continue;
    const after = point + (lower[point + 5] === 's' ? 6 : 5);
    return { at, points: Number(lower.slice(start, end)), endsMatch: followsWords(lower, after, ['and', 'the', 'match']) };
  }
  return null;
}

/** The first "=>" followed by a number, as a double's cube value. */
function cubeValueOf(entry: string): number | null {
  for (let at = entry.indexOf('=>'); at >= 0; at = entry.indexOf('=>', at + 2)) {
    const value = numberAfterBlanks(entry, at + 2);
    if (value !== null) return value.value;
  }
  return null;
}

function isUnplayedRoll(notation: string): boolean {
  // Each of the words begins with one of these, in either case.
  const first = notation[0];
  if (first === undefined || !'?cCiI'.includes(first)) return false;
  const lower = notation.toLowerCase();
  return lower.startsWith('???') || lower.startsWith('cannot move') || lower.startsWith('illegal play');
}

/** A name as the score line gives it, without a trailing ", 1650" rating. */
function playerName(text: string): string {
  const name = text.trim();
  let at = name.length;
  const afterDigits = at;
  while (isDigit(name[at - 1])) at--;
  if (at === afterDigits) return name;
  if (name[at - 1] === '.') {
    const beforePoint = at - 1;
    at = beforePoint;
    while (isDigit(name[at - 1])) at--;
    if (at === beforePoint) return name;
  }
  while (isBlank(name[at - 1])) at--;
  if (name[at - 1] !== ',') return name;
  at--;
  while (isBlank(name[at - 1])) at--;
  return name.slice(0, at);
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
  const score1 = numberAfterBlanks(line, first + 1);
  if (score1 === null) return null;
  const second = line.indexOf(':', score1.end);
  if (second < 0) return null;
  const score2 = numberAfterBlanks(line, second + 1);
  return {
    player1: playerName(line.slice(0, first)),
    player2: playerName(line.slice(score1.end, second)),
    score1: score1.value,
    score2: score2 === null ? 0 : score2.value,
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

/** Sets the game's result from a "Wins 2 points" in the text; where it begins, or -1. */
function setWinner(game: ParsedGame, player: PlayerIndex, text: string): number {
  // Only a "w" lower-cases to one: a text without it names no win.
  if (!text.includes('w') && !text.includes('W')) return -1;
  const win = findWin(text.toLowerCase());
  if (win === null) return -1;
  game.winnerPlayer = player;
  game.pointsWon = win.points;
  if (win.endsMatch) game.endsMatch = true;
  else delete game.endsMatch;
  return win.at;
}

function isDie(value: number): boolean {
  return Number.isInteger(value) && value >= 1 && value <= 6;
}

type NotationOf = (notation: string) => ReadNotation;

/** Reads one column's entry of a turn line into the game. */
function readEntry(game: ParsedGame, player: PlayerIndex, entry: string, readNotation: NotationOf): void {
  // Most entries are plays, which begin with their dice: no word of the cube or the result does.
  if (isDie(Number(entry[0]))) {
    readPlay(game, player, entry, readNotation);
    return;
  }
  const lower = entry.toLowerCase();
  if (lower.startsWith('wins')) {
    setWinner(game, player, entry);
    return;
  }
  const beaver = lower.startsWith('beavers') || lower.startsWith('raccoon');
  if (beaver && readBeaver(game, player, cubeValueOf(entry))) return;
  if (lower.startsWith('doubles') || beaver) {
    const value = cubeValueOf(entry);
    const turn: ParsedTurn = { player, die1: 0, action: TurnAction.Double, moves: [] };
    if (value !== null) turn.cubeValue = value;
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
}

/**
 * A beaver answers the other side's double: it takes the cube and owns it at twice the double's
 * value. A raccoon, the doubler's beaver of that beaver, doubles the value again and leaves the
 * cube where the beaver put it. Both are read into the one take; false when neither follows
 * what it answers, and the entry is read as a double.
 */
function readBeaver(game: ParsedGame, player: PlayerIndex, value: number | null): boolean {
  const last = game.turns[game.turns.length - 1];
  if (last === undefined || last.player === player) return false;
  if (last.action === TurnAction.Double) {
    game.turns.push({ player, die1: 0, action: TurnAction.Take, moves: [], cubeValue: value ?? (last.cubeValue ?? 2) * 2 });
    return true;
  }
  if (last.action === TurnAction.Take && last.cubeValue !== undefined && beaverCount(game.turns, game.turns.length - 1) > 0) {
    last.cubeValue = value ?? last.cubeValue * 2;
    return true;
  }
  return false;
}

/** How many times the take at `index` doubled the double it answers (0 for a plain take). */
function beaverCount(turns: readonly ParsedTurn[], index: number): number {
  const take = turns[index];
  const double = turns[index - 1];
  if (take?.action !== TurnAction.Take || double?.action !== TurnAction.Double || take.cubeValue === undefined) return 0;
  const doubled = double.cubeValue ?? 2;
  let count = 0;
  for (let value = doubled; value < take.cubeValue; value *= 2) count++;
  return count;
}

function readPlay(game: ParsedGame, player: PlayerIndex, entry: string, readNotation: NotationOf): void {
  const [die1, die2] = [Number(entry[0]), Number(entry[1])];
  if (!(isDie(die1) && isDie(die2) && entry[2] === ':')) return;
  let notation = entry.slice(3).trim();
  // A result written after the play belongs to the game, not to the play's notation.
  const win = setWinner(game, player, notation);
  if (win >= 0) notation = notation.slice(0, win).trim();
  if (isUnplayedRoll(notation)) notation = '';
  const read = readNotation(notation);
  game.turns.push({
    player,
    die1,
    die2,
    action: TurnAction.Normal,
    moves: read.moves,
    notation: read.text,
  });
}

function readTurnLine(game: ParsedGame, line: string, readNotation: NotationOf): void {
  const close = line.indexOf(')');
  const [left, right] = splitHalves(close < 0 ? line : line.slice(close + 1));
  if (left.trim() !== '') readEntry(game, 0, left.trim(), readNotation);
  if (right.trim() !== '') readEntry(game, 1, right.trim(), readNotation);
}

/** A match as the reader gives it, with what it found inconsistent in the file, as texts. */
export interface MatchText extends ParsedMatch {
  problems: string[];
}

/** A turn line ("  12) 43: ...") in the place of a score line is no score line. */
function looksLikeTurnLine(line: string): boolean {
  const start = skipBlanks(line, 0);
  const end = skipDigits(line, start);
  return end > start && line[end] === ')';
}

/** Lines read between pauses of the stepped reader. */
const LINES_PER_STEP = 500;

/** The text's lines, as `split(/\r?\n/)` gives them, a few thousand a step: a 3 MB file is more. */
function* linesSteps(text: string): Steps<string[]> {
  const lines: string[] = [];
  for (let start = 0; ; ) {
    const end = text.indexOf('\n', start);
    if (end < 0) {
      lines.push(text.slice(start));
      return lines;
    }
    lines.push(text.slice(start, end > start && text.charCodeAt(end - 1) === 13 ? end - 1 : end));
    start = end + 1;
    if (lines.length % (LINES_PER_STEP * 10) === 0) yield;
  }
}

/**
 * Reads a match text in steps (see `parseMatchText`). Games are numbered by their order in
 * the file, whatever numbers the file gives them: files with repeated or missing numbers
 * exist, and the number keys a game in the store.
 */
export function* readMatchTextSteps(text: string): Steps<MatchText> {
  const lines = yield* linesSteps(text);
  if (lines[0]?.startsWith('\uFEFF')) lines[0] = lines[0].slice(1);
  const match: MatchText = { matchLength: 0, games: [], problems: [] };

  let index = 0;
  for (; index < lines.length; index++) {
    const line = lines[index]!;
    if (isSkippable(line)) continue;
    if (isGameLine(line.trim())) break;
    const length = matchLengthOf(line);
    if (length !== null) {
      match.matchLength = length;
      index++;
      break;
    }
  }

  const fileNumbers: number[] = [];
  // A session repeats its plays: each distinct notation is read once, its moves shared.
  const readNotation = playNotationReader();
  let game: ParsedGame | null = null;
  let linesRead = 0;
  while (index < lines.length) {
    if (++linesRead % LINES_PER_STEP === 0) yield;
    const line = lines[index]!;
    const trimmed = line.trim();
    if (isGameLine(trimmed)) {
      game = null;
      const number = numberAfterBlanks(trimmed, 4);
      const next = lines[index + 1];
      const score = next === undefined || looksLikeTurnLine(next) ? null : readScoreLine(next);
      // A game without its score line is dropped; reading goes on from the line after "Game".
      index++;
      if (score === null) {
        match.problems.push(`The game at line ${index} has no score line after it, so it was left out.`);
        continue;
      }
      index++;
      fileNumbers.push(number === null ? 1 : number.value);
      game = {
        gameNumber: match.games.length + 1,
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
    if (game !== null && !isSkippable(line)) readTurnLine(game, line, readNotation);
    index++;
  }
  const renumbered = fileNumbers.findIndex((number, at) => number !== at + 1);
  if (renumbered >= 0) {
    match.problems.push(
      `The file numbers game ${renumbered + 1} as game ${fileNumbers[renumbered]}; the games are numbered here in the order they come.`,
    );
  }
  return match;
}

/** Reads a match text. It never fails: what it does not understand is skipped. */
export function parseMatchText(text: string): MatchText {
  return runSteps(readMatchTextSteps(text));
}

// ---- writing ----

const TOP_COLUMN = 33;
const BOTTOM_ENTRY_WIDTH = 27;
const RESULT_COLUMN = 34;
const BOTTOM_RESULT_INDENT = 6;
const SCORE_WIDTH = 31;

/** A turn's entries as written: a take that beavered writes each beaver in turn instead. */
function writtenEntries(turns: readonly ParsedTurn[]): { player: PlayerIndex; text: string }[] {
  return turns.flatMap((turn, index) => {
    const beavers = beaverCount(turns, index);
    if (beavers === 0) return [{ player: turn.player, text: entryText(turn) }];
    const doubled = turns[index - 1]!.cubeValue ?? 2;
    // The taker beavers, the doubler raccoons, and so on, each doubling the value again.
    return Array.from({ length: beavers }, (_, at) => ({
      player: (at % 2 === 0 ? turn.player : 1 - turn.player) as PlayerIndex,
      text: ` Beavers => ${doubled * 2 ** (at + 1)}`,
    }));
  });
}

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
  const entries = writtenEntries(game.turns);
  for (let index = 0; index < entries.length; index++) {
    const entry = entries[index]!;
    const prefix = `${String(++number).padStart(3)}) `;
    if (entry.player === 0) {
      let line = prefix + entry.text.padEnd(BOTTOM_ENTRY_WIDTH);
      const next = entries[index + 1];
      if (next?.player === 1) {
        line += ` ${next.text}`;
        index++;
      }
      lines.push(line.trimEnd());
    } else {
      lines.push((prefix.padEnd(TOP_COLUMN) + entry.text).trimEnd());
    }
  }

  if (game.winnerPlayer !== undefined && game.pointsWon !== undefined) {
    const result = resultText(game.pointsWon);
    const last = game.turns[game.turns.length - 1];
    // The bottom player's answer to a double stands alone on its line: a result of the top
    // player on a line of its own after it would read as the top player's next turn (a second
    // double, to other programs), so it goes in the top's column of that line.
    const answered = last?.player === 0 && (last.action === TurnAction.Drop || (last.action === TurnAction.Take && game.winnerPlayer === 1));
    if (answered && lines.length > 3) {
      lines[lines.length - 1] = lines[lines.length - 1]!.padEnd(RESULT_COLUMN) + result;
    } else {
      // A take of the bottom player that the doubler gave up after: a line of the bottom's
      // column alone reads to gnubg as the doubler's turn still to come, so that the result
      // under it is taken for a second double. Padded to the top's column, as gnubg writes it,
      // it reads as the take alone.
      if (last?.player === 0 && last.action === TurnAction.Take && lines.length > 3) lines[lines.length - 1] = lines[lines.length - 1]!.padEnd(TOP_COLUMN);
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
      const scores = scoresBefore(game);
      const parsedGame: ParsedGame = {
        gameNumber: game.gameNumber,
        score1Before: scores.bottom,
        score2Before: scores.top,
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
            // A double's value, and the value a take owns the cube at (above it after a beaver).
            if (turn.action === TurnAction.Double || turn.action === TurnAction.Take) parsedTurn.cubeValue = turn.cubeValue;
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
