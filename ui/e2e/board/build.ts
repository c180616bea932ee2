/**
 * Builds the board's test page into one script that a test injects into the real window:
 * the board component and move entry as the bundle has them, styles injected by the script,
 * the sound takes inlined (the window serves only its own bundle's files).
 */
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));

export async function buildBoardPage(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), 'kr-board-page-'));
  try {
    await build({
      configFile: false,
      logLevel: 'warn',
      root: here,
      plugins: [svelte({ compilerOptions: { css: 'injected' }, configFile: false })],
      build: {
        outDir,
        emptyOutDir: true,
        assetsInlineLimit: () => true,
        minify: false,
        lib: { entry: join(here, 'page.ts'), formats: ['iife'], name: 'krBoardPage', fileName: () => 'page.js' },
      },
    });
    return readFileSync(join(outDir, 'page.js'), 'utf8');
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}
