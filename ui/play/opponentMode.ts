// Who sits across the board: a bot, a second person at the same board, or a friend's copy
// over the network. Apart from the turn cycle, so that the new-game form needs none of it.

export const OpponentMode = { Bot: 'bot', TwoPlayer: 'two-player', Peer: 'peer' } as const;
export type OpponentMode = (typeof OpponentMode)[keyof typeof OpponentMode];
