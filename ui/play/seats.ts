// Who moves for the opponent's side: the bot (its pauses, its cube decisions, its engine's play)
// or the remote player of a peer match (their roll racing their double, their play checked
// against the board). The local player's side has no seat object: its moves come from the
// screen's gestures. A seat reports each step of its turn to the machine through its host.

import type { BotOption } from '../analysis/engine/bots';
import type { CubeAnalysis } from '../analysis/engine/engines';
import type { Grader } from '../analysis/engine/graders';
import { type PlayMove, type PositionRecord, mayDouble, otherSide } from '../game';
import { failureText } from '../host/format';
import { uiLogger } from '../host/logger';
import { botDoubles, botTakes } from './botCube';
import type { Clock } from './clock';
import type { Outcome } from './matchEffects';
import {
  beginOpponentTurn,
  opponentDone,
  opponentDoubles,
  opponentFailed,
  opponentKeepsDice,
  opponentPlayed,
  opponentRolled,
} from './matchMachine';
import { type MatchState, opponentOf } from './matchState';
import type { PeerSeat } from './peerSeat';
import { REMOTE_PLAY_MIN_MS, checkRemotePlay, refusalText, watchesForDouble } from './remotePlay';
import type { DoubleOffer } from './resume';
import { BOT_PAUSES } from './turnCycle';

/** What a seat sees of the match and how it moves it. */
export interface SeatHost {
  readonly state: MatchState;
  readonly clock: Clock;
  /** Runs one step of the turn through the machine. */
  step(action: (state: MatchState) => Outcome): void;
  /** Starts the turn: the screen is busy; answers whether it follows the opponent's taken double. */
  begin(): boolean;
  /** The seat's own roll through the match's dice, its number used up. */
  roll(): Promise<[number, number]>;
  /** Checks dice that came for roll `nonce` and uses its number up; throws on too few dice. */
  takeRoll(nonce: number, dice: readonly number[]): [number, number];
  /** This seat still sits in the match shown. */
  seated(): boolean;
}

/** The opponent's answer to a double: take or drop, a failure to show, or null when nothing is to be said. */
export type SeatAnswer = 'take' | 'drop' | { failure: string; error: unknown } | null;

export interface OpponentSeat {
  takeTurn(host: SeatHost): Promise<void>;
  answerDouble(host: SeatHost, offer: DoubleOffer): Promise<SeatAnswer>;
}

export type BotMover = (position: PositionRecord, die1: number, die2: number, bot: BotOption) => Promise<PlayMove[]>;
/** The cube grader's answer for a position with its side on roll as the one who may double. */
export type CubeAsker = (grader: Grader, position: PositionRecord) => Promise<CubeAnalysis>;

export class BotSeat implements OpponentSeat {
  constructor(
    readonly bot: BotOption,
    private readonly botMove: BotMover,
    private readonly cubeAnalysis: CubeAsker,
  ) {}

  async takeTurn(host: SeatHost): Promise<void> {
    const bot = this.bot;
    const botSide = otherSide(host.state.localSide);
    const pauses = BOT_PAUSES[host.state.botSpeed];
    const afterTake = host.begin();
    // Each step waits; a seat that has left the match meanwhile (the screen closed) asks nothing more.
    try {
      const position = host.state.live.position;
      if (position.dice.needsToRoll && !afterTake && host.state.turns.length > 0 && mayDouble(position, botSide)) {
        const [, doubles] = await Promise.all([host.clock.sleep(pauses.think), this.wantsToDouble(host.state.cubeGrader, position)]);
        if (!host.seated()) return;
        if (doubles) {
          host.step((s) => opponentDoubles(s, botSide));
          return;
        }
      } else {
        await host.clock.sleep(pauses.think);
        if (!host.seated()) return;
      }
      if (host.state.live.position.dice.needsToRoll) {
        const dice = await host.roll();
        if (!host.seated()) return;
        host.step((s) => opponentRolled(s, dice, null));
      } else {
        host.step(opponentKeepsDice);
      }
      const live = host.state.live.position;
      const [, play] = await Promise.all([host.clock.sleep(pauses.roll), this.botMove(live, live.dice.die1, live.dice.die2, bot)]);
      if (!host.seated()) return;
      host.step((s) => opponentPlayed(s, play));
      await host.clock.sleep(pauses.move);
      if (!host.seated()) return;
    } catch (error) {
      if (!host.seated()) return;
      host.step((s) => opponentFailed(s, `${bot.name} could not move: ${failureText(error)}`));
      uiLogger.error(`${bot.name} could not produce a move`, error);
      return;
    }
    host.step(opponentDone);
  }

