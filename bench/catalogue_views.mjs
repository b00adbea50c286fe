// Creative trails and version compare on large inputs, in headless Chromium.
//
// Serves the built interface (ui/dist, or $UI_DIST) over the demonstration bridge and puts
// generated data behind it: a lineage of 1,000 members (mostly a chain, one version in four a
// branch off an earlier one) and two code versions of 5,000 lines that differ every 50 lines.
//
// Trails: the time from choosing the chain in the side list to the first animation frame
// with the chain laid out and the cards in view drawn (budget 200 ms), and how many cards the
// page then holds (only the part in view is drawn, so far fewer than the members). Then the
// canvas is panned by wheel events, one per animation frame, and each frame's work is timed
// from its animation callback, where the event is sent, to the end of its rendering (a message
// posted in the callback is handled only after style, layout and paint): budget 16 ms at the
// 90th percentile. The interval between frames is printed too; at 60 Hz it cannot fall below
// 16.7 ms, so it shows dropped frames rather than the work of a frame.
// Compare: the time from pressing "对比" to the line diff's counts on screen (budget 1 s), and
// the longest task the page reported meanwhile (budget 100 ms).
//
// The demonstration core answers on the page's own thread; a loaded machine inflates every
// figure, so the load average is printed too.
//
//   cd ui && npm run build && node ../bench/catalogue_views.mjs [runs]

import { loadavg } from "node:os";
import { launchChromium, serveDist } from "../tests/e2e/harness.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const MEMBERS = Number(process.env.BENCH_MEMBERS ?? 1000);
const LINES = 5000;
const BUDGET = { layoutMs: 200, panFrameMs: 16, compareMs: 1000, longTaskMs: 100 };

/** Installs the generated chain and texts behind the demonstration bridge, in the page. */
function installData({ bridgeUrl, members, lines }) {
  return import(bridgeUrl).then(({ webMockApi }) => {
    const now = Date.now();
    let seed = 7;
    const random = () => ((seed = (seed * 48271) % 2147483647) / 2147483647);
    const nodes = [];
    const edges = [];
    for (let i = 0; i < members; i++) {
      const id = `bench_${i}`;
      nodes.push({
        id,
        media_type: i === 0 ? "code" : "image",
        mime_type: i === 0 ? "text/x-python" : "image/png",
        file_name: i === 0 ? "v.py" : `v${i}.png`,
        title: `版本 ${i + 1}`,
        provider: "chatgpt",
        origin_type: "ai_iterate",
        source_created_at: now - (members - i) * 60_000,
        thumb_url: "",
        user_prompt: `第 ${i + 1} 版提示词`,
      });
      if (i > 0) {
        const parent = random() < 0.25 ? Math.floor(random() * i) : i - 1;
        edges.push({ parent_asset_id: `bench_${parent}`, child_asset_id: id, edge_type: "ai_iterate" });
      }
    }
    const big = {
      root_asset_id: "bench_0",
      title: "千版脉络",
      project_id: null,
      cover_asset_id: `bench_${members - 1}`,
      node_count: members,
      edge_count: edges.length,
      is_cross_modal: true,
      modalities: ["code", "image"],
      providers: ["chatgpt"],
      latest_updated_at: now,
      nodes,
      edges,
    };
    const code = (variant) =>
      Array.from({ length: lines }, (_, i) => (i % 50 === 25 ? `value_${i} = ${variant}` : `line_${i} = compute(${i})`)).join("\n");
    const pair = {
      ...big,
      root_asset_id: "bench_pair",
      title: "两版源码",
      cover_asset_id: "bench_code_b",
      node_count: 2,
      edge_count: 1,
      nodes: [
        { ...nodes[0], id: "bench_code_a", file_name: "a.py", source_created_at: now - 2000 },
        { ...nodes[0], id: "bench_code_b", file_name: "b.py", source_created_at: now - 1000 },
      ],
      edges: [{ parent_asset_id: "bench_code_a", child_asset_id: "bench_code_b", edge_type: "ai_iterate" }],
    };
    const texts = { bench_code_a: code("old"), bench_code_b: code("new") };
    const header = (chain) => ({ ...chain, nodes: undefined, edges: undefined, cover_thumb_url: "", preview_thumbs: [] });
    webMockApi.listLineageChainHeaders = async () => ({
      items: [header(pair), header(big)],
      total_all: 2,
      total_matched: 2,
      cross_modal_count: 2,
      single_modal_count: 0,
      has_more: false,
      project_counts: {},
      unassigned_count: 2,
    });
    const chains = { bench_0: big, bench_pair: pair };
    webMockApi.getLineageChainDetail = async (rootId) => chains[rootId] ?? null;
    const text = webMockApi.getAssetTextContent;
    webMockApi.getAssetTextContent = async (id) => texts[id] ?? text(id);
  });
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? 0;
}

