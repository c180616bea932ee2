export {
  type AcceptMessage,
  type ByeMessage,
  type CubeReplyMessage,
  type DoubleMessage,
  type OfferMessage,
  type PeerMessage,
  type PeerMessageKind,
  type PeerMove,
  type PlayMessage,
  type ResignMessage,
  type RollCommitMessage,
  type RollMessage,
  type RollRevealMessage,
  type Seat,
  framePeerMessage,
  isMatchId,
  MATCH_ID_LIMIT,
  otherSeat,
  PEER_PROTOCOL,
  PeerProtocolError,
  unframePeerMessage,
  validatePeerMessage,
} from './messages';
export { LOG_TEXT_LIMIT, logText } from './logtext';
export { type PeerWatch, HELD_MESSAGE_LIMIT, PeerInbox, PeerWaitCancelled } from './inbox';
export {
  type PeerConnected,
  type PeerLink,
  type PeerLinkEvents,
  hostPeerLink,
  payloadText,
  readConnected,
} from './link';
export {
  type AgreedMatch,
  type PeerRole,
  type PeerSessionCallbacks,
  type PeerSessionOptions,
  isMatchStoredHere,
  localPlayerName,
  MAX_REFUSED_LINES,
  PeerSession,
} from './session';
export {
  type DieSource,
  bytesToHex,
  checkDiceCount,
  cryptoDie,
  dieFromByte,
  hexToBytes,
  LocalRoller,
  randomBytes,
  RollCounter,
} from './dice';
export {
  type CommitStep,
  type RevealStep,
  type RollState,
  checkMatchId,
  checkNonce,
  commitment,
  COMMITMENT_HASH,
  MUTUAL_ROLL_SCHEME,
  MutualRollSession,
  ROLL_HMAC,
  rollDice,
} from './mutual';
export { type RollCoordinatorOptions, HOLD_AHEAD, RollCoordinator } from './coordinator';
export { type DiceTranscript, type RollEntry, type SeatValues, type UnfinishedRoll } from './diceTranscript';
export {
  type DiceFault,
  type DiceRecordCheck,
  type DiceStanding,
  type PlayedTurnDice,
  type RollVerification,
  type TranscriptVerification,
  checkDiceRecord,
  fromStoredDiceRecord,
  toStoredDiceRecord,
  verifyTranscript,
} from './transcript';
export {
  type DiceVerdict,
  type VerdictInputs,
  abandonedRollText,
  diceFaultText,
  diceRecordStem,
  diceRecordText,
  diceVerdict,
  LISTED_FAULTS,
  playedDice,
  storedDiceRecord,
} from './diceVerdict';
