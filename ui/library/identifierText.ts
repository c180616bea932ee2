// The small text file that names the position on the board by its identifiers, for other
// backgammon programs to read: the GNU Backgammon position and match identifiers, then the XGID.

import { type PositionRecord, formatXgid, positionToIds } from '../game';

export function positionIdentifierText(position: PositionRecord): string {
  const { positionId, matchId } = positionToIds(position);
  return `GNU Backgammon ID: ${positionId}:${matchId}\r\n${formatXgid(position)}\r\n`;
}
