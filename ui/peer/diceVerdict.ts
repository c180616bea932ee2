// What the dice record panel says about a stored match's dice record: the verdict, the faults in
// words, who left the last roll sealed, and the record's text as it is saved and copied.

import type { StoredDiceRecord } from '../game/diceRecord';
import type { ReviewGame } from '../game/turns';
import type { Seat } from './messages';
import { type DiceFault, type DiceRecordCheck, type PlayedTurnDice, fromStoredDiceRecord } from './transcript';
import type { DiceTranscript } from './diceTranscript';

/** Faults listed one by one; the rest are counted. */
export const LISTED_FAULTS = 12;

export interface DiceVerdict {
  headline: string;
  /** A second paragraph under the headline (the error text, or why a verified record holds). */
  detail: string | null;
  faults: string[];
  /** "…and N more." when faults were left out of the list. */
  more: string | null;
}

export interface VerdictInputs {
  transcriptError: string | null;
  checkError: string | null;
  result: DiceRecordCheck | null;
}

const joined = (dice: readonly number[]): string => dice.join('-');

export function diceFaultText(fault: DiceFault): string {
  switch (fault.kind) {
    case 'unknown-scheme':
      return 'The record names a scheme this version does not know, so nothing in it could be recomputed.';
    case 'bad-match-id':
      return "The record's match id is not a shape this scheme allows.";
    case 'roll-does-not-verify':
      return `Roll ${fault.nonce} does not recompute from the entropy it was opened with.`;
    case 'transcript-too-short':
      return `The match played ${joined(fault.played)} with no roll in the record to answer for it.`;
    case 'dice-disagree':
      return `Roll ${fault.nonce}: the board played ${joined(fault.played)}, the record holds ${joined(fault.recorded)}.`;
    default:
      return 'Something in the record does not hold up.';
  }
}

/** The first verdict that applies, in the panel's order. */
export function diceVerdict({ transcriptError, checkError, result }: VerdictInputs): DiceVerdict {
  const plain = (headline: string, detail: string | null = null): DiceVerdict => ({ headline, detail, faults: [], more: null });
  if (transcriptError !== null) return plain('This match has a dice record and it could not be read.', transcriptError);
  if (checkError !== null) return plain('The dice record could not be checked.', checkError);
  if (result === null) return plain('Checking the dice…');
  switch (result.standing) {
    case 'verified':
      return plain(
        result.rollsPlayed === 1 ? 'The one roll of this match checks out.' : `Every one of these ${result.rollsPlayed} rolls checks out.`,
        "Both players sealed a contribution to each roll before either could see the other's, and each roll recomputes from the two of them. The rolls in the record are the rolls this match played.",
      );
    case 'uncheckable':
      return plain('This match carries no dice record, so there is nothing to check.');
    case 'failed': {
      const beyond = result.faults.length - LISTED_FAULTS;
      return {
        headline: 'These dice do not check out.',
        detail: null,
        faults: result.faults.slice(0, LISTED_FAULTS).map(diceFaultText),
        more: beyond > 0 ? `…and ${beyond} more.` : null,
      };
    }
  }
}

/** Who sealed the last roll and never opened it, or null when nobody did. */
export function abandonedRollText(abandonedBy: readonly Seat[], players: { player1?: string; player2?: string } | null): string | null {
  if (abandonedBy.length === 0) return null;
  const names = abandonedBy.map((seat) => (seat === 'one' ? players?.player1 || 'Bottom' : players?.player2 || 'Top'));
  return `${names.join(' and ')} sealed the last roll and never opened it — the match ended mid-roll. Whoever opens second sees the dice first, which is why this is recorded rather than prevented.`;
}

/** The record as it is saved and copied: the transcript's own form, indented by two spaces. */
export function diceRecordText(transcript: DiceTranscript): string {
  return JSON.stringify(transcript, null, 2);
}

/** The dice each game of a review played, turn by turn, as the check takes them. */
export function playedDice(games: readonly ReviewGame[]): PlayedTurnDice[][] {
  return games.map((game) => game.turns.map(({ die1, die2 }) => ({ die1, die2 })));
}

/**
 * The file-name stem a match's dice record is offered under: the two player names joined by "-",
 * every run of other characters than letters, digits, "_", "." and "-" made one "-".
 */
export function diceRecordStem(players: { player1?: string; player2?: string } | null): string {
  if (!players) return 'match';
  return `${players.player1 ?? ''}-${players.player2 ?? ''}`.replace(/[^\p{L}\p{N}_.-]+/gu, '-');
}

/** A stored dice record as the panel takes it: the transcript, or the reason it cannot be read. */
export function storedDiceRecord(
  record: StoredDiceRecord | null,
  matchId: string | null,
  storedError: string | null,
): { transcript: DiceTranscript | null; error: string | null } {
  if (storedError !== null) return { transcript: null, error: storedError };
  if (record === null || matchId === null) return { transcript: null, error: null };
  try {
    return { transcript: fromStoredDiceRecord(record, matchId), error: null };
  } catch (error) {
    return { transcript: null, error: error instanceof Error ? error.message : String(error) };
  }
}
