// The transcript of a peer match's rolls as both copies keep it: per roll, each seat's
// commitment and entropy and the dice they gave.

export interface SeatValues {
  one?: string;
  two?: string;
}

export interface RollEntry {
  nonce: number;
  commitments: SeatValues;
  entropy: SeatValues;
  dice: number[];
}

export interface UnfinishedRoll {
  nonce: number;
  commitments: SeatValues;
  entropy: SeatValues;
}

export interface DiceTranscript {
  scheme: string;
  commitmentHash: string;
  rollHmac: string;
  matchId: string;
  dicePerRoll: number;
  rolls: RollEntry[];
  /** Present only when the last roll never finished. */
  unfinished?: UnfinishedRoll;
}
