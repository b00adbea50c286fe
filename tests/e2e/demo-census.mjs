// Census of the interface's controls over the demonstration bridge in Chromium.
//
// Serves ui/dist (or $UI_DIST) and opens "/?demo=1". Clicks every visible control of the start
// screen and of each menu, view and dialog one level deep (census-walk.mjs), with every call of
// the demonstration bridge recorded, and fails on a control that changes nothing and calls
// nothing, whose call fails with anything but the "not available" kind, or that another box
// covers. Exits non-zero on failure.
//
//   node tests/e2e/demo-census.mjs        (run from ui/: npm run e2e)

import { runWithDeadline, startDemo, watchProblems } from "./harness.mjs";
import { SHARED_EXCEPTIONS, reportCensus } from "./census-exceptions.mjs";
import { recordCalls, walkCensus } from "./census-walk.mjs";

const OVERALL_TIMEOUT_MS = 600_000;
const STEP_TIMEOUT_MS = 15_000;
const WORKERS = Number(process.env.CENSUS_WORKERS ?? 3);

/** Controls the demonstration run does not click, beside the shared ones. */
const DEMO_EXCEPTIONS = [
  // The demonstration's file dialog answers as cancelled: these open it and stop there (the
  // real-core run clicks them and gets the page's chooser).
  { selector: "[data-task=first_asset]", reason: "opens the file dialog, which the demonstration cancels" },
  { selector: "[role=menuitem]", label: "挂载本地文件为衍生版", reason: "opens the file dialog, which the demonstration cancels" },
  { selector: "button", label: "导入 .ftpack", reason: "opens the file dialog, which the demonstration cancels" },
  // The demonstration's track has no length until it plays: a seek from 0 s stays at 0 s.
  { selector: ".stage-toolbar button", label: "+2s", reason: "seeks a track that has not loaded" },
  { selector: ".stage-toolbar button", label: "-2s", reason: "seeks a track that has not loaded" },
  // A folder card of the local folder view opens on a double click, as in a file manager; the
  // census clicks once.
  { selector: "main button", label: "/Users/demo/Desktop/AI 生成素材", reason: "a folder card opens on a double click" },
  { selector: "main button", label: "/Users/demo/Desktop/客户交付", reason: "a folder card opens on a double click" },
  // The kind already chosen: choosing it again changes nothing.
  { selector: "main button", label: "全部形态 (2)", reason: "a no-op on the kind already chosen" },
];

// Runs in the page: wraps every method of the demonstration bridge (the lazily loaded module
// the interface reaches it through) so that each call is reported to the run.
async function recordDemoCalls() {
  const chunk = performance
    .getEntriesByType("resource")
    .map((entry) => entry.name)
    .find((name) => /\/webMockBridge-[^/]*\.js$/.test(name));
  if (!chunk) throw new Error("the demonstration bridge's module was not loaded");
  const { webMockApi } = await import(chunk);
  let seq = 0;
  for (const [name, method] of Object.entries(webMockApi)) {
    if (typeof method !== "function" || method.__census) continue;
    const wrapped = function (...args) {
      const id = ++seq;
      window.__censusCall({ id, cmd: name, state: "pending" });
      let result;
      try {
        result = method.apply(this, args);
      } catch (error) {
        window.__censusCall({ id, cmd: name, state: "error", error: String(error?.message ?? error) });
        throw error;
      }
      Promise.resolve(result).then(
        () => window.__censusCall({ id, cmd: name, state: "ok" }),
        (error) => window.__censusCall({ id, cmd: name, state: "error", error: String(error?.message ?? error) }),
      );
      return result;
    };
    wrapped.__census = true;
    webMockApi[name] = wrapped;
  }
}

async function run() {
  const { server, origin, browser } = await startDemo();
  try {
    const { page, context } = browser;
    context.setDefaultTimeout(STEP_TIMEOUT_MS);
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    // Every load starts as a returning user's first: what a click kept in the tab's storage
    // (a folded sidebar, a chosen layout) would otherwise change the next screen.
    await context.addInitScript(() => {
      try {
        localStorage.clear();
        sessionStorage.clear();
        localStorage.setItem("brevonix:onboarded", "true");
      } catch {
        // Sandboxed frames have no storage.
      }
    });
    // The demonstration keeps its vault in the page: pages side by side do not meet.
    const pages = [page];
    while (pages.length < WORKERS) pages.push(await context.newPage());
    const workers = await Promise.all(pages.map(async (p) => {
      const problems = watchProblems(p);
      const { calls, forget } = await recordCalls(p);
      const reset = async () => {
        forget();
        await p.goto(`${origin}/?demo=1`);
        await p.locator(".gallery [data-asset-id]").first().waitFor();
        await p.evaluate(recordDemoCalls);
      };
      return { page: p, reset, calls, problems };
    }));
    const started = Date.now();
    const result = await walkCensus(workers, {
      exceptions: [...SHARED_EXCEPTIONS, ...DEMO_EXCEPTIONS],
      log: (line) => process.env.CENSUS_VERBOSE && console.log(line),
    });
    console.log(`demo census: walked in ${Date.now() - started} ms with ${WORKERS} pages`);
    reportCensus("demo census", result, DEMO_EXCEPTIONS);
  } finally {
    await browser.close();
    server.close();
  }
}

runWithDeadline("demo census", OVERALL_TIMEOUT_MS, run);
