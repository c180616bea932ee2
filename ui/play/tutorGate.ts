// The tutor's gate in front of a local decision: the question it is asked (the decision, the
// record it looks at, what waits behind it), whether its answer still counts, whether it stops the
// player, and the card it then opens. The card is data: what Play anyway goes on with, and what
// Reconsider takes back, are named, not held as callbacks.

import type { TurnGrade } from '../analysis/figures/turnGrade';
import { DecisionKind, type Side, TurnAction, type TurnRecord } from '../game';
import type { DoubleOffer } from './resume';
import { type TutorSettings, checkerPlayStops, cubeActionStops, lossOf, missedDoubleStops } from './tutor';

/** What goes on once the tutor lets the decision stand. */
export type PendingDecision =
  | { kind: 'roll' }
  | { kind: 'commit' }
  | { kind: 'double'; side: Side }
  | { kind: 'answer'; takes: boolean };

/** A question to the tutor about a decision taken here. */
export interface TutorAsk {
  decision: DecisionKind;
  record: TurnRecord;
  pending: PendingDecision;
  /** The board and the offer it was asked on: a checker play counts only on the same board, an answer only to the same offer. */
  generation: number;
  offer: DoubleOffer | null;
}

/** A tutor card: the decision, its analysis and loss, and what its two ways out do. */
export interface TutorCard {
  decision: DecisionKind;
  analysis: TurnGrade;
  loss: number;
  cubeAction: TurnAction | null;
  /** The play Reconsider takes back, recorded as the first attempt ('' for a cube decision). */
  notation: string;
  pending: PendingDecision;
}

/** The tutor's answer arrived for the board or offer it was asked about. */
export function answerCounts(ask: TutorAsk, generation: number, offer: DoubleOffer | null): boolean {
  if (ask.pending.kind === 'commit') return ask.generation === generation;
  if (ask.pending.kind === 'answer') return ask.offer === offer;
  return true;
}

/** The answer stops the player for the card. */
export function tutorStops(settings: TutorSettings, ask: TutorAsk, grade: TurnGrade | null): grade is TurnGrade {
  if (ask.pending.kind === 'commit') return checkerPlayStops(settings, grade);
  if (ask.pending.kind === 'roll') return missedDoubleStops(settings, grade);
  return cubeActionStops(settings, grade);
}

export function cardFor(ask: TutorAsk, grade: TurnGrade): TutorCard {
  const cubeAction = ask.pending.kind === 'double' ? TurnAction.Double : ask.pending.kind === 'answer' ? ask.record.action : null;
  return {
    decision: ask.decision,
    analysis: grade,
    loss: lossOf(grade, ask.decision),
    cubeAction,
    notation: ask.decision === DecisionKind.CheckerPlay ? ask.record.notation : '',
    pending: ask.pending,
  };
}
