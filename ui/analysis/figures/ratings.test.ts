import { describe, expect, it } from 'vitest';
import { classifyMove, errorBadge, errorRateTier, estimatedElo, prTier } from './ratings';

describe('move classes and badges', () => {
  it.each([
    [0, 'Outplay', null],
    [0.01, 'Outplay', null],
    [-0.01, 'Outplay', null],
    [0.0101, 'Good', null],
    [0.0149, 'Good', null],
    [0.015, 'Good', '?!'],
    [0.3 - 0.22 - 0.06, 'Error', '?!'],
    [0.02, 'Error', '?!'],
    [0.04, 'Error', '?'],
    [0.0799, 'Error', '?'],
    [0.3 - 0.22, 'Blunder', '??'],
    [0.08, 'Blunder', '??'],
    [-0.5, 'Blunder', '??'],
  ])('a loss of %s is %s with badge %s', (loss, label, badge) => {
    expect(classifyMove(loss).label).toBe(label);
    expect(classifyMove(loss).styleClass).toBe(`cls-${label.toLowerCase()}`);
    expect(errorBadge(loss)?.badge ?? null).toBe(badge);
  });

  it('badges carry their label and style; no loss gives none', () => {
    expect(errorBadge(0.09)).toEqual({ badge: '??', label: 'blunder', styleClass: 'err-blunder' });
    expect(errorBadge(0.05)).toEqual({ badge: '?', label: 'error', styleClass: 'err-bad' });
    expect(errorBadge(0.02)).toEqual({ badge: '?!', label: 'doubtful', styleClass: 'err-doubtful' });
    expect([errorBadge(null), errorBadge(undefined), errorBadge(NaN)]).toEqual([null, null, null]);
  });
});

describe('tiers', () => {
  it.each([
    [-0.1, 'Wow!'],
    [0, 'World champ'],
    [2.4999, 'World champ'],
    [2.5, 'World class'],
    [5, 'Expert'],
    [7.5, 'Advanced'],
    [12.5, 'Intermediate'],
    [17.5, 'Casual'],
    [22.5, 'Beginner'],
    [29.99, 'Beginner'],
    [30, 'Distracted'],
    [300, 'Distracted'],
  ])('PR %s is %s', (pr, tier) => {
    expect(prTier(pr)).toBe(tier);
  });

  it.each([
    [-1, 'Supernatural'],
    [0, 'Supernatural'],
    [1.99, 'Supernatural'],
    [2, 'World class'],
    [5, 'Expert'],
    [8, 'Advanced'],
    [12, 'Intermediate'],
    [18, 'Casual player'],
    [26, 'Beginner'],
    [35, 'Awful!'],
  ])('error rate %s is %s', (rate, tier) => {
    expect(errorRateTier(rate)).toBe(tier);
  });
});

describe('estimated rating', () => {
  it.each([
    [0, 2240],
    [14, 1732],
    [30, 1167],
  ])('PR %s gives about %s', (pr, rating) => {
    expect(Math.round(estimatedElo(pr))).toBe(rating);
  });

  it('PR 14 gives exactly 1732', () => {
    expect(estimatedElo(14)).toBe(1732);
  });
});