async function oneRun(origin) {
  const browser = await launchChromium({ width: 1440, height: 900 });
  try {
    const { page } = browser;
    page.setDefaultTimeout(30_000);
    page.on("crash", () => console.error("the page crashed"));
    page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
    const chunk = page.waitForResponse((response) => /\/assets\/webMockBridge-[^/]+\.js$/.test(response.url()));
    await page.goto(`${origin}/?demo=1`);
    const bridgeUrl = new URL((await chunk).url()).pathname;
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    await page.evaluate(installData, { bridgeUrl, members: MEMBERS, lines: LINES });
    await page.evaluate(() => localStorage.setItem("brevonix.lastTrailRoot.v1", "bench_pair"));
    await page.evaluate(() => {
      window.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
      }).observe({ type: "longtask", buffered: false });
    });
    await page.locator(".side-entry", { hasText: "创作脉络" }).click();
    await page.locator('.trail-card[data-node-id="bench_code_b"]').waitFor();

    // Compare of the two 5,000-line versions.
    const compare = await page.evaluate(async () => {
      window.__longTasks = [];
      const start = performance.now();
      document.querySelector('.trail-card[data-node-id="bench_code_b"]').click();
      await new Promise((r) => requestAnimationFrame(r));
      [...document.querySelectorAll(".trails-tools button")].find((b) => b.textContent.includes("对比")).click();
      await new Promise((resolve) => {
        const check = () => (document.querySelector(".cmp-plus") ? resolve() : requestAnimationFrame(check));
        check();
      });
      await new Promise((r) => requestAnimationFrame(r));
      return { ms: performance.now() - start, longest: Math.max(0, ...window.__longTasks), counts: document.querySelector(".cmp-plus").textContent };
    });
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "全模态版本演化对比" }).waitFor({ state: "detached" });

    // Trails of the 1,000-member lineage.
    const layout = await page.evaluate(async (members) => {
      const start = performance.now();
      document.querySelector('[data-chain-id="bench_0"]').click();
      // The lineage is laid out and the cards in view are drawn. Which members those are depends on
      // the fitted view: waiting on one particular member (the newest) waits for ever when it lies
      // outside the view.
      const drawn = () => document.querySelectorAll('.trail-card[data-node-id^="bench_"]:not([data-node-id^="bench_code"])');
      await new Promise((resolve) => {
        const check = () => (drawn().length > 0 ? resolve() : requestAnimationFrame(check));
        check();
      });
      await new Promise((r) => requestAnimationFrame(r));
      return { ms: performance.now() - start, cards: drawn().length };
    }, MEMBERS);
    if (layout.cards >= MEMBERS) throw new Error(`all ${layout.cards} cards of the lineage are in the page`);
    const pan = await page.evaluate(async () => {
      const canvas = document.querySelector("[data-testid='trail-canvas']");
      const work = [];
      const gaps = [];
      let last = performance.now();
      for (let i = 0; i < 90; i++) {
        const frame = await new Promise((resolve) =>
          requestAnimationFrame(() => {
            const start = performance.now();
            canvas.dispatchEvent(new WheelEvent("wheel", { deltaX: 6, deltaY: 4, bubbles: true, cancelable: true }));
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve({ start, end: performance.now() });
            channel.port2.postMessage(0);
          }),
        );
        work.push(frame.end - frame.start);
        gaps.push(frame.start - last);
        last = frame.start;
      }
      return { work: work.slice(5), gaps: gaps.slice(5) };
    });
    return { layout, pan, compare };
  } finally {
    await browser.close();
  }
}

const server = await serveDist();
const origin = `http://127.0.0.1:${server.address().port}`;
const results = [];
try {
  for (let i = 0; i < RUNS; i++) results.push(await oneRun(origin));
} finally {
  server.close();
}
const median = (values) => percentile(values, 50);
const layoutMs = median(results.map((r) => r.layout.ms));
const cards = median(results.map((r) => r.layout.cards));
const panP90 = median(results.map((r) => percentile(r.pan.work, 90)));
const gapP90 = median(results.map((r) => percentile(r.pan.gaps, 90)));
const late = median(results.map((r) => r.pan.gaps.filter((g) => g > 25).length / r.pan.gaps.length));
const compareMs = median(results.map((r) => r.compare.ms));
const longest = median(results.map((r) => r.compare.longest));
console.log(`load average ${loadavg().map((v) => v.toFixed(1)).join(" ")}; ${RUNS} runs, medians`);
console.log(`trails: ${MEMBERS}-member lineage drawn in ${layoutMs.toFixed(0)} ms (budget ${BUDGET.layoutMs}), ${cards} cards in the page`);
console.log(
  `trails: pan frame work p90 ${panP90.toFixed(1)} ms (budget ${BUDGET.panFrameMs}); frame interval p90 ${gapP90.toFixed(1)} ms, ${(late * 100).toFixed(0)} % of frames over 25 ms`,
);
console.log(
  `compare: ${LINES}-line versions answered in ${compareMs.toFixed(0)} ms (budget ${BUDGET.compareMs}), longest task ${longest.toFixed(0)} ms (budget ${BUDGET.longTaskMs}); ${results[0].compare.counts}`,
);
const failed =
  layoutMs > BUDGET.layoutMs || panP90 > BUDGET.panFrameMs || compareMs > BUDGET.compareMs || longest > BUDGET.longTaskMs;
process.exit(failed ? 1 : 0);
