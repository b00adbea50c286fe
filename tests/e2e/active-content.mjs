// Hostile documents of the vault in headless Chromium, against the real studio.
//
//   node tests/e2e/active-content.mjs <brevonix> <home> <fixture.json>
//
// `home` is a private BREVONIX_HOME whose vault holds, besides a few pictures, an HTML page
// (`fixture.html`) and an SVG picture (`fixture.svg`) whose scripts report to a recorder whose
// address they read from their own query (`rec`) and then try to read the studio's health
// and another asset's file (`fixture.other`) with the key of their own address;
// `fixture.localSvg` is the same SVG outside the vault, for the local-folder preview.
//
// Checks that:
// - opened as pages from the studio's media and local-preview routes, neither document's script
//   runs (the recorder hears nothing, the page title stays) and every such answer is
//   `nosniff` and `sandbox`;
// - the same bytes served without those headers (from the recorder's own port) do run and
//   report: the probe and the recorder work;
// - the interface still shows them: the SVG asset's gallery card draws its picture, the SVG
//   original draws as a picture of the interface's page, and the HTML original renders its
//   text in a frame of that page.
// Exits non-zero on any failure.

import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { launchChromium, runWithDeadline, startStudio, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 30_000;
// How long a page is given to run a script that would report.
const SETTLE_MS = 1_500;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * The recorder: notes every `/record` request, and serves `/control.html` and `/control.svg`
 * (the hostile bytes, without protective headers) for the control run.
 */
async function startRecorder(fixture) {
  const records = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url ?? "/", "http://127.0.0.1");
    if (url.pathname === "/record") {
      records.push({ from: url.searchParams.get("from"), what: url.searchParams.get("what") });
      response.writeHead(204, { "access-control-allow-origin": "*" }).end();
    } else if (url.pathname === "/control.html") {
      response.writeHead(200, { "content-type": "text/html" }).end(fixture.htmlBytes);
    } else if (url.pathname === "/control.svg") {
      response.writeHead(200, { "content-type": "image/svg+xml" }).end(fixture.svgBytes);
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  return { records, origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/** Opens `url` as a page of its own and gives it time to run; returns the answer and the title. */
async function visit(context, url) {
  const page = await context.newPage();
  try {
    const answer = await page.goto(url);
    await sleep(SETTLE_MS);
    return { status: answer?.status(), headers: answer?.headers() ?? {}, title: await page.title() };
  } finally {
    await page.close();
  }
}

async function run() {
  const [program, home, fixtureFile] = process.argv.slice(2);
  expect(program && home && fixtureFile, "usage: active-content.mjs <brevonix> <home> <fixture.json>");
  const fixture = JSON.parse(await readFile(fixtureFile, "utf8"));

  const recorder = await startRecorder(fixture);
  const studio = await startStudio(program, home);
  let stopped = false;
  const browser = await launchChromium({ width: 1280, height: 800 });
  try {
    const { context, page } = browser;
    context.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    const answers = new Map();
    page.on("response", (response) => answers.set(new URL(response.url()).pathname, response.headers()));

    await page.goto(studio.url);
    await page.locator(`.gallery [data-asset-id="${fixture.svg}"]`).waitFor();
    const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__BREVONIX_INTERNALS__.invoke(c, a), [cmd, args]);
    const originalOf = async (id) => (await invoke("cmd_get_asset_detail", { assetId: id })).item.original_url;
    const htmlUrl = new URL(await originalOf(fixture.html));
    const svgUrl = new URL(await originalOf(fixture.svg));
    const key = svgUrl.searchParams.get("k");
    expect(key, `no key in ${svgUrl}`);
    const studioOrigin = svgUrl.origin;

    // The interface still shows both: the SVG card draws its picture (the original itself, or a
    // thumbnail where the index made one), and the original draws as a picture of the page...
    await page.waitForFunction(
      (id) => {
        const image = document.querySelector(`.gallery [data-asset-id="${id}"] img`);
        return image !== null && image.complete && image.naturalWidth > 0;
      },
      fixture.svg,
    );
    const card = await page
      .locator(`.gallery [data-asset-id="${fixture.svg}"] img`)
      .evaluate((image) => ({ src: image.src, size: [image.naturalWidth, image.naturalHeight] }));
    expect(
      new RegExp(`^/v1/media/(thumb|original)/${fixture.svg}$`).test(new URL(card.src).pathname) &&
        card.size.join("x") === "120x80",
      `the SVG card draws ${card.src} at ${card.size.join("x")}`,
    );
    const drawn = await page.evaluate(async (src) => {
      const image = new Image();
      image.src = src;
      document.body.append(image);
      await image.decode().catch(() => {});
      return [image.naturalWidth, image.naturalHeight];
    }, svgUrl.href);
    expect(drawn.join("x") === "120x80", `the SVG original drew as a ${drawn.join("x")} picture`);
    const drawnHeaders = answers.get(svgUrl.pathname) ?? {};
    expect(
      drawnHeaders["content-security-policy"] === "sandbox" && drawnHeaders["x-content-type-options"] === "nosniff",
      `the drawn SVG came without its headers: ${JSON.stringify(drawnHeaders)}`,
    );
    // ...and the HTML page renders (without its script) in a frame of the interface's page.
    const framedUrl = new URL(htmlUrl);
    framedUrl.searchParams.set("rec", recorder.origin);
    framedUrl.searchParams.set("other", fixture.other);
    await page.evaluate((src) => {
      const frame = document.createElement("iframe");
      frame.id = "e2e-html-preview";
      frame.src = src;
      document.body.append(frame);
    }, framedUrl.href);
    const framed = page.frameLocator("#e2e-html-preview");
    const heading = (await framed.locator("h1").textContent())?.trim();
    expect(heading === "Hostile page", `the framed HTML shows ${JSON.stringify(heading)}`);

    // Opened as pages of their own, from the studio, neither script runs.
    const hostile = [
      { name: "HTML original", url: new URL(htmlUrl) },
      { name: "SVG original", url: new URL(svgUrl) },
      {
        name: "SVG local preview",
        url: new URL(`/v1/fs/preview?${new URLSearchParams({ k: key, path: fixture.localSvg })}`, studioOrigin),
      },
    ];
    for (const { name, url } of hostile) {
      url.searchParams.set("rec", recorder.origin);
      url.searchParams.set("other", fixture.other);
      const seen = await visit(context, url.href);
      expect(seen.status === 200, `${name}: HTTP ${seen.status}`);
      expect(seen.headers["x-content-type-options"] === "nosniff", `${name}: no nosniff (${JSON.stringify(seen.headers)})`);
      expect(seen.headers["content-security-policy"] === "sandbox", `${name}: not sandboxed (${JSON.stringify(seen.headers)})`);
      expect(seen.title !== "ran", `${name}: its script ran`);
    }
    expect(recorder.records.length === 0, `scripts from the studio reported: ${JSON.stringify(recorder.records)}`);

    // The control: the same bytes from a server without those headers run and report.
    for (const control of ["/control.html", "/control.svg"]) {
      const url = new URL(control, recorder.origin);
      url.searchParams.set("rec", recorder.origin);
      url.searchParams.set("studio", studioOrigin);
      url.searchParams.set("k", key);
      url.searchParams.set("other", fixture.other);
      await visit(context, url.href);
      const heard = recorder.records.filter((record) => record.from === control).map((record) => record.what);
      expect(heard[0] === "ran" && heard.length === 3, `the control ${control} reported ${JSON.stringify(heard)}`);
    }

    // Expected: the HTML asset's card asks for its original as a picture, which the browser
    // refuses to take as one (the card then shows its text face), and the framed page's script
    // was blocked by the sandbox.
    const expectedProblem = (problem) =>
      problem.startsWith(`request failed: ${htmlUrl.href}`) ||
      (problem.startsWith(`console error: Blocked script execution in '${studioOrigin}/v1/media/original/${fixture.html}?`) &&
        problem.includes("is sandboxed and the 'allow-scripts' permission is not set"));
    const unexpected = problems.filter((problem) => !expectedProblem(problem));
    expect(unexpected.length === 0, unexpected.join("\n"));
    stopped = true;
    const ended = await studio.stop();
    expect(ended.code === 0 && ended.signal === null, `the studio ended with ${JSON.stringify(ended)}:\n${studio.output()}`);
    console.log(
      `active-content e2e: ${hostile.length} hostile documents served sandboxed, none ran; ` +
        `the controls ran and reported ${recorder.records.length} times; SVG card and HTML frame shown`,
    );
  } finally {
    await browser.close();
    recorder.close();
    if (!stopped) await studio.stop().catch(() => {});
  }
}

runWithDeadline("active-content e2e", OVERALL_TIMEOUT_MS, run);
