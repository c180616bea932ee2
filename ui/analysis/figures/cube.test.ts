import { describe, expect, it } from 'vitest';
import { cubeVerdict } from './cube';
import { readCubeAnalysis } from '../engine/engines';

const cube = (fields: Record<string, unknown>) => readCubeAnalysis(fields);

describe('cubeVerdict', () => {
  it.each([
    ['a take', { NoDoubleEquity: 0.4, TakeEquity: 0.55, DropEquity: 1 }, 'Take', 0.55, 'Double, take'],
    ['too good, though the best is above no double', { NoDoubleEquity: 0.9, TakeEquity: 1.2, DropEquity: 1, TooGoodToDouble: true }, 'Drop', 1, 'Too good to double'],
    ['equal take and drop is a drop', { NoDoubleEquity: 0.2, TakeEquity: 0.5, DropEquity: 0.5 }, 'Drop', 0.5, 'Double, drop'],
    ['no double', { NoDoubleEquity: 0.3, TakeEquity: 0.1, DropEquity: 1 }, 'Take', 0.3, 'No double'],
  ])('%s', (_what, fields, answer, best, rightAction) => {
    expect(cubeVerdict(cube(fields))).toMatchObject({ answer, best, rightAction });
  });

  it('none when an equity is missing or not a number', () => {
    expect(cubeVerdict(cube({ NoDoubleEquity: 0.4, TakeEquity: 'x', DropEquity: 1 }))).toBeNull();
  });
});
