// Browser run of the asset viewer over the demonstration bridge in headless Chromium.
//
// Opens "/?demo=1", opens one sample asset of every kind from the gallery (double click, or
// Enter on the menu entry), waits for the kind's stage to draw, saves a screenshot of each
// (into $E2E_SCREENSHOT_DIR, else a fresh temporary folder) and closes the viewer with Escape.
// On the way it uses the image tools (zoom keys, the crop dialog's 1:1 preset), trims a span of
// the video with "[" and "]", starts a conversion of the video and cancels it from the job card
// inside the viewer, edits a spreadsheet cell and saves it, and compares three images
// side by side. Exits non-zero on a page error, a console error, a failed request or a step
// whose result is not what the sample vault gives.
//
//   node tests/e2e/demo-viewer.mjs        (run from ui/: npm run e2e)

import { readFile } from "node:fs/promises";
import path from "node:path";
import { expect, runWithDeadline, startDemo, statusShows, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 150_000;
const STEP_TIMEOUT_MS = 15_000;

// One sample per stage, with what shows that the stage drew.
const STAGES = [
  ["image", "ast_demo_kv_v3", "lime-kv-final.png", '[data-testid="viewer-image"]'],
  ["video", "ast_demo_teaser_video", "teaser.webm", '[data-stage="video"] video'],
  ["audio", "ast_demo_jingle", "lime-jingle.ogg", '[data-testid="waveform"] span'],
  ["presentation", "ast_demo_launch_deck", "launch-keynote.pptx", '[data-testid="deck-slide"]'],
  ["markdown", "ast_demo_launch_brief", "launch-brief.md", '[data-testid="markdown-reader"] h1, [data-testid="markdown-reader"] h2'],
  ["pdf", "ast_demo_insight_report", "insight-report.pdf", ".pdf-frame"],
  ["spreadsheet", "ast_demo_budget_csv", "channel-budget.csv", '[data-cell="1:0"]'],
  ["diagram", "ast_demo_funnel_mmd", "purchase-funnel.mmd", '[data-testid="diagram-image"]'],
  ["subtitle", "ast_demo_teaser_srt", "teaser.srt", ".cue"],
  ["archive", "ast_demo_component_zip", "brand-components.zip", ".archive-entry"],
  ["model3d", "ast_demo_bottle_glb", "bottle.glb", '[data-testid="model-caption"]'],
  ["svg", "ast_demo_logo_v2", "lime-logo-filled.svg", '[data-testid="svg-image"]'],
  ["html", "ast_demo_landing_page", "launch-landing.html", '[data-testid="html-frame"]'],
  ["code", "ast_demo_countdown_v2", "countdown.ts", '[data-testid="code-view"]'],
];

// The gallery draws only the cards in view and shows each version chain by its cover, so an
// asset that is not drawn is found through the search box by its file name.
async function openAsset(page, id, fileName) {
  let card = page.locator(`.gallery [data-asset-id="${id}"]`).first();
  if ((await card.count()) === 0) {
    await page.locator(".search-box input").fill(fileName);
    await page.locator(".search-box input").blur();
    card = page.locator(`.gallery [data-asset-id="${id}"]`).first();
  }
  await card.scrollIntoViewIfNeeded();
  await card.dblclick();
  await page.getByTestId("asset-viewer").waitFor();
}

async function closeViewer(page) {
  await page.locator("body").click({ position: { x: 2, y: 2 }, trial: true }).catch(() => {});
  await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  await page.keyboard.press("Escape");
  await page.getByTestId("asset-viewer").waitFor({ state: "detached" });
}

async function imageTools(page, shotDir) {
  await page.keyboard.press("z");
  await page.getByTestId("zoom-label").filter({ hasText: "100%" }).waitFor();
  await page.keyboard.press("x");
  await page.getByTestId("zoom-label").filter({ hasText: "Fit" }).waitFor();
  await page.getByRole("button", { name: "裁剪", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "可视化裁剪工坊" });
  await dialog.locator("canvas").waitFor();
  await dialog.getByRole("button", { name: "16:9", exact: true }).click();
  const summary = await dialog.getByTestId("crop-summary").textContent();
  const [, w, h] = /→ 输出 (\d+)×(\d+) px/.exec(summary) ?? [];
  expect(Math.abs(Number(w) / Number(h) - 16 / 9) < 0.01, `the 16:9 preset gives a 16:9 output: ${summary}`);
  await page.screenshot({ path: path.join(shotDir, "viewer-crop.png") });
  await dialog.getByRole("button", { name: "存为新版本 V+1" }).click();
  await dialog.waitFor({ state: "detached" });
  await statusShows(page, "新版本 V+1");
}

async function videoTrim(page) {
  const video = page.getByTestId("stage-video");
  await page.waitForFunction(() => {
    const v = document.querySelector('[data-testid="stage-video"]');
    return v && v.readyState >= 2;
  });
  // The demonstration server answers no byte ranges, so the clip plays instead of seeking.
  await video.evaluate((v) => {
    v.muted = true;
    return v.play();
  });
  await page.waitForFunction(() => document.querySelector('[data-testid="stage-video"]').currentTime > 0.3);
  await page.keyboard.press("[");
  await page.waitForTimeout(900);
  await page.keyboard.press("]");
  await page.getByRole("button", { name: /^A-B / }).waitFor();
  await page.getByRole("button", { name: "裁切 A-B 存新版" }).click();
  await statusShows(page, "已裁切为新版本视频并入库");
}

// A conversion started in the viewer shows its percent inside the viewer and cancels from there.
async function videoJob(page, shotDir) {
  await page.getByRole("button", { name: "智能转码" }).click();
  await page.getByRole("menuitem", { name: /^MP3/ }).click();
  const card = page.getByTestId("viewer-jobs").locator(".notice-card").filter({ hasText: "转码为 MP3" });
  await card.waitFor();
  const percentOf = async () => Number(/(\d+)%/.exec(await card.textContent())?.[1] ?? -1);
  const first = await percentOf();
  await page.waitForFunction(
    ([want]) => {
      const text = document.querySelector('[data-testid="viewer-jobs"] .notice-card')?.textContent ?? "";
      return Number(/(\d+)%/.exec(text)?.[1] ?? -1) > want;
    },
    [first],
  );
  expect((await percentOf()) < 100, "the conversion ended before it could be cancelled");
  await page.screenshot({ path: path.join(shotDir, "viewer-job.png") });
  await card.getByRole("button", { name: "取消" }).click();
  await statusShows(page, "任务已由用户取消");
  await card.getByRole("button", { name: "取消" }).waitFor({ state: "detached" });
  expect(await page.getByTestId("asset-viewer").isVisible(), "the viewer closed on the cancel");
}

async function sheetEdit(page) {
  const cell = page.locator('[data-cell="1:1"]');
  await cell.dblclick();
  await page.getByLabel("单元格").fill("999");
  await page.keyboard.press("Enter");
  await page.getByRole("button", { name: /^存为 V\d+$/ }).click();
  await statusShows(page, "已保存表格为 V");
}

// The size a PNG file states in its header.
async function pngSize(download) {
  const bytes = await readFile(await download.path());
  expect(bytes.subarray(1, 4).toString() === "PNG", `${download.suggestedFilename()} is no PNG`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// The typeset document as a 2× PNG: twice 1200 page pixels wide.
async function markdownPicture(page, shotDir) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "2× 高清 PNG" }).click()]);
  expect(download.suggestedFilename().endsWith("-hifi-2x.png"), `the 2× picture is named ${download.suggestedFilename()}`);
  await download.saveAs(path.join(shotDir, "viewer-markdown-2x.png"));
  const [w, h] = await pngSize(download);
  expect(w === 2400 && h > 200 && h <= 9600, `the 2× picture is ${w}×${h}`);
  await statusShows(page, `已导出 2× 高清排版 PNG（${w}×${h}）`);
}

