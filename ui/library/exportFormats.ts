// What the export dialog offers: the match as a match text file and the position on the board
// as its identifiers, each with its default file name and what it writes.

import type { MatchReview, PositionRecord } from '../game';
import { positionIdentifierText } from './identifierText';
import { exportMatchText } from './matchText';

export type ExportFormatId = 'mat' | 'xg' | 'position';

export interface ExportFormat {
  id: ExportFormatId;
  label: string;
  extension: string;
  description: string;
  /** Why the format cannot be saved now; null when it can. */
  unavailable: string | null;
  /** The default file name the save dialog proposes. */
  fileName: string;
  /** What the file holds; null when there is nothing to write. */
  content: () => string | null;
  /** What a written file holds, said before the path it was written to. */
  written: string;
}

/** A name as a file name part: every run of other characters than A-Z, a-z, 0-9, ".", "_", "-" becomes "_". */
function fileNamePart(name: string | undefined): string {
  return (name === undefined || name === '' ? 'player' : name).replace(/[^A-Za-z0-9._-]+/g, '_');
}

export function exportFileStem(review: MatchReview | undefined): string {
  if (review === undefined) return 'match';
  return `${fileNamePart(review.player1)}-vs-${fileNamePart(review.player2)}`;
}

/** The number of turns entered in free-edit mode, which a match text file cannot hold. */
export function freeEditTurnCount(review: MatchReview | undefined): number {
  return (review?.games ?? []).reduce((count, game) => count + game.turns.filter((turn) => turn.illegalEdit === true).length, 0);
}

export function freeEditWarning(count: number): string | null {
  if (count === 0) return null;
  const turns = count === 1 ? '1 turn was' : `${count} turns were`;
  return `${turns} entered in free-edit mode. A .mat file cannot hold them, so other programs may not replay the moves after them.`;
}

/** "Ann vs Bob, 3-point match, 2 games": which match a file holds. */
function matchWords(review: MatchReview): string {
  const length = review.matchLength > 0 ? `${review.matchLength}-point match` : 'money session';
  const games = review.games.length === 1 ? '1 game' : `${review.games.length} games`;
  return `${review.player1 || 'Player 1'} vs ${review.player2 || 'Player 2'}, ${length}, ${games},`;
}

export function exportFormats(review: MatchReview | undefined, position: PositionRecord | undefined): ExportFormat[] {
  const stem = exportFileStem(review);
  return [
    {
      id: 'mat',
      label: 'Match — GNU / Jellyfish text',
      extension: 'mat',
      description: 'Opens in eXtreme Gammon, GNU Backgammon and BGBlitz.',
      unavailable: review === undefined ? 'No match open.' : null,
      fileName: `${stem}.mat`,
      content: () => (review === undefined ? null : exportMatchText(review)),
      written: review === undefined ? '' : `${matchWords(review)} written as match text to`,
    },
    {
      // Offered so that a user looking for it learns where it stands; nothing writes it yet.
      id: 'xg',
      label: 'Match — eXtreme Gammon',
      extension: 'xg',
      description: "XG's own format. Carries no analysis: we have not analysed in XG.",
      unavailable: 'Not finished — see docs/xg-format.md.',
      fileName: `${stem}.xg`,
      content: () => null,
      written: '',
    },
    {
      id: 'position',
      label: 'Position — identifiers',
      extension: 'txt',
      description: 'The GNU Backgammon ID and the XGID for the position on the board.',
      unavailable: position === undefined ? 'No position on the board.' : null,
      fileName: `${stem}-position.txt`,
      content: () => (position === undefined ? null : positionIdentifierText(position)),
      written: "The position's GNU Backgammon ID and XGID written to",
    },
  ];
}
