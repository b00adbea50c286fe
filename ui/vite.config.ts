/// <reference types="node" />
import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

/**
 * The small entry sends the first reads and then imports the rest of the interface. The host
 * page names that rest (and what it imports) as module preloads, so that the browser fetches
 * and compiles it while the entry runs instead of after.
 */
function preloadInterface(): Plugin {
  return {
    name: "preload-interface",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const chunks = Object.values(ctx.bundle ?? {}).flatMap((c) => (c.type === "chunk" ? [c] : []));
        const rest = chunks.find((c) => c.facadeModuleId?.endsWith("/src/mount.tsx"));
        if (!rest) throw new Error("the interface chunk (src/mount.tsx) is missing from the build");
        const entries = new Set(chunks.filter((c) => c.isEntry).map((c) => c.fileName));
        const files = [rest.fileName, ...rest.imports].filter((file) => !entries.has(file));
        return files.map((file) => ({
          tag: "link",
          attrs: { rel: "modulepreload", crossorigin: true, href: `./${file}` },
          injectTo: "head" as const,
        }));
      },
    },
  };
}

/**
 * Test files that replace a module (vi.mock), or that say "@isolated-modules" because they
 * watch a lazily loaded view arrive, run each in a fresh module graph; the rest share one per
 * worker, which spares each of them loading React, the bridge and the views again (the suite
 * took 330 CPU-seconds, 95 this way). The list is read from the files themselves, so that a new
 * test that mocks a module is isolated without anyone keeping a list.
 */
function testFilesThatMockModules(): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.test\.tsx?$/.test(entry.name) && /\bvi\.(do)?mock\(|@isolated-modules/.test(readFileSync(path, "utf8")))
        found.push(path);
    }
  };
  walk("src");
  return found;
}
// Only Vitest needs the list; a build of the interface skips the scan.
const mockingTests = process.env.VITEST ? testFilesThatMockModules() : [];

// The built interface is embedded in the executable and served from the root
// of a custom scheme, so every asset URL must be relative.
export default defineConfig({
  base: "./",
  plugins: [react(), preloadInterface()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
    // One stylesheet for the whole interface, linked from the host page, also for the code
    // the entry loads after it has sent the first reads.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        // The host page's stylesheet carries the entry's name, as its script does.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
    // The desktop window is WebKitGTK (a Safari-class engine); the browser
    // shell may be any Chromium. Keep syntax and CSS within what both run.
    target: ["es2022", "chrome111", "safari16.4"],
  },
  test: {
    // Suites that render the whole workbench take seconds on a busy or two-core machine.
    testTimeout: 20_000,
    environment: "jsdom",
    // Worker threads start lighter than child processes (280 against 330 CPU-seconds isolated).
    pool: "threads",
    setupFiles: ["src/test-setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
    projects: [
      {
        extends: true,
        test: { name: "shared", include: ["src/**/*.test.ts", "src/**/*.test.tsx"], exclude: mockingTests, isolate: false },
      },
      // Each of these in a fresh context of a kept worker rather than a fresh worker: a third
      // less CPU (55 against 40 seconds), the set-up of the page environment most of it.
      { extends: true, test: { name: "isolated", include: mockingTests, pool: "vmThreads" } },
    ],
  },
});
