/// <reference types="node" />
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

/**
 * The offline gallery page, built on its own: the studio fills its placeholders when it exports
 * a gallery, so the page must be one file with its style and script inline. The script is built
 * as one classic script (it reads the two constants the studio writes before it) and placed with
 * the style sheet into the page's markup.
 */
const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const PAGE_NAME = "offline-gallery.html";

function singleFilePage(): Plugin {
  return {
    name: "single-file-gallery-page",
    apply: "build",
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).flatMap((c) => (c.type === "chunk" ? [c] : []));
      if (chunks.length !== 1) throw new Error(`the gallery page must build to one script, got ${chunks.length}`);
      const script = chunks[0]!.code.replace(/<\/(script)/gi, "<\\/$1");
      const style = readFileSync(here("src/delivery/gallery/page.css"), "utf8");
      const markup = readFileSync(here("src/delivery/gallery/template.html"), "utf8");
      if (!markup.includes("/*GALLERY_STYLE*/") || !markup.includes("/*GALLERY_SCRIPT*/"))
        throw new Error("the gallery markup lost its style or script slot");
      const page = markup.replace("/*GALLERY_STYLE*/", () => style.trim()).replace("/*GALLERY_SCRIPT*/", () => script.trim());
      for (const key of Object.keys(bundle)) delete bundle[key];
      this.emitFile({ type: "asset", fileName: PAGE_NAME, source: page });
    },
  };
}

export default defineConfig({
  publicDir: false,
  plugins: [singleFilePage()],
  build: {
    outDir: "dist-gallery",
    emptyOutDir: true,
    sourcemap: false,
    target: ["es2020", "chrome90", "safari14"],
    lib: { entry: here("src/delivery/gallery/page.ts"), formats: ["iife"], name: "BrevonixGalleryPage", fileName: () => "page.js" },
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
});
