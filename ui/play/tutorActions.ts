// The tutor's answer and card in the Play match machine: the card opens or the decision goes on,
// See hint and Reconsider take it back (keeping the first attempt), Play anyway and Stop tutoring
// let it stand, and the mode select changes the mode while it may.

import type { TurnGrade } from '../analysis/figures/turnGrade';
import { DecisionKind, EntryAction, mayChangeMode, performKeyAction } from '../game';
import { type Outcome, same, withBoard } from './matchEffects';
import { answerDouble, commitTurn, offerLocalDouble } from './matchMachine';
import { type MatchState, turnsInMatch } from './matchState';
import type { TutorSettings } from './tutor';
import { type PendingDecision, type TutorAsk, type TutorCard, answerCounts, cardFor, tutorStops } from './tutorGate';

/** The tutor's grade of the decision (null when it could not grade it): the card opens, or the decision goes on. */
export function tutorAnswered(s: MatchState, ask: TutorAsk, grade: TurnGrade | null): Outcome {
  const state = { ...s, tutorBusy: null };
  if (!answerCounts(ask, state.generation, state.offer)) return same(state);
  if (!tutorStops(state.tutor, ask, grade)) return proceed(state, ask.pending, grade);
  return same({ ...state, tutorRequest: cardFor(ask, grade) });
}

function proceed(s: MatchState, pending: PendingDecision, grade: TurnGrade | null): Outcome {
  if (pending.kind === 'roll') return same(s, { kind: 'roll', failure: 'rolling failed' });
  if (pending.kind === 'commit') return commitTurn(s, grade);
  if (pending.kind === 'double') return offerLocalDouble(s, pending.side);
  return answerDouble(s, pending.takes);
}

/** The card's decision is taken back: the first attempt is kept, and a checker play's moves are undone. */
function revert(s: MatchState, card: TutorCard): MatchState {
  const state = s.pendingFirstAttempt === null ? { ...s, pendingFirstAttempt: { decision: card.decision, notation: card.notation, equityLost: card.loss } } : s;
  return card.decision === DecisionKind.CheckerPlay ? withBoard(state, performKeyAction(state.live, EntryAction.UndoAll).board) : state;
}

/** See hint: the decision is taken back and the card stays. */
export function seeHint(s: MatchState): Outcome {
  return same(s.tutorRequest === null ? s : revert(s, s.tutorRequest));
}

/** Reconsider: the card closes and the decision is taken back. */
export function reconsider(s: MatchState): Outcome {
  return same(s.tutorRequest === null ? s : revert({ ...s, tutorRequest: null }, s.tutorRequest));
}

/** Play anyway (also closing the card): the decision stands. */
export function playAnyway(s: MatchState): Outcome {
  const card = s.tutorRequest;
  return card === null ? same(s) : proceed({ ...s, tutorRequest: null }, card.pending, card.analysis);
}

/** Stop tutoring: free play from now on when the mode may change, and the decision stands. */
export function stopTutoring(s: MatchState): Outcome {
  return playAnyway(withMode(s, 'free'));
}

/** The mode select: a change is taken only when the mode may change. */
export function withMode(s: MatchState, mode: TutorSettings['mode']): MatchState {
  return mayChangeMode(s.tutor.mode, mode, turnsInMatch(s)) ? { ...s, tutor: { ...s.tutor, mode } } : s;
}
