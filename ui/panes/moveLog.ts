// What each row of the move log shows and where the turn navigation bar's buttons lead.

import { worstError } from '../analysis/figures/turnGrade';
import { errorBadge, type ErrorBadge } from '../analysis/figures/ratings';
import { Side, TurnAction, type TurnRecord, beaversOf, generatePlays } from '../game';
import { formatCubeErrorLabel, formatDicePair } from '../host/format';

export interface TurnErrors {
  move: number | null;
  cube: number | null;
}

export interface Badge {
  text: string;
  title: string;
  styleClass: string;
}

export interface MoveLogRow {
  number: number;
  top: boolean;
  player: string;
  dice: string;
  cubeMark: string;
  play: string;
  tutor: { title: string; styleClass: string } | null;
  cubeBadge: Badge | null;
  moveBadge: Badge | null;
  styleClass: string;
}

const CUBE_MARKS: Partial<Record<TurnAction, string>> = { double: 'Dbl', take: 'Take', drop: 'Drop' };
const loss = (value: number) => `-${Math.abs(value).toFixed(3)}`;
const ORDER = ['err-doubtful', 'err-bad', 'err-blunder'];

function worse(a: ErrorBadge | null, b: ErrorBadge | null): string {
  const rank = (badge: ErrorBadge | null) => (badge === null ? -1 : ORDER.indexOf(badge.styleClass));
  const worst = rank(a) >= rank(b) ? a : b;
  return worst?.styleClass ?? '';
}

/**
 * What a rolled turn that moved nothing says: a roll with a play it could have made was given
 * up (the game ended on it), one without any is a dance.
 */
function emptyPlay(turn: TurnRecord): string {
  const { die1, die2, player, positionBefore } = turn;
  return die1 > 0 && die2 > 0 && generatePlays(positionBefore.points, player, die1, die2).length > 0 ? '(given up)' : '(no play)';
}

/** A cube action's mark; a take that beavered says so, with the doubler's raccoons of it. */
export function cubeMark(turn: TurnRecord, before: TurnRecord | undefined): string {
  const beavers = beaversOf(turn, before);
  if (beavers === 1) return 'Beaver';
  if (beavers === 2) return 'Beaver, raccoon';
  if (beavers > 2) return `Beaver, raccoon ×${beavers - 1}`;
  return CUBE_MARKS[turn.action] ?? '';
}

export function moveLogRow(
  turn: TurnRecord,
  index: number,
  names: [string, string],
  errors: TurnErrors | null | undefined,
  before?: TurnRecord,
): MoveLogRow {
  const top = turn.player === Side.Top;
  const moveClass = errorBadge(errors?.move);
  const cubeClass = errorBadge(errors?.cube);
  const attempt = turn.firstAttempt;
  const attemptClass = attempt ? errorBadge(attempt.equityLost) : null;
  return {
    number: index + 1,
    top,
    player: (top ? names[1] : names[0]) || (top ? 'Top' : 'Bottom'),
    dice: turn.die1 > 0 && turn.die2 > 0 ? formatDicePair(turn.die1, turn.die2) : '',
    cubeMark: cubeMark(turn, before),
    play: turn.notation !== '' ? turn.notation : turn.action === TurnAction.Normal ? emptyPlay(turn) : '',
    tutor: attempt
      ? {
          styleClass: attemptClass?.styleClass ?? '',
          title:
            attempt.decision === 'checkerPlay'
              ? `Reconsidered after the tutor — you first played ${attempt.notation}, which cost ${loss(attempt.equityLost)}`
              : `Reconsidered after the tutor — your first cube decision cost ${loss(attempt.equityLost)}`,
        }
      : null,
    cubeBadge:
      cubeClass && errors?.cube != null
        ? {
            text: loss(errors.cube),
            title: `Cube error (${formatCubeErrorLabel(turn.action).toLowerCase()}) — lost ${loss(errors.cube)} vs the best cube action (${cubeClass.label})`,
            styleClass: cubeClass.styleClass,
          }
        : null,
    moveBadge:
      moveClass && errors?.move != null
        ? {
            text: loss(errors.move),
            title: `Checker play — lost ${loss(errors.move)} vs the best play (${moveClass.badge} = ${moveClass.label})`,
            styleClass: moveClass.styleClass,
          }
        : null,
    styleClass: worse(moveClass, cubeClass),
  };
}

/** A turn counts as an error from the doubtful threshold up. */
const ERROR_FROM = 0.015;
const isError = (errors: TurnErrors | null | undefined) => (worstError(errors) ?? 0) >= ERROR_FROM - 1e-9;

export interface NavTargets {
  current: number;
  first: number | null;
  previous: number | null;
  previousError: number | null;
  nextError: number | null;
  next: number | null;
  last: number | null;
  anyError: boolean;
}

export function navTargets(index: number, count: number, grades: readonly (TurnErrors | null | undefined)[]): NavTargets {
  const current = Math.max(0, Math.min(count - 1, index));
  const errorTurns = Array.from({ length: count }, (_, i) => i).filter((i) => isError(grades[i]));
  return {
    current,
    first: current > 0 ? 0 : null,
    previous: current > 0 ? current - 1 : null,
    previousError: errorTurns.filter((i) => i < current).pop() ?? null,
    nextError: errorTurns.find((i) => i > current) ?? null,
    next: current < count - 1 ? current + 1 : null,
    last: current < count - 1 ? count - 1 : null,
    anyError: errorTurns.length > 0,
  };
}