  async answerDouble(host: SeatHost, offer: DoubleOffer): Promise<SeatAnswer> {
    const grader = host.state.cubeGrader;
    const decide = async (): Promise<boolean> => {
      if (grader === null) return true;
      try {
        return botTakes(await this.cubeAnalysis(grader, offer.position));
      } catch (error) {
        uiLogger.error('the bot could not decide whether to take; defaulting to take', error);
        return true;
      }
    };
    const [, takes] = await Promise.all([host.clock.sleep(BOT_PAUSES[host.state.botSpeed].think + 300), decide()]);
    return takes ? 'take' : 'drop';
  }

  private async wantsToDouble(grader: Grader | null, position: PositionRecord): Promise<boolean> {
    if (grader === null) return false;
    try {
      return botDoubles(await this.cubeAnalysis(grader, position));
    } catch (error) {
      uiLogger.error('the bot could not decide whether to double; playing on without doubling', error);
      return false;
    }
  }
}

/** A received play that the board refused; the link ends with its text. */
class RemotePlayRefused extends Error {}

export class RemoteSeat implements OpponentSeat {
  constructor(readonly peer: PeerSeat) {}

  async takeTurn(host: SeatHost): Promise<void> {
    const peer = this.peer;
    const remoteSide = otherSide(host.state.localSide);
    const afterTake = host.begin();
    try {
      const position = host.state.live.position;
      if (position.dice.needsToRoll) {
        const nonce = host.state.nextRoll;
        const watch = watchesForDouble({ position, remoteSide, turnsLogged: host.state.turns.length, afterTake });
        const outcome = await peer.rollOrDouble(nonce, watch);
        if (!host.seated()) return;
        if (outcome.kind === 'double') {
          host.step((s) => opponentDoubles(s, remoteSide));
          return;
        }
        const dice = host.takeRoll(nonce, outcome.dice);
        host.step((s) => opponentRolled(s, dice, host.clock.now()));
      } else {
        host.step(opponentKeepsDice);
      }
      const message = await peer.nextPlay();
      const wait = REMOTE_PLAY_MIN_MS - (host.clock.now() - host.state.rollArrivedAt);
      if (wait > 0) await host.clock.sleep(wait);
      if (!host.seated()) return;
      const checked = checkRemotePlay({ message, remoteSide, lastRoll: host.state.lastRoll, position: host.state.live.position });
      if (!checked.ok) throw new RemotePlayRefused(refusalText(opponentOf(host.state), checked.reason));
      host.step((s) => opponentPlayed(s, checked.moves));
    } catch (error) {
      host.step((s) => opponentFailed(s, null));
      if (!host.seated()) return;
      const opponent = opponentOf(host.state);
      if (error instanceof RemotePlayRefused) {
        // Both copies must stop here: the other one hears why in the goodbye, and this one shows
        // the link's end, whose reason is the refusal, as it shows every other end.
        uiLogger.error(`${opponent} could not play`, error);
        await peer.leave(error.message);
        return;
      }
      if (peer.ended !== null) return; // the link's end withdrew the wait, and its line says so
      host.step((s) => opponentFailed(s, `${opponent} could not play: ${failureText(error)}`));
      uiLogger.error(`${opponent} could not play`, error);
      return;
    }
    host.step(opponentDone);
  }

  async answerDouble(host: SeatHost, offer: DoubleOffer): Promise<SeatAnswer> {
    try {
      return await this.peer.cubeReply(() => host.state.offer === offer);
    } catch (error) {
      // A wait that the link's end withdrew: the link-end line says what happened.
      if (!host.seated() || this.peer.ended !== null) return null;
      return { failure: failureText(error), error };
    }
  }
}
