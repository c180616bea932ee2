// Importing a 3.4 MB money session of 2,400 games and opening it again, the interface's share,
// run as the Review screen runs it: in slices between which the page may draw. The baseline is
// the file's own parse (`parseMatchText` of the whole text at once). Reported: the whole
// import (read, replay, the document built and its JSON text written), the longest the page
// waited between two of its own tasks meanwhile, and the same for opening the stored match
// (the reply's JSON parse, which the bridge does in one go, and the document read in slices).
// Run from ui/: npx tsx ../bench/library/largeImport.bench.mts

import { matchDocumentTextSteps, parseMatchText, readMatchDocumentSteps } from '../../ui/library/index';
import { allPieces, runInSlices, textInSlices } from '../../ui/host/slices';
import { importMatchText } from '../../ui/review/matchImport';
import { moneySessionText } from '../../ui/library/testing/moneySession';

const GAMES = Number(process.env.KR_BENCH_GAMES ?? 2_400);
const RUNS = Number(process.env.KR_BENCH_RUNS ?? 3);
const ID = '0b6f3c1e-2a4d-4e5f-8a9b-1c2d3e4f5a6b';

/** Runs `work` while a chain of page tasks notes the longest wait between two of them. */
async function withLongestWait<T>(work: () => Promise<T>): Promise<{ value: T; took: number; longestWait: number }> {
  let longestWait = 0;
  let last = performance.now();
  let running = true;
  const tick = () => {
    const now = performance.now();
    longestWait = Math.max(longestWait, now - last);
    last = now;
    if (running) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  const start = performance.now();
  const value = await work();
  const took = performance.now() - start;
  running = false;
  return { value, took, longestWait };
}

async function importOnce(text: string) {
  // The save as the archive sends it: the document written in slices while the games are
  // replayed, the arguments of `save_match` around it.
  let json = '';
  const read = await importMatchText(text, 'session.mat', async (input) => {
    const doc = await allPieces(textInSlices((out) => matchDocumentTextSteps({ ...input, id: ID }, out)));
    json = ['{"doc":', ...doc, '}'].join('');
    return ID;
  }, new Date());
  if (!read.ok) throw new Error(read.message);
  return { read, json };
}

const text = moneySessionText(GAMES);
const medians: Record<string, number[]> = { parse: [], import: [], importWait: [], replyParse: [], open: [], openWait: [] };
let turns = 0;
let jsonBytes = 0;
for (let run = 0; run < RUNS; run++) {
  const parseStart = performance.now();
  parseMatchText(text);
  medians.parse!.push(performance.now() - parseStart);

  const imported = await withLongestWait(() => importOnce(text));
  medians.import!.push(imported.took);
  medians.importWait!.push(imported.longestWait);
  const { read, json } = imported.value;
  if (read.ok) turns = read.saved.review.games.reduce((sum, game) => sum + game.turns.length, 0);
  jsonBytes = json.length;

  const replyStart = performance.now();
  const stored = (JSON.parse(json) as { doc: unknown }).doc;
  medians.replyParse!.push(performance.now() - replyStart);
  const opened = await withLongestWait(() => runInSlices(readMatchDocumentSteps(stored)));
  medians.open!.push(opened.took);
  medians.openWait!.push(opened.longestWait);
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const ms = (value: number) => `${value.toFixed(0)} ms`;
console.log(`${GAMES} games, ${turns} turns, ${(text.length / 1e6).toFixed(2)} MB of match text, ${(jsonBytes / 1e6).toFixed(1)} MB of document text; medians of ${RUNS}`);
console.log(`baseline: parseMatchText of the file         ${ms(median(medians.parse!))}`);
console.log(`import in slices (read, replay, document)    ${ms(median(medians.import!))}  ratio ${(median(medians.import!) / median(medians.parse!)).toFixed(1)}  longest wait ${ms(median(medians.importWait!))}`);
console.log(`open: the reply's JSON parse, in one go      ${ms(median(medians.replyParse!))}`);
console.log(`open: the document read in slices            ${ms(median(medians.open!))}  longest wait ${ms(median(medians.openWait!))}`);
