// Importing a long match text and saving and loading its document, the interface's share:
// parse + replay + document build, then the document's JSON text (what `save_match` sends),
// and for the load the parse of that text + reading the document back. The baseline is the
// JSON round trip of the same document alone (JSON.stringify + JSON.parse), which any save and
// load must pay whatever the rest costs.
// Run from ui/: npx tsx ../bench/library/matchImport.ts

import { replayMatchText } from '../../ui/game/index';
import { MatchSource, buildMatchDocument, formatMatchText, parseMatchText, readMatchDocument } from '../../ui/library/index';
import { gradesFor } from '../../ui/library/testing/fixtures';
import { timeCall } from '../game/positions';
import { randomMatch } from './randomMatch';

const GAMES = Number(process.env.KR_BENCH_GAMES ?? 25);
const REPEATS = Number(process.env.KR_BENCH_REPEATS ?? 30);
const ID = '0b6f3c1e-2a4d-4e5f-8a9b-1c2d3e4f5a6b';

const text = formatMatchText(randomMatch(GAMES));

function importText() {
  const { review } = replayMatchText(parseMatchText(text));
  return { review, doc: buildMatchDocument({ id: ID, review, evals: [], source: MatchSource.Imported }) };
}

const imported = importText();
const turns = imported.review.games.reduce((sum, game) => sum + game.turns.length, 0);
// The same match once graded: every turn with its ranked plays and a cube answer.
const graded = buildMatchDocument({ id: ID, review: imported.review, evals: gradesFor(imported.review, 1, 1), source: MatchSource.Imported });
const gradedText = JSON.stringify(graded);

const rows = [
  ['import: parse + replay + build', timeCall(importText, REPEATS)],
  ['  baseline: JSON round trip of its document', timeCall(() => JSON.parse(JSON.stringify(imported.doc)), REPEATS)],
  ['save of the graded document: build + JSON text', timeCall(() => JSON.stringify(buildMatchDocument({ id: ID, review: imported.review, evals: gradesFor(imported.review, 1, 1), source: MatchSource.Imported })), REPEATS)],
  ['load of the graded document: JSON parse + read', timeCall(() => readMatchDocument(JSON.parse(gradedText)), REPEATS)],
  ['  baseline: JSON round trip of the graded document', timeCall(() => JSON.parse(JSON.stringify(graded)), REPEATS)],
] as const;

console.log(`${GAMES} games, ${turns} turns, ${text.length} characters of match text; graded document ${(gradedText.length / 1e6).toFixed(2)} MB`);
for (const [name, times] of rows) console.log(`${name.padEnd(52)} median ${times.median.toFixed(1)} ms  (min ${times.min.toFixed(1)}, max ${times.max.toFixed(1)})`);
