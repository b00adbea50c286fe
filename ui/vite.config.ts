import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";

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
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "jsdom",
    setupFiles: ["src/test-setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
