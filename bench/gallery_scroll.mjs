// Gallery first paint and scrolling on a 20,000-asset library, in headless Chromium.
//
// Over the demonstration bridge (the default): serves the built interface (ui/dist, or
// $UI_DIST) and opens it with 19,975 generated assets added to the 25 samples. Measures,
// over several page loads, the time from navigation start to the first animation frame
// after the gallery drew its first cards (budget 500 ms), against the same page over the
// 25 samples alone (the baseline of the run).
//
// Against the real core (--core <brevonix>): a generated 20,000-asset vault (real
// thumbnails, one asset in four a new version of the one before) in a private home under
// $BREVONIX_BENCH_DIR, written once by bench_gallery_vault (found beside the program, or
// --generator) and reused after. Each run starts the program's browser shell, opens its
// printed address in a fresh headless Chromium, and reports the first gallery paint from
// the process start and from the page's navigation start, with the CPU time of the page's
// main thread and of the core up to then, and the core's own start-up (its printed
// address) as the baseline of the run. The budget applies to the page, from its navigation
// start (the address is opened by hand in use; the program's own start-up to a first answer
// has its budget in bench_startup). The program is told to end with SIGTERM after each run
// and must end cleanly.
//
// The first-paint loads are made as a user's browser makes them: the browser has been up
// for a second (a browser just launched goes on starting its own processes and profile for
// a while, which slowed the page by about 350 ms here), and it is driven over its DevTools
// pipe with the page's runtime domain off (see bareChromium). The same load through the
// browser driver is printed once for comparison.
//
// With --home <dir> --listed <n> the real core opens another library already written, such as
// one of bench_million_index's homes (its thumbnails are placeholder bytes, so the cards draw
// without pictures), whose gallery must list n cards; --items sets how far the scrolling goes.
//
// Both modes then scroll the content area in steady steps through 2,000 items in each
// picture layout, recording the interval between animation frames (budget: no frame over
// 50 ms), the longest task the page reported and the main thread's CPU time. The
// demonstration core answers on the page's own thread, so its list work counts against the
// frames; a loaded machine inflates every figure, so the load average is printed too.
//
//   cd ui && npm run build && node ../bench/gallery_scroll.mjs [runs]
//   node bench/gallery_scroll.mjs --core build/bench/brevonix [runs]
//   node bench/gallery_scroll.mjs --core build/bench/brevonix --home $BREVONIX_BENCH_DIR/million/home-1000000 \
//       --listed 740123 --items 10000 [runs]

import { execFile, spawn } from "node:child_process";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { chromiumArgs, chromiumPath, distDir, launchChromium, serveDist, startStudio } from "../tests/e2e/harness.mjs";

const LIBRARY_SIZE = 20_000;
const SAMPLE_ASSETS = 25;
let ITEMS_TO_SCROLL = 2_000;
const FIRST_PAINT_BUDGET_MS = 500;
const FRAME_BUDGET_MS = 50;
const FIRST_PAINT_MESSAGE = "bench:first-paint ";
const SCROLL_STEP_PX = 180;
const BROWSER_SETTLE_MS = 1_000;
const LAYOUTS = [
  ["justified", "等高对齐行 (⌥1)"],
  ["waterfall", "瀑布流 (⌥2)"],
  ["grid", "整齐方格 (⌥3)"],
];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const load = () => loadavg().map((value) => value.toFixed(2)).join(" ");
const ms = (value) => `${value.toFixed(0)} ms`;

/** Installed before any page script: the demonstration library's size and the first-paint probe. */
function probe({ extra, marker }) {
  if (extra !== null) globalThis.__BREVONIX_DEMO_EXTRA_ASSETS__ = extra;
  globalThis.__benchLongTasks = [];
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) globalThis.__benchLongTasks.push(entry.duration);
    }).observe({ type: "longtask", buffered: true });
  } catch {
    // No long-task timing in this browser.
  }
  let painted;
  globalThis.__benchFirstPaintDone = new Promise((resolve) => (painted = resolve));
  const observer = new MutationObserver(() => {
    if (!document.querySelector(".gallery [data-asset-id]")) return;
    observer.disconnect();
    requestAnimationFrame(() => {
      const paint = { at: performance.now(), origin: performance.timeOrigin };
      painted(paint);
      // Reported on the console: waiting for a page function would have the browser driver
      // load and run its own script on the page's thread while the page is still starting.
      if (marker) console.debug(`${marker}${JSON.stringify(paint)}`);
    });
  });
  observer.observe(document, { childList: true, subtree: true });
}

