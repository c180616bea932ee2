import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

// The page lives in assets/. The entry script (index.js) holds the frame and the home screen;
// every other screen is a chunk of its own, loaded when first opened. The core embeds every file
// the build writes, and the manifest (.vite/manifest.json, not embedded) is the build's mark that
// the output is complete.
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
    manifest: true,
    rolldownOptions: {
      output: {
        entryFileNames: 'index.js',
        // Beside index.js, so that a chunk resolves from the page's folder however deep the
        // address it is served under.
        chunkFileNames: '[name]-[hash].js',
        // Sounds keep a content tag in their name (assets/shake1-XXXXXXXX.wav); the core embeds
        // whatever lands under assets/.
        assetFileNames: (info) => {
          const name = info.names?.[0] ?? '';
          if (name.endsWith('.css')) return 'index.css';
          return name.endsWith('.wav') ? 'assets/[name]-[hash][extname]' : '[name][extname]';
        },
      },
    },
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    root: here,
    include: ['**/*.test.ts'],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
    setupFiles: ['host/testing/properties.ts'],
    // A deadline for a test that has stopped, not for a slow one: on a loaded or two-core
    // machine a property test or a corpus walk takes many times the 5 s vitest gives by default.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
