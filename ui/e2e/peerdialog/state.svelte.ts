// What the peer dialog's test page shows and what it saw, reached by the test through
// `window.__krPeerPage`.

import type { MatchReview } from '../../game';
import type { AgreedMatch, DiceTranscript } from '../../peer';

class PeerPageState {
  started = $state<AgreedMatch[]>([]);
  record = $state<{ review: MatchReview; transcript: DiceTranscript; stem: string } | null>(null);
}

export const state = new PeerPageState();

export const peerPage = {
  started: (): AgreedMatch[] => $state.snapshot(state.started) as AgreedMatch[],
  showRecord(review: MatchReview, transcript: DiceTranscript, stem: string): void {
    state.record = { review, transcript, stem };
  },
};
export type PeerPageApi = typeof peerPage;
