export { type MatchText, exportMatchText, formatMatchText, parseMatchText, readMatchTextSteps } from './matchText';
export { positionIdentifierText } from './identifierText';
export { STORED_NAME_LIMIT, fitNamesToStore, storedName } from './storedNames';
export {
  type CubeDecisionRow,
  type GameEvalRow,
  type GameRow,
  type MatchDocument,
  type MatchDocumentInput,
  type MatchEvalRow,
  type MatchRow,
  type MoveHintRow,
  type Seat,
  type SideSummaryColumns,
  type TurnEvalRow,
  type TurnGrades,
  type TurnMoveRow,
  type TurnRow,
  buildMatchDocument,
  matchDocumentTextSteps,
  cubeActionCode,
  cubeActionFromCode,
  cubeOwnerCode,
  defaultSeats,
} from './matchDocument';
export { MatchSource, readMatchSource } from './matchSource';
export {
  type DiceRecordReader,
  type ReadMatch,
  type StoredSideTotals,
  DICE_RECORD_UNREADABLE,
  readMatchDocument,
  readMatchDocumentSteps,
  readUngradedMatch,
  storedDiceRecord,
  unreadGamesRefusal,
} from './matchDocumentReader';
export {
  type MatchArchiveChange,
  type MatchArchiveListener,
  type MatchListRow,
  type MatchPageStart,
  MATCH_PAGE_SIZE,
  isPlayInProgress,
  listMatches,
  onMatchArchiveChange,
} from './matchList';
export {
  type PlayedGame,
  type SaveMatchInput,
  deleteMatch,
  loadMatch,
  MatchArchive,
  newMatchDocumentId,
  playSessionToReview,
  saveMatch,
} from './matchArchive';
export {
  type ExportFormat,
  type ExportFormatId,
  exportFileStem,
  exportFormats,
  freeEditTurnCount,
  freeEditWarning,
} from './exportFormats';
export { type KeptGrading, forgetKeptGrading, keepGrading, keptGradings } from './keptGrading';
