// Browser run of the built interface over the demonstration bridge in Chromium.
//
// Serves ui/dist (or $UI_DIST) on a free loopback port and opens "/?demo=1" in
// headless Chromium. Checks that the demonstration bridge answers the sample
// vault and that the workbench works: the gallery lists the sample assets, a
// typed query narrows them and shows its chips, tabs and scopes change the
// listing, and the layout buttons change the grid. Saves a screenshot of the
// main window in the dark and the light theme (into $E2E_SCREENSHOT_DIR, else
// a fresh temporary folder) and prints where. Exits non-zero on any failure: a
// page error, a console error, a failed request, a failure shown in the status
// line or a step whose result is not what the sample vault gives.
//
//   node tests/e2e/demo-smoke.mjs        (run from ui/: npm run e2e)

import path from "node:path";
import { runWithDeadline, watchProblems, startDemo } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 60_000;
const STEP_TIMEOUT_MS = 15_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

/** Ids of the cards the gallery currently draws, in order. */
const cardIds = (page) =>
  page.locator(".gallery [data-asset-id]").evaluateAll((cards) => cards.map((card) => card.dataset.assetId));

/** Waits until the drawn cards are exactly `expected` (as far as the window reaches). */
async function cardsBecome(page, expected) {
  await page.waitForFunction((want) => {
    const ids = [...document.querySelectorAll(".gallery [data-asset-id]")].map((card) => card.dataset.assetId);
    return ids.length > 0 && ids.join(",") === want.slice(0, ids.length).join(",");
  }, expected);
  return cardIds(page);
}

/** Waits until the drawn cards are a non-empty part of `allowed` other than `before`, then returns them. */
async function cardsNarrowTo(page, allowed, before) {
  await page.waitForFunction(
    ([ids, previous]) => {
      const shown = [...document.querySelectorAll(".gallery [data-asset-id]")].map((card) => card.dataset.assetId);
      return shown.length > 0 && shown.join(",") !== previous && shown.every((id) => ids.includes(id));
    },
    [allowed, before.join(",")],
  );
  return cardIds(page);
}

/** Waits until the drawn cards differ from `before`, then returns them. */
async function cardsChangedFrom(page, before) {
  await page.waitForFunction(
    (previous) => {
      const ids = [...document.querySelectorAll(".gallery [data-asset-id]")].map((card) => card.dataset.assetId);
      return ids.length > 0 && ids.join(",") !== previous;
    },
    before.join(","),
  );
  return cardIds(page);
}

