import { describe, expect, it } from 'vitest';
import type { InstallProgress } from './commands';
import type { AvailableEngine, EngineCatalogueView, InstalledEngine } from '../host/commands';
import { progressFraction, progressText, rowAction, rows } from './rows';

function offer(id: string, status: AvailableEngine['status'], latest: string | null = '2.0.0'): AvailableEngine {
  return {
    id,
    name: `Engine ${id}`,
    description: 'd',
    licence: 'GPL-3.0',
    sourceUrl: `https://src.test/${id}`,
    latest: latest ? { version: latest, sizeBytes: 3145728 } : null,
    installedVersion: null,
    status,
    problem: '',
  };
}

function installed(id: string, version = '1.0.0', usable = true): InstalledEngine {
  return { id, name: `Local ${id}`, version, path: `/e/${id}/${version}`, usable, problem: usable ? null : 'missing bin/x' };
}

const catalogue = (...engines: AvailableEngine[]): EngineCatalogueView => ({ url: 'https://c.test', platform: 'linux-x86_64', engines });

describe('rows', () => {
  it('lists catalogue engines first, then engines installed only here', () => {
    const list = rows(catalogue(offer('a', 'current'), offer('b', 'not-installed')), [
      installed('z'),
      installed('a', '0.9.0'),
      installed('a', '1.0.0'),
    ]);
    expect(list.map((row) => [row.id, row.name, row.installed?.version ?? null, row.offer?.id ?? null])).toEqual([
      ['a', 'Engine a', '1.0.0', 'a'],
      ['b', 'Engine b', null, 'b'],
      ['z', 'Local z', '1.0.0', null],
    ]);
    expect(list[2]).toMatchObject({ description: '', licence: '', sourceUrl: '' });
  });

  it('before a catalogue arrives every installed engine is a row of its own', () => {
    expect(rows(null, [installed('x')]).map((row) => row.offer)).toEqual([null]);
  });
});

describe('rowAction', () => {
  const cases: [string, AvailableEngine | null, InstalledEngine | null, string | null][] = [
    ['repair wins over a current status', offer('a', 'current'), installed('a', '2.0.0', false), 'Repair 2.0.0 · 3.0 MB'],
    ['update', offer('a', 'outdated'), installed('a'), 'Update to 2.0.0 · 3.0 MB'],
    ['download', offer('a', 'not-installed'), null, 'Download 2.0.0 · 3.0 MB'],
    ['current offers nothing', offer('a', 'current'), installed('a', '2.0.0'), null],
    ['no latest release, even broken', offer('a', 'unavailable', null), installed('a', '1.0.0', false), null],
    ['not in the catalogue', null, installed('a'), null],
  ];
  it.each(cases)('%s', (_, engineOffer, entry, label) => {
    const [row] = rows(engineOffer ? catalogue(engineOffer) : null, entry ? [entry] : []);
    expect(rowAction(row!)?.label ?? null).toBe(label);
  });
});

describe('progress line', () => {
  const cases: [Omit<InstallProgress, 'engineId' | 'version'>, string, number | null][] = [
    [{ phase: 'download', done: 1536, total: 3145728 }, 'Downloading… 1.5 KB of 3.0 MB', 1536 / 3145728],
    [{ phase: 'download', done: 100, total: null }, 'Downloading… 100 B', null],
    [{ phase: 'download', done: 100, total: 0 }, 'Downloading… 100 B of 0 B', null],
    [{ phase: 'download', done: 200, total: 100 }, 'Downloading… 200 B of 100 B', 1],
    [{ phase: 'verify', done: 0, total: null }, 'Checking the download…', null],
    [{ phase: 'extract', done: 2, total: 3 }, 'Installing… 2 of 3 files', 2 / 3],
    [{ phase: 'extract', done: 2, total: null }, 'Installing… 2 files', null],
  ];
  it.each(cases)('%j', (payload, text, fraction) => {
    const progress = { engineId: 'a', version: '1', ...payload };
    expect(progressText(progress)).toBe(text);
    expect(progressFraction(progress)).toBe(fraction);
  });

  it('the 1536 of 3145728 bar stands at 0.0%', () => {
    const fraction = progressFraction({ engineId: 'a', version: '1', phase: 'download', done: 1536, total: 3145728 })!;
    expect((fraction * 100).toFixed(1)).toBe('0.0');
  });
});
