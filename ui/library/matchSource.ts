// Where a stored match came from: what the match list shows and every save keeps.

export const MatchSource = { Played: 'played', Transcribed: 'transcribed', Imported: 'imported' } as const;
export type MatchSource = (typeof MatchSource)[keyof typeof MatchSource];

/** A stored source when it is one of the three; none otherwise. */
export function readMatchSource(value: unknown): MatchSource | null {
  return value === MatchSource.Played || value === MatchSource.Transcribed || value === MatchSource.Imported ? value : null;
}
