/** What the Play screen is opened for: a new bot match, a stored match, or a match with a friend. */
export type PlayIntent = { kind: 'new'; config: unknown } | { kind: 'resume'; matchId: string } | { kind: 'friend' };
