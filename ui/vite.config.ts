// Builds the page into one module script, one style sheet, the document and
// the mark; the shell embeds exactly these files (see scripts/embed.mjs).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The product mark served as "/logo.png": the 256-pixel PNG of the program's
// icon (TARNEL_LOGO, set by the build, names it too).
const logo = process.env.TARNEL_LOGO || resolve(__dirname, "../icons/tarnel-256.png");

function mark(): Plugin {
  return {
    name: "tarnel-mark",
    configureServer(server) {
      server.middlewares.use("/logo.png", (_req, res) => {
        res.setHeader("Content-Type", "image/png");
        res.end(readFileSync(logo));
      });
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "logo.png", source: readFileSync(logo) });
    },
  };
}

export default defineConfig({
  plugins: [mark()],
  // Preact's automatic JSX runtime, compiled by esbuild: no Babel, no React plugin.
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    // The web view is WebKitGTK 2.4x; one chunk, so the policy hashes one script.
    target: "es2022",
    modulePreload: false,
    assetsInlineLimit: 0,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    env: { TZ: "UTC" },
    setupFiles: ["src/test_setup.ts"],
    // A test's work takes several times as long on a loaded machine (the
    // whole suite runs in parallel beside the C++ build's tests): the limit
    // only ends a test that hangs.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
