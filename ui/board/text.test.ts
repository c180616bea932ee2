import { describe, expect, test } from 'vitest';
import { labelRoom } from './text';

const LEAST_LABEL_PX = 13.6;

describe('the room of the board labels', () => {
  test.each([
    // px a unit, number and info font on screen, rail, row
    [0, 0.26 * 48, 0.29 * 48, 24, 33.6], // not measured: the drawn sizes
    [1.2, 0.26 * 48 * 1.2, 0.29 * 48 * 1.2, 24, 33.6], // a large board draws them at their own size
    [0.763, LEAST_LABEL_PX, LEAST_LABEL_PX, 24, 33.6], // a smaller one grows them to the least size
    [0.521, LEAST_LABEL_PX, LEAST_LABEL_PX, 31.1, 43.5], // the rails and rows grow with them
    [0.368, 0.62 * 48 * 0.368, 10.5, 35.4, 47.5], // no wider than a point, a row's texts side by side
  ])('at %s px a unit', (scale, numberPx, infoPx, rail, row) => {
    const room = labelRoom(48, true, scale, LEAST_LABEL_PX);
    const onScreen = scale || 1;
    expect(room.numberFont * onScreen).toBeCloseTo(numberPx, 1);
    expect(room.infoFont * onScreen).toBeCloseTo(infoPx, 1);
    expect([room.railH, room.playerRowH]).toEqual([expect.closeTo(rail, 1), expect.closeTo(row, 1)]);
    expect(room.numberFont).toBeLessThanOrEqual(0.84 * room.railH + 1e-9);
    expect(room.infoFont).toBeLessThanOrEqual(0.6 * room.playerRowH + 1e-9);
  });

  test('without player rows the rows take no room at any size', () => {
    expect(labelRoom(48, false, 0.3, LEAST_LABEL_PX).playerRowH).toBe(0);
    expect(labelRoom(48, true, Number.NaN, LEAST_LABEL_PX)).toEqual(labelRoom(48, true, 0, LEAST_LABEL_PX));
    expect(labelRoom(48, true, 0.5, Number.NaN)).toEqual(labelRoom(48, true, 0, 0));
  });
});
