// The asset viewer on large inputs, in headless Chromium.
//
// Serves the built interface (ui/dist, or $UI_DIST) over the demonstration bridge and puts
// generated data behind it: a 6000×4000 (24-megapixel) JPEG as the original of a sample image,
// and a spreadsheet of 5,000 rows by 120 columns as the answer of the workbook reader.
//
// Open, two figures from the double click on the image's card:
// - first picture: the first animation frame with a picture of the asset in the viewer, which is
//   its thumbnail (a 560-pixel JPEG here, as the gallery has already drawn it) under the original
//   still on its way.
// - sharp: the end of the first frame the compositor draws after the original's pixels are decoded
//   for the screen, read from a trace of the browser (the decode of the 6000×4000 source and the
//   frame after it). The browser decodes a JPEG at the size it is drawn, so this is when the window
//   shows the photograph at the screen's own sharpness. It has the budget (300 ms).
// Grid: the interval between animation frames while the spreadsheet stage is scrolled down by
// one wheel-sized step per frame (budget: every frame under 50 ms, judged on the worst frame of
// each run; the 95th percentile is reported too).
//
// The demonstration core answers on the page's own thread; a loaded machine inflates every
// figure, so the load average is printed too.
//
//   cd ui && npm run build && node ../bench/viewer_open.mjs [runs]

import { createServer } from "node:http";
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
 * (its thumbnail, or the original when that comes first). Resolves once the original has arrived;
 * the click is marked for the trace as "viewer-open".
 */
function measureOpen(imageId) {
  return new Promise((resolve, reject) => {
    const card = document.querySelector(`.gallery [data-asset-id="${imageId}"]`);
    if (!card) return reject(new Error("image card not in view"));
    let first = null;
    const shown = (el) => el && el.complete && el.naturalWidth > 0 && /bench-24mp/.test(el.currentSrc) && el.getBoundingClientRect().width > 0;
    const check = () => {
      const img = document.querySelector('[data-testid="viewer-image"]');
      const preview = document.querySelector('[data-testid="viewer-preview"]');
      if (first === null && (shown(preview) || shown(img))) {
        first = -1;
        requestAnimationFrame(() => (first = performance.now() - start));
      }
      if (first !== null && first >= 0 && img && img.complete && img.naturalWidth === 6000) {
        const entry = performance.getEntriesByType("resource").filter((e) => /bench-24mp\.jpg/.test(e.name)).pop();
        const fetched = entry ? `requested ${(entry.startTime - start).toFixed(0)} ms, arrived ${(entry.responseEnd - start).toFixed(0)} ms, ` : "";
        resolve({ first, timeline: `${fetched}seen loaded ${(performance.now() - start).toFixed(0)} ms` });
      }
      else requestAnimationFrame(check);
    };
    setTimeout(() => {
      const img = document.querySelector('[data-testid="viewer-image"]');
      reject(new Error(`the picture did not open within 20 s (${img ? `${img.src} ${img.naturalWidth}` : "no viewer"})`));
    }, 20_000);
    performance.mark("viewer-open");
    const start = performance.now();
    card.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    requestAnimationFrame(check);
  });
}

/** The trace's complete events: "X" events as they are, "B"/"E" pairs joined per thread. */
function spans(events) {
  const open = new Map();
  const out = [];
  for (const e of events) {
    if (e.ph === "X") out.push({ name: e.name, args: e.args, start: e.ts, end: e.ts + (e.dur ?? 0) });
    else if (e.ph === "B") {
      const key = `${e.pid}:${e.tid}`;
      if (!open.has(key)) open.set(key, []);
      open.get(key).push(e);
    } else if (e.ph === "E") {
      const begun = open.get(`${e.pid}:${e.tid}`)?.pop();
      if (begun) out.push({ name: begun.name, args: { ...begun.args, ...e.args }, start: begun.ts, end: e.ts });
    }
  }
  return out;
}

/**
 * From the trace: milliseconds from the "viewer-open" mark to the end of the first frame drawn after
 * the last decode of the 6000×4000 source, and the size those pixels were decoded at.
 */
function sharpFromTrace(events) {
  const mark = events.find((e) => e.name === "viewer-open" && /user_timing/.test(e.cat ?? ""));
  if (!mark) throw new Error("the trace has no click mark");
  const all = spans(events);
  const decodes = all.filter(
    (s) => s.name === "SoftwareImageDecodeCache::DecodeImageIfNecessary" && s.start >= mark.ts && /src_rect\[0,0 6000x4000\]/.test(String(s.args?.key)),
  );
  if (!decodes.length) throw new Error("the trace shows no decode of the original");
  const decoded = Math.max(...decodes.map((s) => s.end));
  const frame = all.filter((s) => s.name === "Display::DrawAndSwap" && s.start >= decoded).sort((a, b) => a.end - b.end)[0];
  if (!frame) throw new Error("no frame was drawn after the original was decoded");
  if (process.env.BENCH_TRACE)
    for (const d of decodes) console.log(`    decode ${/type\[(\w+)\]/.exec(d.args.key)?.[1]} ${/target_size\[([0-9x]+)\]/.exec(d.args.key)?.[1]} ${((d.start - mark.ts) / 1000).toFixed(0)}–${((d.end - mark.ts) / 1000).toFixed(0)} ms`);
  const sizes = [...new Set(decodes.map((s) => /target_size\[([0-9x]+)\]/.exec(String(s.args.key))?.[1]))].join(", ");
  return { sharp: (frame.end - mark.ts) / 1000, sizes };
}

