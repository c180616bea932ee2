// Writes the arguments of `save_match` for the long money session (2,400 games by default) to
// a file, exactly as the page sends them: the match text of ui/library/testing/moneySession.ts read,
// replayed and its document's text written by the page's own import, wrapped as `{doc}` as
// `MatchArchive.saveText` sends it. library_bench times the core's and the store's share of saving it.
// Run from ui/: npx tsx ../bench/store/largeDocument.mts /tmp/kr-large-document.json

import { writeFileSync } from 'node:fs';

import { MatchSource, matchDocumentTextSteps } from '../../ui/library/index';
import { allPieces, runInSlices, textInSlices } from '../../ui/host/slices';
import { readMatchImportSteps } from '../../ui/review/matchImport';
import { moneySessionText } from '../../ui/library/testing/moneySession';

const GAMES = Number(process.env.KR_BENCH_GAMES ?? 2_400);
const ID = '0b6f3c1e-2a4d-4e5f-8a9b-1c2d3e4f5a6b';
const target = process.argv[2];
if (!target) throw new Error('usage: largeDocument.mts <file>');

const read = await runInSlices(readMatchImportSteps(moneySessionText(GAMES), 'session.mat'));
if (!read.ok) throw new Error(read.message);
const docJson = await allPieces(textInSlices((out) => matchDocumentTextSteps({ id: ID, review: read.review, evals: [], source: MatchSource.Imported }, out)));
const text = ['{"doc":', ...docJson, '}'].join('');
writeFileSync(target, text);
console.log(`${GAMES} games: ${(text.length / 1e6).toFixed(1)} MB of arguments written to ${target}`);
