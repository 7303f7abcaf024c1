import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The native program embeds whatever lands in ../dist, keyed by path. It expects
// exactly one script and one style sheet under /assets/ next to index.html and
// icon.png, so code splitting and the preload helper are switched off.
export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}', 'test/**/*.test.{js,jsx}'],
    setupFiles: ['test/setup.js'],
    restoreMocks: true,
  },
});
