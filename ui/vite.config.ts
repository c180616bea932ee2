import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

// The page lives in assets/; the bundle is one script and one style sheet so the
// core can embed it as a fixed list of resources.
export default defineConfig({
  root: `${here}assets`,
  publicDir: `${here}assets/public`,
  base: './',
  plugins: [svelte()],
  build: {
    outDir: `${here}dist`,
    emptyOutDir: true,
    assetsDir: '',
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: {
      output: {
        entryFileNames: 'index.js',
        assetFileNames: (info) => (info.names?.[0]?.endsWith('.css') ? 'index.css' : '[name][extname]'),
        codeSplitting: false,
      },
    },
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    root: here,
    include: ['**/*.test.ts'],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
  },
});
