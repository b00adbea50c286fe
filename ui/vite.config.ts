import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The built interface is embedded in the executable and served from the root
// of a custom scheme, so every asset URL must be relative.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
});
