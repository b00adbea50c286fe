// The asset viewer on large inputs, in headless Chromium.
//
// Serves the built interface (ui/dist, or $UI_DIST) over the demonstration bridge and puts
// generated data behind it: a 6000×4000 (24-megapixel) JPEG as the original of a sample image,
// and a spreadsheet of 5,000 rows by 120 columns as the answer of the workbook reader.
//
// Open, two figures from the double click on the image's card:
// - first picture: the first animation frame with a picture of the asset in the viewer, which is
//   its thumbnail (a 560-pixel JPEG here, as the gallery has already drawn it) under the original
//   still on its way. This is when the click is answered with the picture, and it has the budget
//   (300 ms).
// - full size decoded: the first animation frame after the 24-megapixel original is decoded, when
//   it replaces the thumbnail and zooming in shows the original's own pixels. Reported, so that a
//   slower decode shows.
// Grid: the interval between animation frames while the spreadsheet stage is scrolled down by
// one wheel-sized step per frame (budget: every frame under 50 ms, judged on the worst frame of
// each run; the 95th percentile is reported too).
//
// The demonstration core answers on the page's own thread; a loaded machine inflates every
// figure, so the load average is printed too.
//
//   cd ui && npm run build && node ../bench/viewer_open.mjs [runs]

import { loadavg } from "node:os";
import { launchChromium, serveDist } from "../tests/e2e/harness.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const BUDGET = { openMs: 300, frameMs: 50 };
const IMAGE_ID = "ast_demo_summer_a";
const SHEET_ID = "ast_demo_budget_csv";

/**
 * Makes the 24-megapixel JPEG in the page and its thumbnail (a 560-pixel box, the size the core's
 * thumbnails have), and returns both as base64.
 */
function makeBigJpeg() {
  const canvas = document.createElement("canvas");
  canvas.width = 6000;
  canvas.height = 4000;
  const ctx = canvas.getContext("2d");
  const g = ctx.createLinearGradient(0, 0, 6000, 4000);
  g.addColorStop(0, "#0e7c86");
  g.addColorStop(1, "#e4f98b");
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 6000, 4000);
  for (let i = 0; i < 400; i++) {
    ctx.fillStyle = `hsl(${(i * 37) % 360} 70% 60% / 0.5)`;
    ctx.beginPath();
    ctx.arc((i * 613) % 6000, (i * 421) % 4000, 40 + (i % 90), 0, 2 * Math.PI);
    ctx.fill();
  }
  const thumb = document.createElement("canvas");
  thumb.width = 560;
  thumb.height = 373;
  thumb.getContext("2d").drawImage(canvas, 0, 0, 560, 373);
  const base64 = (c, quality) =>
    new Promise((resolve) =>
      c.toBlob((blob) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result).split(",")[1]);
        reader.readAsDataURL(blob);
      }, "image/jpeg", quality),
    );
  return Promise.all([base64(canvas, 0.9), base64(thumb, 0.85)]);
}

/** Puts the big picture and the big sheet behind the demonstration bridge. */
function installData({ bridgeUrl, imageId, sheetId, imageUrl, thumbUrl }) {
  return import(bridgeUrl).then(async ({ webMockApi }) => {
    const detail = webMockApi.getAssetDetail;
    webMockApi.getAssetDetail = async (id) => {
      const d = await detail(id);
      if (id === imageId) Object.assign(d.item, { width: 6000, height: 4000, original_url: imageUrl, thumb_url: thumbUrl });
      return d;
    };
    // The gallery's card has drawn the thumbnail before anyone double-clicks it.
    const thumb = new Image();
    thumb.src = thumbUrl;
    await thumb.decode();
    const rows = Array.from({ length: 5000 }, (_, r) => Array.from({ length: 120 }, (_, c) => (r === 0 ? `列${c + 1}` : String((r * 131 + c * 17) % 9973))));
    webMockApi.readSpreadsheetData = async (assetId) => (assetId === sheetId ? { asset_id: assetId, file_name: "big.xlsx", format: "xlsx", sheets: [{ name: "Data", rows }] } : null);
  });
}

/**
 * From the double click on the card: the first frame with a picture of the asset in the viewer
 * (its thumbnail, or the original when that comes first), and the first frame with the original
 * decoded at its full size.
 */
function measureOpen(imageId) {
  return new Promise((resolve, reject) => {
    const card = document.querySelector(`.gallery [data-asset-id="${imageId}"]`);
    if (!card) return reject(new Error("image card not in view"));
    const start = performance.now();
    let first = null;
    const shown = (el) => el && el.complete && el.naturalWidth > 0 && /bench-24mp/.test(el.currentSrc) && el.getBoundingClientRect().width > 0;
    const check = () => {
      const img = document.querySelector('[data-testid="viewer-image"]');
      const preview = document.querySelector('[data-testid="viewer-preview"]');
      if (first === null && (shown(preview) || (shown(img) && img.naturalWidth === 6000))) {
        first = -1;
        (shown(preview) ? preview : img).decode().then(() => requestAnimationFrame(() => (first = performance.now() - start)), reject);
      }
      if (img && img.complete && img.naturalWidth === 6000) {
        img.decode().then(
          () =>
            requestAnimationFrame(() => {
              const full = performance.now() - start;
              resolve({ first: first === null || first < 0 ? full : Math.min(first, full), full });
            }),
          reject,
        );
      } else requestAnimationFrame(check);
    };
    setTimeout(() => {
      const img = document.querySelector('[data-testid="viewer-image"]');
      reject(new Error(`the picture did not open within 20 s (${img ? `${img.src} ${img.naturalWidth}` : "no viewer"})`));
    }, 20_000);
    card.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    requestAnimationFrame(check);
  });
}