/** Scrolls the content area a step per frame until the gallery draws the item at position `items`. */
function scrollThrough({ items, step, limitMs }) {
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
      if (now - started > limitMs) return reject(new Error(`stuck at ${loaded()} items`));
      scroller.scrollTop += step;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

/** CPU seconds the page's main thread has used so far (DevTools performance metrics). */
async function mainThreadCpu(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const value = (name) => metrics.find((metric) => metric.name === name)?.value;
  return value("ThreadTime") ?? value("TaskDuration") ?? Number.NaN;
}

/** CPU seconds (user + system) a process has used so far. */
async function processCpu(pid) {
  const fields = (await readFile(`/proc/${pid}/stat`, "utf8")).split(") ")[1].split(" ");
  // utime and stime are the 12th and 13th fields after the command name, in clock ticks.
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

/**
 * A fresh headless Chromium driven over its DevTools pipe with only the target, page and
 * performance domains on. The browser driver turns every page's runtime domain on, and with it
 * V8 records a detailed stack for each Error object made, reading the source of every function
 * on that stack again for its positions: React's module makes a few such objects as it loads,
 * which costs the page about 100 ms here that no user's browser spends. The first-paint loads
 * therefore go without the driver.
 */
async function bareChromium({ width, height }) {
  const profileDir = await mkdtemp(path.join(tmpdir(), "brevonix-bench-profile-"));
  const child = spawn(
    chromiumPath,
    [...chromiumArgs, `--user-data-dir=${profileDir}`, `--window-size=${width},${height}`, "--remote-debugging-pipe"],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const pending = new Map();
  const waiters = [];
  let nextId = 0;
  let buffered = "";
  exited.then(() => {
    for (const call of pending.values()) call.reject(new Error(`the browser ended during ${call.method}`));
    pending.clear();
  });
  // Messages are JSON texts, each ended by a NUL byte.
  child.stdio[4].setEncoding("utf8").on("data", (chunk) => {
    buffered += chunk;
    for (let end = buffered.indexOf("\0"); end >= 0; end = buffered.indexOf("\0")) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      const call = pending.get(message.id);
      if (call) {
        pending.delete(message.id);
        if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
        else call.resolve(message.result);
        continue;
      }
      const at = waiters.findIndex((waiter) => waiter.method === message.method && waiter.sessionId === message.sessionId);
      if (at >= 0) waiters.splice(at, 1)[0].resolve(message.params);
    }
  });
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = ++nextId;
      pending.set(id, { method, resolve, reject });
      child.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
  const next = (method, sessionId) => new Promise((resolve) => waiters.push({ method, sessionId, resolve }));
  return {
    send,
    next,
    async close() {
      await Promise.race([send("Browser.close").catch(() => {}), exited]);
      child.kill("SIGKILL");
      await exited;
      // Helper processes may still be writing the profile for a moment.
      await rm(profileDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

/** Rejects after `ms` unless `promise` settles first. */
function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/** A fresh bare browser with one page, the probe installed; `load` measures one navigation. */
async function openBarePage(extra) {
  const browser = await bareChromium({ width: 1440, height: 900 });
  try {
    const { targetId } = await browser.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await browser.send("Target.attachToTarget", { targetId, flatten: true });
    const call = (method, params) => browser.send(method, params, sessionId);
    const value = async (expression) => {
      const { result, exceptionDetails } = await call("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
      if (exceptionDetails) throw new Error(`page: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
      return result.value;
    };
    await call("Page.enable");
    // The viewport as the driver sets it (a headless window's size includes its frame).
    await call("Emulation.setDeviceMetricsOverride", { width: 1440, height: 900, deviceScaleFactor: 1, mobile: false });
    await call("Performance.enable", { timeDomain: "threadTicks" });
    await call("Page.addScriptToEvaluateOnNewDocument", { source: `(${probe})(${JSON.stringify({ extra, marker: null })})` });
    // A user's browser is up and idle before the studio starts: let this one's own start-up end.
    await new Promise((resolve) => setTimeout(resolve, BROWSER_SETTLE_MS));
    return {
      close: () => browser.close(),
      /** The probe's first paint, the main thread's CPU ms to then, what `atPaint` returns then, and the count shown. */
      async load(url, atPaint = async () => null) {
        const parsed = browser.next("Page.domContentEventFired", sessionId);
        const { errorText } = await call("Page.navigate", { url });
        if (errorText) throw new Error(`navigation to ${url} failed: ${errorText}`);
        await within(parsed, 30_000, "the page's document");
        // One awaited promise, not a poll: nothing of the driver runs on the page's thread before the paint.
        const paint = await within(value("globalThis.__benchFirstPaintDone"), 30_000, "the first gallery paint");
        const then = await atPaint();
        const { metrics } = await call("Performance.getMetrics");
        const cpu = (metrics.find((metric) => metric.name === "ThreadTime")?.value ?? Number.NaN) * 1000;
        const shown = await within(
          value(`new Promise((resolve) => {
            const look = () => { const text = document.querySelector(".title-bar__count")?.textContent; if (text) resolve(text); else setTimeout(look, 20); };
            look();
          })`),
          10_000,
          "the title bar's count",
        );
        const viewport = await value("`${innerWidth}x${innerHeight}`");
        if (viewport !== "1440x900") throw new Error(`unexpected viewport ${viewport}`);
        return { ...paint, cpu, then, shown };
      },
    };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

/** Opens a fresh browser with the probe and performance metrics on. */
async function openBrowser(extra) {
  const browser = await launchChromium({ width: 1440, height: 900 });
  await browser.page.addInitScript(probe, { extra, marker: FIRST_PAINT_MESSAGE });
  const cdp = await browser.context.newCDPSession(browser.page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  await new Promise((resolve) => setTimeout(resolve, BROWSER_SETTLE_MS));
  return { ...browser, cdp };
}

/** The first paint the probe reports; call before navigating, await after. */
async function watchFirstPaint(page) {
  const message = await page.waitForEvent("console", {
    predicate: (m) => m.text().startsWith(FIRST_PAINT_MESSAGE),
    timeout: 30_000,
  });
  return JSON.parse(message.text().slice(FIRST_PAINT_MESSAGE.length));
}

/** Scrolls through ITEMS_TO_SCROLL items in each picture layout; `reload` brings back a fresh first page. */
async function measureScrolling({ page, cdp }, { coreCpu } = {}) {
  let over = false;
  for (const [layout, button] of LAYOUTS) {
    await page.getByRole("button", { name: button }).click();
    await page.locator(`.gallery[data-layout="${layout}"]`).waitFor();
    await page.evaluate(() => document.querySelector(".content-area").scrollTo({ top: 0 }));
    await page.waitForTimeout(300);
    const cpuBefore = await mainThreadCpu(cdp);
    const coreBefore = coreCpu ? await coreCpu() : 0;
    const result = await page.evaluate(scrollThrough, {
      items: ITEMS_TO_SCROLL,
      step: SCROLL_STEP_PX,
      // About 90 items a second here: 2,000 items stay within the old two minutes.
      limitMs: Math.max(120_000, ITEMS_TO_SCROLL * 40),
    });
    const cpu = (await mainThreadCpu(cdp)) - cpuBefore;
    const core = coreCpu ? (await coreCpu()) - coreBefore : null;
    const frames = result.frames.slice(1);
    const worst = Math.max(...frames);
    over ||= worst > FRAME_BUDGET_MS;
    const longest = result.longTasks.length > 0 ? Math.max(...result.longTasks) : 0;
    console.log(
      `scroll ${layout}: ${result.loaded} items in ${result.seconds.toFixed(1)} s, ${frames.length} frames, ` +
        `median ${median(frames).toFixed(1)} ms, p95 ${percentile(frames, 0.95).toFixed(1)} ms, ` +
        `worst ${worst.toFixed(1)} ms (budget ${FRAME_BUDGET_MS} ms) ${worst <= FRAME_BUDGET_MS ? "OK" : "OVER BUDGET"}; ` +
        `longest task ${longest.toFixed(0)} ms; main thread CPU ${(cpu * 1000).toFixed(0)} ms ` +
        `(${((cpu * 1000) / frames.length).toFixed(1)} ms a frame)` +
        (core === null ? "" : `, core CPU ${(core * 1000).toFixed(0)} ms`) +
        `; load ${load()}`,
    );
    // Start the next layout from a fresh first page.
    await page.reload();
    await page.locator(".gallery [data-asset-id]").first().waitFor();
  }
  return !over;
}

async function demoBench(runs) {
  await stat(path.join(distDir, "index.html")).catch(() => {
    throw new Error(`${distDir}/index.html not found; build the interface first (npm run build in ui/)`);
  });
  const server = await serveDist();
  const url = `http://127.0.0.1:${server.address().port}/?demo=1`;
  let browser;
  /** First-paint times of `runs` fresh loads with `extra` generated assets. */
  const firstPaintsWith = async (extra, expectedCount) => {
    const times = [];
    const cpu = [];
    for (let run = 0; run < runs; run++) {
      const page = await openBarePage(extra);
      try {
        const paint = await page.load(url);
        times.push(paint.at);
        cpu.push(paint.cpu);
        // The sample's lineage chains collapse 7 versions; any other count means another library.
        if (!paint.shown.includes(String(expectedCount))) throw new Error(`unexpected library size in the title bar: ${paint.shown}`);
      } finally {
        await page.close();
      }
    }
    return { times, cpu };
  };
  try {
    // Baseline in the same run: the 25-asset sample library, on the same machine and load.
    const baseline = await firstPaintsWith(0, SAMPLE_ASSETS - 7);
    const large = await firstPaintsWith(LIBRARY_SIZE - SAMPLE_ASSETS, LIBRARY_SIZE - 7);
    console.log(
      `first gallery paint, demonstration bridge, ${LIBRARY_SIZE} assets, ${runs} loads: ` +
        `median ${ms(median(large.times))}, max ${ms(Math.max(...large.times))} (budget ${FIRST_PAINT_BUDGET_MS} ms) ` +
        `${median(large.times) <= FIRST_PAINT_BUDGET_MS ? "OK" : "OVER BUDGET"}; main thread CPU median ${ms(median(large.cpu))}; ` +
        `${SAMPLE_ASSETS}-asset baseline median ${ms(median(baseline.times))} (CPU ${ms(median(baseline.cpu))}), ratio ` +
        `${(median(large.times) / median(baseline.times)).toFixed(2)}; load ${load()}`,
    );
    browser = await openBrowser(LIBRARY_SIZE - SAMPLE_ASSETS);
    const painted = watchFirstPaint(browser.page);
    await browser.page.goto(url);
    console.log(`the same load with the browser driver attached: first paint ${ms((await painted).at)}`);
    return (await measureScrolling(browser)) && median(large.times) <= FIRST_PAINT_BUDGET_MS;
  } finally {
    await browser?.close();
    server.close();
  }
}

/** The bench's private home with the generated vault, written on first use. */
async function benchHome(program, generator) {
  const home = path.join(process.env.BREVONIX_BENCH_DIR ?? tmpdir(), `gallery-home-${LIBRARY_SIZE}`);
  const ready = await stat(path.join(home, "config", "config.json")).then(
    () => true,
    () => false,
  );
  if (!ready) {
    const tool = generator ?? path.join(path.dirname(program), "bench_gallery_vault");
    const { stdout } = await promisify(execFile)(tool, [home, String(LIBRARY_SIZE)], { maxBuffer: 1 << 20 });
    process.stdout.write(stdout);
  }
  return home;
}

async function coreBench(program, generator, runs, library) {
  const home = library?.home ?? (await benchHome(program, generator));
  // Versions collapse into their chains.
  const expectedCount = library ? library.listed : LIBRARY_SIZE - LIBRARY_SIZE / 4;
  const figures = [];
  let kept = null;
  try {
    // One launch more than measured: the first warms the disk cache of the index and thumbnails.
    for (let run = 0; run <= runs; run++) {
      // The browser is up before the program starts, as a user's is.
      const page = await openBarePage(null);
      let studio;
      try {
        studio = await startStudio(program, home);
        const addressAt = performance.timeOrigin + performance.now();
        const paint = await page.load(studio.url, () => processCpu(studio.pid));
        const figure = {
          address: addressAt - studio.startedAt,
          fromStart: paint.origin + paint.at - studio.startedAt,
          fromNavigation: paint.at,
          pageCpu: paint.cpu,
          coreCpu: paint.then * 1000,
        };
        if (!paint.shown.includes(String(expectedCount))) throw new Error(`unexpected library size in the title bar: ${paint.shown}`);
        if (run > 0) figures.push(figure);
        console.log(
          `${run === 0 ? "warm-up" : `run ${run}`}: address printed ${ms(figure.address)}, first paint ` +
            `${ms(figure.fromStart)} from process start, ${ms(figure.fromNavigation)} from navigation start; ` +
            `CPU page main thread ${ms(figure.pageCpu)}, core ${ms(figure.coreCpu)}`,
        );
      } finally {
        await page.close();
        const ended = await studio?.stop();
        if (ended && ended.code !== 0) throw new Error(`the studio ended with ${JSON.stringify(ended)}`);
      }
    }
    const pick = (key) => median(figures.map((figure) => figure[key]));
    const worst = (key) => Math.max(...figures.map((figure) => figure[key]));
    console.log(
      `first gallery paint, real core, ${library ? home : `${LIBRARY_SIZE} assets`} (${expectedCount} listed), ${runs} launches: ` +
        `from process start median ${ms(pick("fromStart"))}, max ${ms(worst("fromStart"))}; ` +
        `from navigation start median ${ms(pick("fromNavigation"))}, max ${ms(worst("fromNavigation"))} ` +
        `(budget ${FIRST_PAINT_BUDGET_MS} ms) ${pick("fromNavigation") <= FIRST_PAINT_BUDGET_MS ? "OK" : "OVER BUDGET"}; ` +
        `CPU to first paint: page main thread ${ms(pick("pageCpu"))}, core ${ms(pick("coreCpu"))}; ` +
        `baseline: the core's own start-up (address printed) ${ms(pick("address"))}; load ${load()}`,
    );
    // Scrolling goes through the browser driver; its first paint is printed for comparison.
    const browser = await openBrowser(null);
    kept = { browser };
    kept.studio = await startStudio(program, home);
    const painted = watchFirstPaint(browser.page);
    await browser.page.goto(kept.studio.url);
    console.log(`the same launch with the browser driver attached: first paint ${ms((await painted).at)} from navigation start`);
    const smooth = await measureScrolling(browser, { coreCpu: () => processCpu(kept.studio.pid) });
    return smooth && pick("fromNavigation") <= FIRST_PAINT_BUDGET_MS;
  } finally {
    // The scrolling launch (or one a failure interrupted) is still open.
    await kept?.browser.close();
    const ended = await kept?.studio?.stop();
    if (ended && ended.code !== 0) console.error(`the studio ended with ${JSON.stringify(ended)}`);
  }
}

async function main() {
  const args = process.argv.slice(2);
  const option = (name) => {
    const at = args.indexOf(name);
    return at < 0 ? undefined : args.splice(at, 2)[1];
  };
  const program = option("--core");
  const generator = option("--generator");
  // Another library already written, such as one of bench_million_index's homes, with the
  // number of cards its gallery lists.
  const home = option("--home");
  const listed = option("--listed");
  const items = option("--items");
  if (items) ITEMS_TO_SCROLL = Number(items);
  if (home && !listed) throw new Error("--home needs --listed <cards the gallery lists>");
  const library = home ? { home: path.resolve(home), listed: Number(listed) } : null;
  const runs = Number(args[0] ?? 5);
  console.log(`load average at start: ${load()}`);
  const ok = program ? await coreBench(path.resolve(program), generator && path.resolve(generator), runs, library) : await demoBench(runs);
  if (!ok) process.exitCode = 1;
}

main().catch((error) => {
  console.error(`gallery bench failed: ${error instanceof Error ? error.message : error}`);
  process.exitCode = 1;
});