// Every slide stitched into one 1080-pixel-wide long picture.
async function deckLongPicture(page, shotDir) {
  await page.getByRole("button", { name: "导出社媒轮播图" }).click();
  const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "公众号纵向拼接长图" }).click()]);
  expect(download.suggestedFilename().endsWith("-wechat-long.png"), `the long picture is named ${download.suggestedFilename()}`);
  await download.saveAs(path.join(shotDir, "viewer-deck-long.png"));
  const [w, h] = await pngSize(download);
  expect(w === 1080 && h > 400, `the long picture is ${w}×${h}`);
  await statusShows(page, "已导出公众号纵向拼接长图 PNG");
}

// The gallery draws only the cards near its visible part: scrolls it from the top until the
// card is drawn, since clicking one card may have scrolled another far away.
async function galleryCard(page, id) {
  const card = page.locator(`.gallery [data-asset-id="${id}"]`).first();
  for (let step = 0; step < 60 && (await card.count()) === 0; ++step) {
    await page.locator(".gallery").first().evaluate((gallery, offset) => {
      let box = gallery;
      while (box && !(box.scrollHeight > box.clientHeight && /auto|scroll/.test(getComputedStyle(box).overflowY)))
        box = box.parentElement;
      if (box) box.scrollTop = offset;
    }, step * 300);
    await page.waitForTimeout(50);
  }
  return card;
}

