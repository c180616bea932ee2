import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';

// The interface's folders are layers: each may import only the folders listed for it here, all of
// them below it. This is the page's twin of the core's "may include" table in src/README.md, and
// each folder's README says the same in words. Tests, test helpers and the end-to-end suite are
// not production code and are left out.
const ALLOWED: Record<string, readonly string[]> = {
  host: [],
  game: [],
  board: ['host', 'game', 'assets'],
  'analysis/engine': ['host', 'game'],
  'analysis/figures': ['game', 'analysis/engine'],
  'analysis/runs': ['host', 'game', 'analysis/engine', 'analysis/figures'],
  'analysis/views': ['host', 'game', 'board', 'analysis/engine', 'analysis/figures', 'analysis/runs'],
  analysis: ['analysis/engine', 'analysis/figures', 'analysis/runs'],
  library: ['host', 'game', 'analysis/engine', 'analysis/figures'],
  peer: ['host', 'game'],
  engines: ['host', 'analysis/engine'],
  account: ['host'],
  prefs: ['host', 'game', 'board'],
  panes: ['host', 'game', 'board', 'analysis/engine', 'analysis/figures', 'analysis/runs', 'analysis/views', 'prefs'],
  play: [
    'host', 'game', 'board', 'analysis/engine', 'analysis/figures', 'analysis/runs', 'analysis/views',
    'library', 'peer', 'account', 'prefs', 'panes',
  ],
  setup: ['host', 'game', 'board', 'analysis/engine', 'analysis/figures', 'analysis/runs', 'analysis/views', 'prefs', 'panes'],
  review: [
    'host', 'game', 'board', 'analysis/engine', 'analysis/figures', 'analysis/runs', 'analysis/views',
    'library', 'peer', 'prefs', 'panes',
  ],
  transcribe: [
    'host', 'game', 'board', 'analysis/engine', 'analysis/figures', 'analysis/runs', 'analysis/views',
    'library', 'prefs', 'panes',
  ],
  shell: [
    'host', 'game', 'board', 'analysis/engine', 'analysis/views', 'library', 'engines', 'account', 'prefs',
    'play', 'setup', 'review', 'transcribe', 'assets',
  ],
  assets: [],
};

const ui = fileURLToPath(new URL('.', import.meta.url));
const SKIPPED_FOLDERS = new Set(['node_modules', 'dist', 'e2e', 'testing']);

function productionFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return SKIPPED_FOLDERS.has(name) ? [] : productionFiles(path);
    return /\.(ts|svelte)$/.test(name) && !name.includes('.test.') && !name.endsWith('.config.ts') ? [path] : [];
  });
}

/** The layer a file belongs to: its top folder, or for analysis the part of it. */
function layerOf(file: string): string | null {
  const parts = file.split('/');
  if (parts.length < 2) return null;
  if (parts[0] === 'analysis' && parts.length > 2) return `analysis/${parts[1]}`;
  return parts[0]!;
}

const IMPORT = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}\/[^'"?]*)(?:\?[^'"]*)?['"]/g;

function resolveImport(fromFile: string, specifier: string): string {
  const base = normalize(join(dirname(fromFile), specifier));
  for (const candidate of [base, `${base}.ts`, join(base, 'index.ts')]) {
    try {
      if (statSync(join(ui, candidate)).isFile()) return candidate;
    } catch {
      // not this form of the path; try the next
    }
  }
  throw new Error(`${fromFile}: cannot resolve ${specifier}`);
}

interface Edge {
  from: string;
  to: string;
}

function importEdges(): Edge[] {
  return productionFiles(ui)
    .map((path) => relative(ui, path))
    .flatMap((file) =>
      [...readFileSync(join(ui, file), 'utf8').matchAll(IMPORT)].map((match) => ({ from: file, to: resolveImport(file, match[1]!) })),
    );
}

function cycleIn(graph: ReadonlyMap<string, ReadonlySet<string>>): string[] | null {
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (node: string): string[] | null => {
    if (state.get(node) === 'done') return null;
    if (state.get(node) === 'open') return [...path.slice(path.indexOf(node)), node];
    state.set(node, 'open');
    path.push(node);
    for (const next of graph.get(node) ?? []) {
      const found = visit(next);
      if (found) return found;
    }
    path.pop();
    state.set(node, 'done');
    return null;
  };
  for (const node of graph.keys()) {
    const found = visit(node);
    if (found) return found;
  }
  return null;
}

describe('interface layers', () => {
  const edges = importEdges();

  test('every import between folders is one the table allows', () => {
    const refused = edges
      .map(({ from, to }) => ({ from, to, fromLayer: layerOf(from), toLayer: layerOf(to) }))
      .filter(({ fromLayer, toLayer }) => fromLayer !== toLayer)
      .filter(({ fromLayer, toLayer }) => fromLayer === null || toLayer === null || !(ALLOWED[fromLayer] ?? []).includes(toLayer))
      .map(({ from, to }) => `${from} -> ${to}`);
    expect(refused).toEqual([]);
  });

  test('the allowed layers form no cycle, and the game model imports no other folder', () => {
    const graph = new Map(Object.entries(ALLOWED).map(([layer, below]) => [layer, new Set(below)]));
    expect(cycleIn(graph)).toBeNull();
    expect(ALLOWED.game).toEqual([]);
    expect(ALLOWED.host).toEqual([]);
  });

  test('no two production modules import each other, however indirectly', () => {
    const graph = new Map<string, Set<string>>();
    for (const { from, to } of edges) graph.set(from, (graph.get(from) ?? new Set()).add(to));
    expect(cycleIn(graph)).toBeNull();
  });
});
