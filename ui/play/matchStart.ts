// Starting the Play match machine's matches and games: a new match against the bot or at one
// machine, a peer match, the next game after a result, a stored match resumed, and the peer
// link's end.

import type { BotOption } from '../analysis/engine/bots';
import { type PositionRecord, Side, newLiveBoard, nextCrawfordState } from '../game';
import type { AgreedMatch } from '../peer/session';
import { type Effect, type MatchConfig, type Outcome, chain, same, saved, withBoard } from './matchEffects';
import { freshGamePosition } from './matchFlow';
import { afterTurnChange, idle } from './matchMachine';
import { type MatchState, freshGameFields, headlineFor, isMatchOver, opponentOf } from './matchState';
import { type FinishedGame, type StoredMatch, resumeMatch } from './resume';
import { OpponentMode } from './opponentMode';

/** The seats as they are without a peer match: both at this machine or against the bot. */
export function detached(s: MatchState): MatchState {
  return { ...s, peer: null, linkEnded: null, localSide: Side.Bottom };
}

function clearGame(s: MatchState): MatchState {
  return { ...s, ...freshGameFields() };
}

const botless = (s: MatchState) => s.opponentMode === OpponentMode.Bot && s.bot === null;

/** A game's first position; `nextInMatch` keeps the grades still to come for the game that ended. */
function startGame(s: MatchState, position: PositionRecord, nextInMatch: boolean): Outcome {
  const state = { ...withBoard(clearGame(s), newLiveBoard(position)), autoRoll: false, greedyBearOff: false, openingPending: true };
  const clearing: Effect = { kind: 'clearGrading', keepAnswers: nextInMatch };
  return same(state, clearing, ...saved(state), ...(botless(state) ? [] : [{ kind: 'rollOpening' } as const]));
}

function freshMatch(s: MatchState, matchId: string): MatchState {
  return { ...s, finished: [], secondEngineId: null, keptDiceRecord: null, matchWinner: null, matchEnd: null, nextRoll: 0, lastRoll: null, matchId };
}

/** A new match and its first game. */
export function startMatch(s: MatchState, config: MatchConfig, matchId: string): Outcome {
  const crawfordPlayed = config.crawford === false;
  const state = { ...freshMatch(detached(s), matchId), opponentMode: config.opponentMode, bot: config.bot ?? null, crawfordPlayed, firstName: null, secondName: null };
  return chain(same(state, { kind: 'resetSaver', saved: false }), (next) =>
    startGame(next, freshGamePosition(config.matchLength, config.bottomScore, config.topScore, crawfordPlayed), false),
  );
}

/** The match agreed with a friend through the peer dialog. */
export function startPeerMatch(s: MatchState, agreed: AgreedMatch): Outcome {
  const names = agreed.localSide === Side.Bottom ? [agreed.localName, agreed.remoteName] : [agreed.remoteName, agreed.localName];
  const state: MatchState = {
    ...freshMatch(detached(s), agreed.matchId),
    peer: agreed,
    opponentMode: OpponentMode.Peer,
    bot: null,
    localSide: agreed.localSide,
    crawfordPlayed: false,
    firstName: names[0]!,
    secondName: names[1]!,
  };
  return chain(same(state, { kind: 'resetSaver', saved: false }), (next) => startGame(next, freshGamePosition(agreed.matchLength, 0, 0, false), false));
}

/** The link ended: nothing waits for the other player any more, and the match is saved as it stands. */
export function linkEnded(s: MatchState, reason: string): Outcome {
  return chain(idle({ ...s, linkEnded: reason }), (next) => {
    const state = { ...next, errorLine: `${opponentOf(next)} is no longer connected: ${reason}` };
    return same(state, ...saved(state));
  });
}

/** The next game of the match, after a result. */
export function nextGame(s: MatchState): Outcome {
  if (s.result === null || isMatchOver(s)) return same(s);
  const position = s.live.position;
  const next = nextCrawfordState(position, s.crawfordPlayed);
  const state = { ...s, finished: [...s.finished, finishedGame(s)], crawfordPlayed: next.crawfordPlayed };
  return startGame(state, { ...freshGamePosition(position.matchLength, position.bottomScore, position.topScore, true), crawford: next.crawford }, true);
}

function finishedGame(s: MatchState): FinishedGame {
  const { bottomScore, topScore, crawford } = s.live.position;
  return { turns: s.turns, grades: s.grades, result: s.result, bottomScore, topScore, crawford: s.turns[0]?.positionBefore.crawford ?? crawford === true };
}

/** Continues a stored match; the bot options are those offered now. Null when it cannot be resumed. */
export function resume(s: MatchState, matchId: string, stored: StoredMatch, bots: readonly BotOption[]): Outcome | null {
  const resumed = resumeMatch(stored, bots, s.engines);
  if (resumed === null) return null;
  const base: MatchState = {
    ...clearGame(detached(s)),
    finished: resumed.finished,
    crawfordPlayed: resumed.crawfordPlayed,
    turns: resumed.turns,
    grades: resumed.grades,
    offer: resumed.offer,
    firstName: resumed.firstName,
    secondName: resumed.secondName,
    bot: resumed.bot,
    secondEngineId: resumed.secondEngineId,
    keptDiceRecord: stored.diceTranscript ?? null,
    opponentMode: resumed.bot === null ? OpponentMode.TwoPlayer : OpponentMode.Bot,
    errorLine: resumed.errorLine,
    matchWinner: resumed.matchWinner,
    matchEnd: null,
    matchId,
    nextRoll: 0,
    lastRoll: null,
    openingPending: resumed.openingPending,
  };
  const state = withBoard(base, newLiveBoard(resumed.position));
  const reset: Effect[] = [{ kind: 'clearGrading', keepAnswers: false }, { kind: 'resetSaver', saved: true }];
  if (resumed.result !== null) {
    // A game that had ended comes back at its result card; nothing is played on in it.
    return same({ ...state, result: resumed.result, headline: headlineFor(state, resumed.result, resumed.matchWinner) }, ...reset);
  }
  if (state.offer !== null && state.offer.offerer === state.localSide && state.opponentMode === OpponentMode.Bot) {
    return same({ ...state, busy: true }, ...reset, { kind: 'opponentAnswers', offer: state.offer });
  }
  if (!resumed.openingPending) return chain(same(state, ...reset), afterTurnChange);
  return same(state, ...reset, ...(botless(state) ? [] : [{ kind: 'rollOpening' } as const]));
}
