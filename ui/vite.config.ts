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
        // Sounds keep a content tag in their name (assets/shake1-XXXXXXXX.wav); the core embeds
        // whatever lands under assets/.
        assetFileNames: (info) => {
          const name = info.names?.[0] ?? '';
          if (name.endsWith('.css')) return 'index.css';
          return name.endsWith('.wav') ? 'assets/[name]-[hash][extname]' : '[name][extname]';
        },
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