function measureScroll() {
  return new Promise((resolve) => {
    const scroller = document.querySelector('[data-testid="sheet-scroll"]');
    const frames = [];
    let last = performance.now();
    let steps = 0;
    const step = () => {
      const now = performance.now();
      frames.push(now - last);
      last = now;
      scroller.scrollTop += 240;
      scroller.dispatchEvent(new Event("scroll"));
      if (++steps < 120 && scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight) requestAnimationFrame(step);
      else {
        const cells = scroller.querySelectorAll(".sheet-cell").length;
        frames.shift();
        resolve({ frames, cells });
      }
    };
    requestAnimationFrame(step);
  });
}

const pct = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];

async function main() {
  const server = await serveDist();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchChromium({ width: 1440, height: 900 });
  const { page } = browser;
  page.setDefaultTimeout(30_000);
  const step = process.env.BENCH_TRACE ? (what) => console.log(`  ${what}`) : () => {};
  const results = { first: [], full: [], p95: [], worst: [] };
  let failed = false;
  try {
    await page.goto(`${origin}/?demo=1`);
    const [jpeg, thumbJpeg] = (await page.evaluate(makeBigJpeg)).map((b) => Buffer.from(b, "base64"));
    const imageUrl = `${origin}/bench-24mp.jpg`;
    await page.route("**/bench-24mp.jpg*", (route) => route.fulfill({ status: 200, contentType: "image/jpeg", body: jpeg }));
    await page.route("**/bench-24mp-thumb.jpg*", (route) => route.fulfill({ status: 200, contentType: "image/jpeg", body: thumbJpeg }));
    console.log(`viewer bench: ${(jpeg.length / 1e6).toFixed(1)} MB JPEG of 6000×4000; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}`);
    for (let run = 0; run < RUNS; run++) {
      // A fresh page each run, so the picture is fetched and decoded anew.
      const chunk = page.waitForResponse((response) => /\/assets\/webMockBridge-[^/]+\.js$/.test(response.url()));
      await page.goto(`${origin}/?demo=1&run=${run}`);
      const bridgeUrl = new URL((await chunk).url()).pathname;
      step("bridge loaded");
      await page.evaluate(installData, { bridgeUrl, imageId: IMAGE_ID, sheetId: SHEET_ID, imageUrl: `${imageUrl}?run=${run}`, thumbUrl: `${origin}/bench-24mp-thumb.jpg?run=${run}` });
      await page.locator(`.gallery [data-asset-id="${IMAGE_ID}"]`).first().waitFor();
      // The stage's chunks are warm after the first run, as they are in a session.
      step("gallery drawn");
      const open = await page.evaluate(measureOpen, IMAGE_ID);
      step("picture open");
      results.first.push(open.first);
      results.full.push(open.full);
      await page.keyboard.press("Escape");
      await page.getByTestId("asset-viewer").waitFor({ state: "detached" });

      await page.locator(`.gallery [data-asset-id="${SHEET_ID}"]`).first().dblclick();
      await page.locator('[data-cell="1:0"]').waitFor({ timeout: 20_000 });
      step("sheet drawn");
      const { frames, cells } = await page.evaluate(measureScroll);
      results.p95.push(pct(frames, 95));
      results.worst.push(Math.max(...frames));
      console.log(
        `run ${run + 1}: first picture ${open.first.toFixed(0)} ms, full size decoded ${open.full.toFixed(0)} ms; grid ${frames.length} frames, p50 ${pct(frames, 50).toFixed(1)} ms, p95 ${pct(frames, 95).toFixed(1)} ms, worst ${Math.max(...frames).toFixed(1)} ms, ${cells} cells drawn`,
      );
      await page.keyboard.press("Escape");
    }
    const firstMedian = pct(results.first, 50);
    const fullMedian = pct(results.full, 50);
    const p95Median = pct(results.p95, 50);
    const worstMedian = pct(results.worst, 50);
    console.log(
      `median first picture ${firstMedian.toFixed(0)} ms, full size decoded ${fullMedian.toFixed(0)} ms (budget ${BUDGET.openMs}); ` +
        `median p95 frame ${p95Median.toFixed(1)} ms, median worst frame ${worstMedian.toFixed(1)} ms (budget ${BUDGET.frameMs})`,
    );
    failed = firstMedian > BUDGET.openMs || worstMedian > BUDGET.frameMs;
  } finally {
    await browser.close();
    server.close();
  }
  if (failed) process.exitCode = 1;
}

main().catch((error) => {
  console.error(`viewer bench failed: ${error instanceof Error ? error.message : error}`);
  process.exitCode = 1;
});
