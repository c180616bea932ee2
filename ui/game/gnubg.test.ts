// Differential tests against GNU Backgammon, run as a program: position IDs, match IDs, the
// set of legal plays by resulting position, and their notation, over a seeded random corpus.

import { beforeAll, describe, expect, test } from 'vitest';
import { type PositionRecord, Side, flipBoard } from './board';
import { decodeMatchId, decodePositionBoard, encodeMatchId, encodePositionId } from './ids';
import { formatPlayNotation, parsePlayNotation } from './notation';
import { generatePlays, playResultKey } from './plays';
import { ALL_ROLLS, CORPUS_TEST_TIMEOUT_MS, blockedCorpus, randomCorpus, randomRecord, seededRandom } from './testing/corpus';
import { type OracleAnswer, type OracleMatchQuestion, askGnubg, gnubgForComparison } from './testing/gnubg';

const POSITIONS = 400;
const POSITIONS_WITH_PLAYS = 160;
const MATCHES = 400;

const corpus = randomCorpus(20260101, POSITIONS);
// Asked for their plays after the corpus: positions where a roll often plays one die only.
const blocked = blockedCorpus(20261216, 120);
const records: PositionRecord[] = (() => {
  const random = seededRandom(7);
  return corpus.slice(0, MATCHES).map((position) => randomRecord(random, position.points));
})();

function matchQuestion(record: PositionRecord): OracleMatchQuestion {
  return {
    cube: record.cubeValue,
    owner: record.cubeOwner === 'center' ? -1 : record.cubeOwner === 'bottom' ? 0 : 1,
    move: record.turn === 'bottom' ? 0 : 1,
    matchLength: record.matchLength,
    bottomScore: record.bottomScore,
    topScore: record.topScore,
    crawford: record.crawford === true ? 1 : 0,
    doubled: record.dice.isDoubleOffered === true ? 1 : 0,
    die1: record.dice.die1,
    die2: record.dice.die2,
  };
}

function bits(text: string, count: number): string {
  const bytes = Buffer.from(text, 'base64');
  let out = '';
  for (let i = 0; i < count; i++) out += ((bytes[i >> 3]! >> (i & 7)) & 1).toString();
  return out;
}

const available = gnubgForComparison();

describe.skipIf(!available)('agreement with GNU Backgammon', { timeout: CORPUS_TEST_TIMEOUT_MS }, () => {
  let oracle: OracleAnswer;

  beforeAll(async () => {
    oracle = await askGnubg(
      {
        positions: [...corpus, ...blocked].map((position, index) => ({
          slots: position.points.map((slot) => [slot.owner, slot.count] as [string | null, number]),
          side: position.side,
          ourId: encodePositionId(position.points, position.side),
          plays: index < POSITIONS_WITH_PLAYS || index >= corpus.length,
          rolls: [...ALL_ROLLS],
        })),
        matches: records.map(matchQuestion),
      },
      6,
    );
  }, 110_000);

  test('position IDs are written and read as gnubg writes them', () => {
    const wrong: string[] = [];
    corpus.forEach((position, index) => {
      const answer = oracle.positions[index]!;
      const ours = encodePositionId(position.points, position.side);
      if (ours !== answer.id) wrong.push(`#${index}: wrote ${ours}, gnubg ${answer.id}`);
      const board = decodePositionBoard(answer.id);
      const read = position.side === Side.Top ? flipBoard(board) : board;
      if (JSON.stringify(read) !== JSON.stringify(position.points)) wrong.push(`#${index}: misread ${answer.id}`);
    });
    expect(wrong).toEqual([]);
  });

  test('match IDs agree in bits 0-65 and read back to the record', () => {
    const wrong: string[] = [];
    records.forEach((record, index) => {
      const ours = encodeMatchId(record);
      const theirs = oracle.matches[index]!;
      if (bits(ours, 66) !== bits(theirs, 66)) wrong.push(`#${index}: wrote ${ours}, gnubg ${theirs}`);
      const read = decodeMatchId(theirs);
      const expected = {
        cubeValue: record.cubeValue,
        cubeOwner: record.cubeOwner,
        matchLength: record.matchLength,
        bottomScore: record.bottomScore,
        topScore: record.topScore,
        crawford: record.crawford === true,
        die1: record.dice.die1,
        die2: record.dice.die2,
        doubleOffered: record.dice.isDoubleOffered === true,
        resignOffered: 'none',
        turn: record.turn,
      };
      if (JSON.stringify(read) !== JSON.stringify(expected)) wrong.push(`#${index}: misread ${theirs}`);
    });
    expect(wrong).toEqual([]);
  });

  test('every roll gives the legal plays gnubg lists, with its notation', () => {
    const wrong: string[] = [];
    let compared = 0;
    corpus.slice(0, POSITIONS_WITH_PLAYS).forEach((position, index) => {
      const { points, side } = position;
      ALL_ROLLS.forEach(([die1, die2], rollIndex) => {
        const where = `#${index} ${encodePositionId(points, side)} (${side}) ${die1}-${die2}`;
        const theirs = new Map<string, string>();
        for (const [notation, opponent, mover] of oracle.positions[index]!.rolls![rollIndex]!) {
          const key = String.fromCharCode(...opponent, ...mover);
          theirs.set(key, notation);
          const named = parsePlayNotation(notation).map((move) => [move.from, move.to] as const);
          if (playResultKey(points, side, named) !== key) wrong.push(`${where}: ${notation} does not lead to its board`);
        }
        const ours = generatePlays(points, side, die1, die2);
        if (ours.length !== theirs.size) wrong.push(`${where}: ${ours.length} plays, gnubg ${theirs.size}`);
        for (const play of ours) {
          const notation = formatPlayNotation(points, side, play);
          const expected = theirs.get(play.resultKey);
          if (expected === undefined) wrong.push(`${where}: ${notation} is not a gnubg play`);
          else if (expected !== notation) wrong.push(`${where}: wrote ${notation}, gnubg ${expected}`);
          compared++;
        }
      });
    });
    expect(wrong.slice(0, 20)).toEqual([]);
    expect(compared).toBeGreaterThan(0);
  });

  test('a roll of which one die only can be played keeps the plays gnubg lists, the dice named in either order', () => {
    const wrong: string[] = [];
    let oneDieOnly = 0;
    blocked.forEach(({ points, side }, index) => {
      ALL_ROLLS.forEach(([high, low], rollIndex) => {
        if (high === low) return;
        const theirs = new Set(oracle.positions[corpus.length + index]!.rolls![rollIndex]!.map(([, opponent, mover]) => String.fromCharCode(...opponent, ...mover)));
        const orders = [[high, low], [low, high]] as const;
        for (const [die1, die2] of orders) {
          const ours = generatePlays(points, side, die1, die2);
          const keys = new Set(ours.map((play) => play.resultKey));
          const differs = keys.size !== theirs.size || [...keys].some((key) => !theirs.has(key));
          if (differs) wrong.push(`${encodePositionId(points, side)} (${side}) ${die1}-${die2}: ${ours.map((play) => formatPlayNotation(points, side, play)).join(', ')}`);
          if (die1 === high && ours.length > 0 && ours.every((play) => play.moves.length === 1)) oneDieOnly++;
        }
      });
    });
    expect(wrong.slice(0, 20)).toEqual([]);
    // The corpus is there for these rolls: it must hold some.
    expect(oneDieOnly).toBeGreaterThan(0);
  });
});
