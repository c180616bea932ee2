import fc from 'fast-check';
import { describe, expect, test } from 'vitest';
import { readCubeAnalysis, readDescription, readMoveAnalysis, readPositionEvaluation } from './engines';

/** A finite number or null: what every numeric field of a read answer must be. */
function expectNumberOrNull(value: unknown): void {
  if (value !== null) expect(Number.isFinite(value)).toBe(true);
}

/** Answers as an engine might send them: any JSON, or the expected fields holding any JSON. */
const answer = (keys: readonly string[]) =>
  fc.oneof(
    fc.jsonValue({ maxDepth: 3 }),
    fc.dictionary(fc.constantFrom(...keys), fc.oneof(fc.jsonValue({ maxDepth: 2 }), fc.double()), { maxKeys: keys.length }),
  );

const OUTCOMES = ['WinProb', 'WinGammon', 'WinBackgammon', 'LoseGammon', 'LoseBackgammon'];

describe('reading engine answers', () => {
  test('a description of any shape reads as levels with ids, and texts and numbers where they belong', () => {
    const level = fc.dictionary(fc.constantFrom('id', 'kind', 'plyDepth', 'displayName', 'methods'), fc.jsonValue({ maxDepth: 2 }));
    const description = fc.oneof(
      fc.jsonValue({ maxDepth: 4 }),
      fc.record({
        engine: fc.dictionary(fc.constantFrom('family', 'name', 'version'), fc.jsonValue({ maxDepth: 1 })),
        levels: fc.oneof(fc.array(fc.oneof(level, fc.jsonValue({ maxDepth: 1 })), { maxLength: 4 }), fc.jsonValue({ maxDepth: 1 })),
        conventions: fc.dictionary(fc.constantFrom('plyBase', 'plyCounting'), fc.oneof(fc.jsonValue({ maxDepth: 1 }), fc.double())),
      }),
    );
    fc.assert(
      fc.property(description, (value) => {
        const read = readDescription(value);
        expect(typeof read.engine.family).toBe('string');
        for (const level of read.levels) {
          expect(typeof level.id).toBe('string');
          expect(level.id).not.toBe('');
          expect(typeof level.kind).toBe('string');
          expectNumberOrNull(level.plyDepth);
          for (const method of level.methods ?? []) expect(typeof method).toBe('string');
        }
        if (read.conventions.plyBase !== undefined) expectNumberOrNull(read.conventions.plyBase);
      }),
    );
  });

  test('an evaluation of any shape reads as numbers or nothing', () => {
    fc.assert(
      fc.property(answer(['Equity', 'CubefulEquity', ...OUTCOMES]), (value) => {
        Object.values(readPositionEvaluation(value)).forEach(expectNumberOrNull);
      }),
    );
  });

  test('a move analysis of any shape reads as alternatives with numbers or nothing and a notation', () => {
    const alternative = answer(['Rank', 'MoveNotation', 'Equity', 'ErrorVsBest', ...OUTCOMES]);
    const analysis = fc.oneof(fc.jsonValue({ maxDepth: 3 }), fc.record({ Alternatives: fc.oneof(fc.array(alternative, { maxLength: 5 }), fc.jsonValue()) }));
    fc.assert(
      fc.property(analysis, (value) => {
        for (const { MoveNotation, ...figures } of readMoveAnalysis(value).Alternatives) {
          expect(typeof MoveNotation).toBe('string');
          Object.values(figures).forEach(expectNumberOrNull);
        }
      }),
    );
  });

  test('a cube analysis of any shape reads as numbers or nothing and a known action or none', () => {
    const keys = ['NoDoubleEquity', 'TakeEquity', 'DropEquity', 'DoubleTakeGain', 'DoubleDropGain', 'RecommendedAction', 'TooGoodToDouble', 'OurWinProb', 'OppWinProb'];
    fc.assert(
      fc.property(fc.oneof(answer(keys), fc.record({ RecommendedAction: fc.oneof(fc.integer({ min: -1, max: 7 }), fc.double()) })), (value) => {
        const { RecommendedAction, TooGoodToDouble, ...figures } = readCubeAnalysis(value);
        expect(RecommendedAction === null || [0, 1, 2, 3, 4, 5].includes(RecommendedAction)).toBe(true);
        expect(TooGoodToDouble === null || typeof TooGoodToDouble === 'boolean').toBe(true);
        Object.values(figures).forEach(expectNumberOrNull);
      }),
    );
  });
});
