import fc from 'fast-check';
import { describe, expect, test } from 'vitest';
import { type ControlPreset, type Gesture, isShippedPreset } from './bindings';
import { loadControlPresets } from './presets';
import { InteractionScheme } from './schemes';

const name = fc.string({ minLength: 1, maxLength: 12 });
const modifiers = fc.record({ ctrl: fc.boolean(), shift: fc.boolean(), alt: fc.boolean() }, { requiredKeys: [] });
const gestureArb: fc.Arbitrary<Gesture> = fc.oneof(
  fc.tuple(name, modifiers).map(([key, held]) => ({ kind: 'key' as const, key, ...held })),
  fc
    .tuple(fc.constantFrom(0, 1, 2), fc.option(fc.integer({ min: 1, max: 3 }), { nil: undefined }), modifiers)
    .map(([button, clicks, held]) => ({ kind: 'mouse' as const, button, ...(clicks === undefined ? {} : { clicks }), ...held })),
);
const presetArb: fc.Arbitrary<ControlPreset> = fc
  .record({
    id: name.map((id) => `user-${id}`),
    name,
    description: fc.string({ maxLength: 20 }),
    bindings: fc.dictionary(name, gestureArb, { maxKeys: 4 }),
    interaction: fc.constantFrom(...Object.values(InteractionScheme)),
    basedOn: fc.option(name, { nil: undefined }),
    unbound: fc.option(fc.array(name, { minLength: 1, maxLength: 3 }), { nil: undefined }),
  })
  .map(({ basedOn, unbound, ...preset }) => ({ ...preset, ...(basedOn === undefined ? {} : { basedOn }), ...(unbound === undefined ? {} : { unbound }) }));
const storedArb = fc.record({
  activeId: name,
  custom: fc.uniqueArray(presetArb, { selector: (preset) => preset.id, maxLength: 4 }),
});

/** The value as the settings file keeps it: written as JSON and read back. */
const throughJson = (value: unknown): unknown => JSON.parse(JSON.stringify(value));

describe('loading the control presets', () => {
  test('presets as they are saved load back exactly, with nothing dropped', () => {
    fc.assert(
      fc.property(storedArb, (stored) => {
        expect(loadControlPresets(throughJson(stored))).toEqual({ settings: stored, dropped: [] });
      }),
    );
  });

  test('any stored value loads as sound presets that load again unchanged', () => {
    const damaged = fc.oneof(
      fc.jsonValue({ maxDepth: 4 }),
      fc.record({ activeId: fc.jsonValue({ maxDepth: 1 }), custom: fc.array(fc.oneof(presetArb, fc.jsonValue({ maxDepth: 3 })), { maxLength: 4 }) }, { requiredKeys: [] }),
      fc.tuple(storedArb, fc.string({ maxLength: 8 }), fc.jsonValue({ maxDepth: 2 })).map(([stored, key, value]) => ({
        ...stored,
        custom: stored.custom.map((preset, index) => (index === 0 ? { ...preset, [key]: value } : preset)),
      })),
    );
    fc.assert(
      fc.property(damaged, (stored) => {
        const { settings } = loadControlPresets(stored);
        expect(settings.activeId).not.toBe('');
        const ids = settings.custom.map((preset) => preset.id);
        expect(new Set(ids).size).toBe(ids.length);
        expect(ids.filter(isShippedPreset)).toEqual([]);
        expect(loadControlPresets(throughJson(settings))).toEqual({ settings, dropped: [] });
      }),
    );
  });
});
