// Smoke run of the built interface over the demonstration bridge in Chromium.
//
// Serves ui/dist (or $UI_DIST) on a free loopback port, opens "/?demo=1" in
// headless Chromium, waits for the shell to render and for the demonstration
// bridge to answer the overview, then saves a screenshot. Exits non-zero on any
// failure: a page error, a console error, a failed request, a failure shown in
// the status line or an overview that does not come from the sample vault.
//
//   node tests/e2e/demo-smoke.mjs        (run from ui/: npm run e2e)

import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.resolve(here, "../../ui");
const distDir = path.resolve(process.env.UI_DIST ?? path.join(uiDir, "dist"));
const chromiumPath = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
const OVERALL_TIMEOUT_MS = 45_000;
const STEP_TIMEOUT_MS = 15_000;

const { chromium } = createRequire(path.join(uiDir, "package.json"))("playwright-core");

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".webm": "video/webm",
  ".ogg": "audio/ogg",
  ".pdf": "application/pdf",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

/** Serves the built files; paths that leave the folder are refused. */
function serveDist() {
  const server = createServer(async (request, response) => {
    try {
      const { pathname } = new URL(request.url ?? "/", "http://127.0.0.1");
      // The interface has no favicon; the browser asks for one anyway.
      if (pathname === "/favicon.ico") {
        response.writeHead(204).end();
        return;
      }
      const relative = decodeURIComponent(pathname === "/" ? "/index.html" : pathname);
      const file = path.resolve(distDir, `.${relative}`);
      if (!file.startsWith(distDir + path.sep)) {
        response.writeHead(403).end();
        return;
      }
      const body = await readFile(file);
      response.writeHead(200, { "content-type": CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

async function run() {
  await stat(path.join(distDir, "index.html")).catch(() => {
    throw new Error(`${distDir}/index.html not found; build the interface first (npm run build in ui/)`);
  });
  const server = await serveDist();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profileDir = await mkdtemp(path.join(tmpdir(), "brevonix-e2e-profile-"));
  const shotDir = await mkdtemp(path.join(tmpdir(), "brevonix-e2e-"));
  const problems = [];
  let context;
  try {
    context = await chromium.launchPersistentContext(profileDir, {
      executablePath: chromiumPath,
      headless: true,
      viewport: { width: 1280, height: 800 },
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
    const page = context.pages()[0] ?? (await context.newPage());
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(`console error: ${message.text()} (${message.location().url})`);
    });
    page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()}`));
    page.on("response", (response) => {
      if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
    });
    const demoChunk = page.waitForResponse((response) => /\/assets\/webMockBridge-[^/]+\.js$/.test(response.url()));

    await page.goto(`${origin}/?demo=1`);
    await page.getByRole("heading", { level: 1 }).waitFor();
    const chunk = await demoChunk;
    if (!chunk.ok()) throw new Error(`the demonstration bridge did not load: HTTP ${chunk.status()}`);

    // The page's overview read goes through the module it just loaded; asking
    // the same module shows what the page received.
    const { overview, missingMedia } = await page.evaluate(async (url) => {
      const { webMockApi } = await import(url);
      // The sample media ship with the interface; every linked file must be there.
      const items = await webMockApi.listAssets({});
      const links = [...new Set(items.flatMap((item) => [item.thumb_url, item.original_url]))].filter(
        (link) => link.startsWith("/"),
      );
      const answers = await Promise.all(links.map(async (link) => [link, (await fetch(link)).ok]));
      return {
        overview: await webMockApi.getOverview(),
        missingMedia: answers.filter(([, ok]) => !ok).map(([link]) => link),
      };
    }, new URL(chunk.url()).pathname);
    if (overview.total_assets !== 25 || overview.vault_name !== "QuonVault") {
      throw new Error(`unexpected demonstration overview: ${JSON.stringify(overview).slice(0, 200)}`);
    }
    if (missingMedia.length > 0) throw new Error(`sample media missing: ${missingMedia.join(", ")}`);
    await page.waitForLoadState("networkidle");
    const status = (await page.locator(".status-line").textContent()) ?? "";
    if (status.includes("失败")) throw new Error(`the status line reports a failure: ${status}`);
    if ((await page.getByRole("alert").count()) > 0) {
      throw new Error(`an error card is shown: ${await page.getByRole("alert").first().textContent()}`);
    }

    const screenshot = path.join(shotDir, "demo-overview.png");
    await page.screenshot({ path: screenshot, fullPage: true });
    if (problems.length > 0) throw new Error(problems.join("\n"));
    console.log(`demo smoke: ${overview.total_assets} sample assets over the demonstration bridge; screenshot ${screenshot}`);
  } finally {
    await context?.close().catch(() => {});
    server.close();
    await rm(profileDir, { recursive: true, force: true });
  }
}

const timer = setTimeout(() => {
  console.error(`demo smoke: no result after ${OVERALL_TIMEOUT_MS} ms`);
  process.exit(1);
}, OVERALL_TIMEOUT_MS);

run().then(
  () => {
    clearTimeout(timer);
  },
  (error) => {
    clearTimeout(timer);
    console.error(`demo smoke failed: ${error instanceof Error ? error.message : error}`);
    process.exitCode = 1;
  },
);
