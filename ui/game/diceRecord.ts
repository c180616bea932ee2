// A match's dice record as it is kept with the match: the header of the roll transcript and one
// row per roll, under the store's column names. A peer match writes it and checks it; the match
// document carries it to the store and back.

export interface StoredDiceRoll {
  nonce: number;
  seat_one_commitment: string | null;
  seat_two_commitment: string | null;
  seat_one_entropy: string | null;
  seat_two_entropy: string | null;
  dice: number[] | null;
}

export interface StoredDiceRecord {
  transcript: { scheme: string; commitment_hash: string; roll_hmac: string; dice_per_roll: number };
  rolls: StoredDiceRoll[];
}
