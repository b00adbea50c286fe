// Gallery first paint and scrolling on a 20,000-asset library, in headless Chromium.
//
// Serves the built interface (ui/dist, or $UI_DIST) and opens it over the
// demonstration bridge with 19,975 generated assets added to the 25 samples.
// Measures, over several page loads, the time from navigation start to the
// first animation frame after the gallery drew its first cards (budget 500 ms),
// against the same page over the 25 samples alone (the baseline of the run),
// then scrolls the content area in steady steps through 2,000 items in each
// picture layout, recording the interval between animation frames (budget: no
// frame over 50 ms) and the longest task the page reported.
//
//   cd ui && npm run build && node ../bench/gallery_scroll.mjs [runs]

import { stat } from "node:fs/promises";
import path from "node:path";
import { distDir, launchChromium, serveDist } from "../tests/e2e/harness.mjs";

const LIBRARY_SIZE = 20_000;
const SAMPLE_ASSETS = 25;
const ITEMS_TO_SCROLL = 2_000;
const FIRST_PAINT_BUDGET_MS = 500;
const FRAME_BUDGET_MS = 50;
const SCROLL_STEP_PX = 180;
const runs = Number(process.argv[2] ?? 5);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

/** Installed before any page script: the library size and the first-paint probe. */
function probe(extra) {
  globalThis.__BREVONIX_DEMO_EXTRA_ASSETS__ = extra;
  globalThis.__benchLongTasks = [];
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) globalThis.__benchLongTasks.push(entry.duration);
    }).observe({ type: "longtask", buffered: true });
  } catch {
    // No long-task timing in this browser.
  }
  const observer = new MutationObserver(() => {
    if (!document.querySelector(".gallery [data-asset-id]")) return;
    observer.disconnect();
    requestAnimationFrame(() => {
      globalThis.__benchFirstPaint = performance.now();
    });
  });
  observer.observe(document, { childList: true, subtree: true });
}

/** Scrolls the content area a step per frame until the gallery draws the item at position `items`. */
function scrollThrough({ items, step }) {
  return new Promise((resolve, reject) => {
    const scroller = document.querySelector(".content-area");
    if (!scroller) return reject(new Error("no content area"));
    const loaded = () => {
      const text = document.querySelector(".title-bar__count")?.textContent ?? "";
      return Number(text.split("/")[0].trim()) || 0;
    };
    const furthestDrawn = () =>
      Math.max(0, ...[...document.querySelectorAll(".gallery-slot")].map((slot) => Number(slot.dataset.index)));
    globalThis.__benchLongTasks = [];
    const frames = [];
    let last = performance.now();
    const started = last;
    const tick = (now) => {
      frames.push(now - last);
      last = now;
      if (furthestDrawn() >= items) {
        resolve({ frames, loaded: loaded(), seconds: (now - started) / 1000, longTasks: globalThis.__benchLongTasks });
        return;
      }
      if (now - started > 120_000) return reject(new Error(`stuck at ${loaded()} items`));
      scroller.scrollTop += step;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

async function main() {
  await stat(path.join(distDir, "index.html")).catch(() => {
    throw new Error(`${distDir}/index.html not found; build the interface first (npm run build in ui/)`);
  });
  const server = await serveDist();
  const url = `http://127.0.0.1:${server.address().port}/?demo=1`;
  let browser;
  /** First-paint times of `runs` fresh loads with `extra` generated assets; the last browser stays open. */
  const firstPaintsWith = async (extra, expectedCount) => {
    const times = [];
    for (let run = 0; run < runs; run++) {
      await browser?.close();
      browser = await launchChromium({ width: 1440, height: 900 });
      const { page } = browser;
      await page.addInitScript(probe, extra);
      await page.goto(url);
      await page.waitForFunction(() => globalThis.__benchFirstPaint !== undefined, null, { timeout: 30_000 });
      times.push(await page.evaluate(() => globalThis.__benchFirstPaint));
      const shown = await page.locator(".title-bar__count").textContent();
      // The sample's lineage chains collapse 7 versions; any other count means another library.
      if (!shown.includes(String(expectedCount))) throw new Error(`unexpected library size in the title bar: ${shown}`);
    }
    return times;
  };
  try {
    // Baseline in the same run: the 25-asset sample library, on the same machine and load.
    const baseline = await firstPaintsWith(0, SAMPLE_ASSETS - 7);
    const firstPaints = await firstPaintsWith(LIBRARY_SIZE - SAMPLE_ASSETS, LIBRARY_SIZE - 7);
    console.log(
      `first gallery paint, ${LIBRARY_SIZE} assets, ${runs} loads: median ${median(firstPaints).toFixed(0)} ms, ` +
        `max ${Math.max(...firstPaints).toFixed(0)} ms (budget ${FIRST_PAINT_BUDGET_MS} ms) ` +
        `${median(firstPaints) <= FIRST_PAINT_BUDGET_MS ? "OK" : "OVER BUDGET"}; ` +
        `${SAMPLE_ASSETS}-asset baseline median ${median(baseline).toFixed(0)} ms, ratio ` +
        `${(median(firstPaints) / median(baseline)).toFixed(2)}`,
    );

    const { page } = browser;
    for (const [layout, button] of [
      ["justified", "等高对齐行 (⌥1)"],
      ["waterfall", "瀑布流 (⌥2)"],
      ["grid", "整齐方格 (⌥3)"],
    ]) {
      await page.getByRole("button", { name: button }).click();
      await page.locator(`.gallery[data-layout="${layout}"]`).waitFor();
      await page.evaluate(() => document.querySelector(".content-area").scrollTo({ top: 0 }));
      await page.waitForTimeout(300);
      const result = await page.evaluate(scrollThrough, { items: ITEMS_TO_SCROLL, step: SCROLL_STEP_PX });
      const frames = result.frames.slice(1);
      const worst = Math.max(...frames);
      const longest = result.longTasks.length > 0 ? Math.max(...result.longTasks) : 0;
      console.log(
        `scroll ${layout}: ${result.loaded} items in ${result.seconds.toFixed(1)} s, ${frames.length} frames, ` +
          `median ${median(frames).toFixed(1)} ms, p95 ${percentile(frames, 0.95).toFixed(1)} ms, ` +
          `worst ${worst.toFixed(1)} ms (budget ${FRAME_BUDGET_MS} ms) ${worst <= FRAME_BUDGET_MS ? "OK" : "OVER BUDGET"}; ` +
          `longest task ${longest.toFixed(0)} ms`,
      );
      // Start the next layout from a fresh first page.
      await page.reload();
      await page.locator(".gallery [data-asset-id]").first().waitFor();
    }
  } finally {
    await browser?.close();
    server.close();
  }
}

main().catch((error) => {
  console.error(`gallery bench failed: ${error instanceof Error ? error.message : error}`);
  process.exitCode = 1;
});