async function run() {
  const { server, origin, shotDir, browser } = await startDemo({ shotPrefix: "brevonix-viewer-" });
  try {
    const { page } = browser;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    // Slow enough that a loaded machine still sees the conversion half-way before it ends.
    await browser.context.addInitScript(() => {
      globalThis.__BREVONIX_DEMO_JOB_STEP_MS__ = 500;
    });
    await page.goto(`${origin}/?demo=1`);
    await page.locator(".gallery [data-asset-id]").first().waitFor();

    for (const [name, id, fileName, ready] of STAGES) {
      await openAsset(page, id, fileName);
      await page.locator(ready).first().waitFor();
      await page.waitForTimeout(250);
      await page.screenshot({ path: path.join(shotDir, `viewer-${name}.png`) });
      if (name === "image") await imageTools(page, shotDir);
      if (name === "video") {
        await videoTrim(page);
        await videoJob(page, shotDir);
      }
      if (name === "spreadsheet") await sheetEdit(page);
      if (name === "markdown") await markdownPicture(page, shotDir);
      if (name === "presentation") await deckLongPicture(page, shotDir);
      await closeViewer(page);
      await page.locator(".search-box input").fill("");
      await page.locator(".search-box input").blur();
    }

    // Three images side by side from the multi-selection's menu.
    const ids = ["ast_demo_ambassador", "ast_demo_summer_a", "ast_demo_summer_b"];
    for (const id of ids) await (await galleryCard(page, id)).click({ modifiers: ["Control"] });
    await (await galleryCard(page, ids[2])).click({ button: "right" });
    await page.getByRole("menuitem", { name: /并排比选 \(3 项\)/ }).click();
    const grid = page.getByTestId("compare-grid");
    await grid.waitFor();
    const columns = await grid.evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(" ").length);
    expect(columns === 3, `three compared assets give ${columns} columns`);
    await page.screenshot({ path: path.join(shotDir, "viewer-compare.png") });
    await page.keyboard.press("Escape");
    await page.getByTestId("asset-viewer").waitFor({ state: "detached" });

    // Chromium's own PDF viewer takes the document's request over (reported as aborted) and
    // loads its scripts and fonts from chrome addresses that a headless browser does not serve.
    const pdfViewer = (p) => /^request failed: chrome(-extension)?:\/\//.test(p) || /^request failed: .*\.pdf$/.test(p);
    const real = problems.filter((p) => !pdfViewer(p));
    expect(real.length === 0, real.join("\n"));
    console.log(`viewer e2e: ${STAGES.length} stages and the compare grid over the demonstration bridge; screenshots in ${shotDir}`);
  } finally {
    await browser.close();
    server.close();
  }
}

runWithDeadline("viewer e2e", OVERALL_TIMEOUT_MS, run);