/** Runs `work` under a trace of the page's decodes and frames; gives its result and the events. */
async function traced(page, work) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
  const complete = new Promise((resolve) => cdp.on("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { categories: "blink.user_timing,cc,viz,disabled-by-default-cc.debug", transferMode: "ReportEvents" });
  try {
    const result = await work();
    // The compositor decodes and draws after the page has the file: give it time to.
    await page.waitForTimeout(1500);
    return { result, events };
  } finally {
    await cdp.send("Tracing.end");
    await complete;
    await cdp.detach();
  }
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

/** Serves the given JPEGs by path on a free loopback port, to any origin. */
function servePictures(files) {
  const server = createServer((request, response) => {
    const body = files[new URL(request.url ?? "/", "http://127.0.0.1").pathname];
    if (!body) return void response.writeHead(404).end();
    response.writeHead(200, { "content-type": "image/jpeg", "content-length": body.length, "access-control-allow-origin": "*" }).end(body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function main() {
  const server = await serveDist();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchChromium({ width: 1440, height: 900 });
  const { page } = browser;
  page.setDefaultTimeout(30_000);
  const step = process.env.BENCH_TRACE ? (what) => console.log(`  ${what}`) : () => {};
  const results = { first: [], sharp: [], p95: [], worst: [] };
  let failed = false;
  let media = null;
  try {
    await page.goto(`${origin}/?demo=1`);
    const [jpeg, thumbJpeg] = (await page.evaluate(makeBigJpeg)).map((b) => Buffer.from(b, "base64"));
    // The pictures come off a loopback server of their own, as the core's media route serves them
    // (through the automation's request interception each would cost it a copy over its pipe).
    media = await servePictures({ "/bench-24mp.jpg": jpeg, "/bench-24mp-thumb.jpg": thumbJpeg });
    const mediaOrigin = `http://127.0.0.1:${media.address().port}`;
    const imageUrl = `${mediaOrigin}/bench-24mp.jpg`;
    console.log(`viewer bench: ${(jpeg.length / 1e6).toFixed(1)} MB JPEG of 6000×4000; load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}`);
    for (let run = 0; run < RUNS; run++) {
      // A fresh page each run, so the picture is fetched and decoded anew.
      const chunk = page.waitForResponse((response) => /\/assets\/webMockBridge-[^/]+\.js$/.test(response.url()));
      await page.goto(`${origin}/?demo=1&run=${run}`);
      const bridgeUrl = new URL((await chunk).url()).pathname;
      step("bridge loaded");
      await page.evaluate(installData, { bridgeUrl, imageId: IMAGE_ID, sheetId: SHEET_ID, imageUrl: `${imageUrl}?run=${run}`, thumbUrl: `${mediaOrigin}/bench-24mp-thumb.jpg?run=${run}` });
      await page.locator(`.gallery [data-asset-id="${IMAGE_ID}"]`).first().waitFor();
      // The stage's chunks are warm after the first run, as they are in a session.
      step("gallery drawn");
      const { result: open, events } = await traced(page, () => page.evaluate(measureOpen, IMAGE_ID));
      const { sharp, sizes } = sharpFromTrace(events);
      step(`picture open, decoded at ${sizes}; original ${open.timeline}`);
      results.first.push(open.first);
      results.sharp.push(sharp);
      await page.keyboard.press("Escape");
      await page.getByTestId("asset-viewer").waitFor({ state: "detached" });

      await page.locator(`.gallery [data-asset-id="${SHEET_ID}"]`).first().dblclick();
      await page.locator('[data-cell="1:0"]').waitFor({ timeout: 20_000 });
      step("sheet drawn");
      const { frames, cells } = await page.evaluate(measureScroll);
      results.p95.push(pct(frames, 95));
      results.worst.push(Math.max(...frames));
      console.log(
        `run ${run + 1}: first picture ${open.first.toFixed(0)} ms, sharp ${sharp.toFixed(0)} ms (decoded at ${sizes}); grid ${frames.length} frames, p50 ${pct(frames, 50).toFixed(1)} ms, p95 ${pct(frames, 95).toFixed(1)} ms, worst ${Math.max(...frames).toFixed(1)} ms, ${cells} cells drawn`,
      );
      await page.keyboard.press("Escape");
    }
    const firstMedian = pct(results.first, 50);
    const sharpMedian = pct(results.sharp, 50);
    const p95Median = pct(results.p95, 50);
    const worstMedian = pct(results.worst, 50);
    console.log(
      `median first picture ${firstMedian.toFixed(0)} ms, sharp ${sharpMedian.toFixed(0)} ms (budget ${BUDGET.openMs}; the browser's first ${results.sharp[0].toFixed(0)} ms); ` +
        `median p95 frame ${p95Median.toFixed(1)} ms, median worst frame ${worstMedian.toFixed(1)} ms (budget ${BUDGET.frameMs})`,
    );
    failed = sharpMedian > BUDGET.openMs || worstMedian > BUDGET.frameMs;
  } finally {
    await browser.close();
    server.close();
    media?.close();
  }
  if (failed) process.exitCode = 1;
}

main().catch((error) => {
  console.error(`viewer bench failed: ${error instanceof Error ? error.message : error}`);
  process.exitCode = 1;
});
