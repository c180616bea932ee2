// What the library end-to-end test runs inside the program's page: the library modules and the
// small match with its grades, bundled into one script that sets `window.KrLibrary`.
export { MatchArchive, listMatches, loadMatch, newMatchDocumentId, saveMatch } from '../library';
export { gradesFor, smallMatch } from '../library/testing/fixtures';
