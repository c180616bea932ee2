// What the Engines section lists and offers: one row per catalogue engine and per engine
// installed only here, the action each row offers, and the words and fill of a progress line.

import { formatByteSize } from '../host/format';
import type { InstallProgress } from './commands';
import { type AvailableEngine, type EngineCatalogueView, type InstalledEngine, CatalogueStatus } from '../host/commands';
import { InstallPhase } from './commands';

export interface EngineRow {
  id: string;
  name: string;
  description: string;
  licence: string;
  sourceUrl: string;
  offer: AvailableEngine | null;
  installed: InstalledEngine | null;
}

export interface RowAction {
  label: string;
  version: string;
}

export function rows(catalogue: EngineCatalogueView | null, installed: readonly InstalledEngine[]): EngineRow[] {
  const offered = catalogue?.engines ?? [];
  const listed = new Set(offered.map((engine) => engine.id));
  const lastInstalled = (id: string): InstalledEngine | null =>
    installed.reduce<InstalledEngine | null>((last, entry) => (entry.id === id ? entry : last), null);
  return [
    ...offered.map((offer) => ({
      id: offer.id,
      name: offer.name,
      description: offer.description,
      licence: offer.licence,
      sourceUrl: offer.sourceUrl,
      offer,
      installed: lastInstalled(offer.id),
    })),
    ...installed
      .filter((entry) => !listed.has(entry.id))
      .map((entry) => ({
        id: entry.id,
        name: entry.name,
        description: '',
        licence: '',
        sourceUrl: '',
        offer: null,
        installed: entry,
      })),
  ];
}

export function rowAction(row: EngineRow): RowAction | null {
  const latest = row.offer?.latest;
  if (!row.offer || !latest) return null;
  const tail = `${latest.version} · ${formatByteSize(latest.sizeBytes)}`;
  if (row.installed && !row.installed.usable) return { label: `Repair ${tail}`, version: latest.version };
  if (row.offer.status === CatalogueStatus.Outdated) return { label: `Update to ${tail}`, version: latest.version };
  if (row.offer.status === CatalogueStatus.NotInstalled) return { label: `Download ${tail}`, version: latest.version };
  return null;
}

export function progressText(progress: InstallProgress): string {
  if (progress.phase === InstallPhase.Verify) return 'Checking the download…';
  if (progress.phase === InstallPhase.Extract) {
    return progress.total === null
      ? `Installing… ${progress.done} files`
      : `Installing… ${progress.done} of ${progress.total} files`;
  }
  return progress.total === null
    ? `Downloading… ${formatByteSize(progress.done)}`
    : `Downloading… ${formatByteSize(progress.done)} of ${formatByteSize(progress.total)}`;
}

/** The bar's fill from 0 to 1; none while verifying or without a known, non-zero total. */
export function progressFraction(progress: InstallProgress): number | null {
  if (progress.phase === InstallPhase.Verify || progress.total === null || progress.total === 0) return null;
  return Math.min(1, progress.done / progress.total);
}