async function run() {
  const { server, origin, shotDir, browser } = await startDemo();
  try {
    const { page } = browser;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    const demoChunk = page.waitForResponse((response) => /\/assets\/webMockBridge-[^/]+\.js$/.test(response.url()));

    await page.goto(`${origin}/?demo=1`);
    const chunk = await demoChunk;
    if (!chunk.ok()) throw new Error(`the demonstration bridge did not load: HTTP ${chunk.status()}`);

    // The page's reads go through the module it just loaded; asking the same
    // module shows what the page received.
    const { overview, missingMedia, firstPage } = await page.evaluate(async (url) => {
      const { webMockApi } = await import(url);
      // The sample media ship with the interface; every linked file must be there.
      const items = await webMockApi.listAssets({});
      const links = [...new Set(items.flatMap((item) => [item.thumb_url, item.original_url]))].filter((link) =>
        link.startsWith("/"),
      );
      const answers = await Promise.all(links.map(async (link) => [link, (await fetch(link)).ok]));
      return {
        overview: await webMockApi.getOverview(),
        missingMedia: answers.filter(([, ok]) => !ok).map(([link]) => link),
        firstPage: await webMockApi.listAssetsPage({ sort_by: "newest", collapse_lineage: true, limit: 200, offset: 0 }),
      };
    }, new URL(chunk.url()).pathname);
    expect(
      overview.total_assets === 25 && overview.vault_name === "QuonVault",
      `unexpected demonstration overview: ${JSON.stringify(overview).slice(0, 200)}`,
    );
    expect(missingMedia.length === 0, `sample media missing: ${missingMedia.join(", ")}`);

    // The gallery draws the sample vault's first page in its order, as far as
    // the window reaches (the rest is not drawn until scrolled to).
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    await page.waitForLoadState("networkidle");
    const all = await cardIds(page);
    const expected = firstPage.items.map((item) => item.id);
    expect(
      all.length > 0 && all.join(",") === expected.slice(0, all.length).join(","),
      `the gallery draws ${all.join(",")}; the sample vault lists ${expected.join(",")}`,
    );
    expect(
      (await page.locator(".title-bar__count").textContent()) === String(firstPage.total_matched),
      "the title bar does not show the listed count",
    );
    // The modality bar counts the sample's kinds once the first page is drawn.
    await page.locator(".modality-bar").getByRole("button", { name: /视频/ }).waitFor();
    await page.screenshot({ path: path.join(shotDir, "main-window-dark.png") });

    // Typing a query narrows the listing and shows its chip.
    const search = page.getByRole("searchbox");
    await search.click();
    await search.pressSequentially("type:video", { delay: 20 });
    // A slow machine may list a half-typed query on the way; the video listing is what counts.
    const sampleVideos = firstPage.items.filter((item) => item.media_type === "video").map((item) => item.id);
    const videos = await cardsNarrowTo(page, sampleVideos, all);
    const videoKinds = firstPage.items.filter((item) => videos.includes(item.id)).map((item) => item.media_type);
    expect(videos.length > 0 && videos.length < all.length, `the video query shows ${videos.length} cards`);
    expect(videoKinds.every((kind) => kind === "video"), `the video query shows other kinds: ${videoKinds}`);
    const chip = page.locator(".chip-bar .filter-chip");
    expect((await chip.count()) === 1, "the query shows no chip");
    expect((await chip.textContent()).includes("模态：视频"), `unexpected chip: ${await chip.textContent()}`);
    await page.screenshot({ path: path.join(shotDir, "search-chips.png") });
    await search.press("Escape");
    await page.getByRole("dialog", { name: "检索语法" }).waitFor({ state: "detached" });
    // Removing the chip empties the query and brings every card back.
    await page.getByRole("button", { name: "移除 type:video" }).click();
    await page.locator(".chip-bar").waitFor({ state: "detached" });
    expect((await cardsBecome(page, all)).join(",") === all.join(","), "removing the chip did not restore the listing");

    // Switching the scope changes the listing; a middle click opens a scope in a new tab.
    await page.locator(".side-entry", { hasText: "星标收藏" }).click();
    const favourites = await cardsChangedFrom(page, all);
    expect(favourites.length < all.length, "the favourites scope lists everything");
    await page.locator(".side-entry", { hasText: "待整理" }).click({ button: "middle" });
    const tabBar = page.getByRole("tablist", { name: "工作区标签页" });
    await tabBar.waitFor();
    const unassigned = await cardsChangedFrom(page, favourites);
    expect((await tabBar.getByRole("tab").count()) === 2, `the middle click gave ${await tabBar.getByRole("tab").count()} tabs`);
    expect(
      (await tabBar.getByRole("tab", { selected: true }).textContent()).includes("待整理"),
      "the new tab is not on the unassigned scope",
    );
    await tabBar.getByRole("tab").first().click();
    const backToFavourites = await cardsChangedFrom(page, unassigned);
    expect(backToFavourites.join(",") === favourites.join(","), "the first tab did not keep its favourites listing");
    await page.getByRole("button", { name: /^关闭标签页 待整理/ }).click();
    await tabBar.waitFor({ state: "detached" });
    await page.locator(".side-entry", { hasText: "全部 AI 资产" }).click();
    await cardsChangedFrom(page, favourites);

    // The layout buttons change the grid: square cells of one width, then rows.
    const widths = () =>
      page.locator(".gallery-slot").evaluateAll((slots) => slots.map((slot) => Math.round(slot.getBoundingClientRect().width)));
    await page.getByRole("button", { name: "整齐方格 (Alt+3)" }).click();
    await page.locator('.gallery[data-layout="grid"]').waitFor();
    expect(new Set(await widths()).size === 1, "grid cells differ in width");
    await page.getByRole("button", { name: "详情列表 (Alt+4)" }).click();
    await page.locator('.gallery[data-layout="list"] .asset-row').first().waitFor();
    await page.getByRole("button", { name: "等高对齐行 (Alt+1)" }).click();
    await page.locator('.gallery[data-layout="justified"]').waitFor();
    expect(new Set(await widths()).size > 1, "justified rows have cards of a single width");

    // The light theme.
    await page.getByRole("button", { name: /晨雾/ }).click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    await page.waitForLoadState("networkidle");
    await page.locator(".modality-bar").waitFor();
    await page.screenshot({ path: path.join(shotDir, "main-window-light.png") });

    const status = (await page.locator(".status-line__message").allTextContents()).join(" ");
    expect(!status.includes("失败"), `the status line reports a failure: ${status}`);
    expect((await page.getByRole("alert").count()) === 0, "an error card is shown");
    expect(problems.length === 0, problems.join("\n"));
    console.log(`demo e2e: ${all.length} cards over the demonstration bridge; screenshots in ${shotDir}`);
  } finally {
    await browser.close();
    server.close();
  }
}

runWithDeadline("demo e2e", OVERALL_TIMEOUT_MS, run);
