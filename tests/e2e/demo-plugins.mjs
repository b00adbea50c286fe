// Browser run of plug-ins in the main window over the demonstration bridge in headless Chromium.
//
// Opens "/?demo=1", selects a picture and waits for the colour plug-in's inspector panel, whose
// sandboxed page shows the selection it received through the page SDK; opens the plug-in centre
// with "P", searches it and opens a plug-in's details; runs the WebP plug-in's entry of the asset
// menu, first rejecting and then allowing it in the approval dialog. Saves a screenshot of each
// (into $E2E_SCREENSHOT_DIR, else a fresh temporary folder). Exits non-zero on a page error, a
// console error, a failed request or a step whose result is not what the sample vault gives.
//
//   node tests/e2e/demo-plugins.mjs        (run from ui/: npm run e2e)

import path from "node:path";
import { expect, runWithDeadline, startDemo, statusShows, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 15_000;
const PICTURE = "ast_demo_kv_v3";

async function openWebpEntry(page) {
  await page.locator(`.gallery [data-asset-id="${PICTURE}"]`).first().click({ button: "right" });
  await page.getByRole("menuitem", { name: /插件与 CLI 扩展/ }).click();
  await page.getByRole("menuitem", { name: /压缩为 WebP/ }).click();
  const dialog = page.getByRole("dialog", { name: "本地 CLI 工具执行授权" });
  await dialog.waitFor();
  return dialog;
}

async function run() {
  const { server, origin, shotDir, browser } = await startDemo({ shotPrefix: "brevonix-plugins-" });
  try {
    const { page } = browser;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    await page.goto(`${origin}/?demo=1`);

    // The inspector panel: a sandboxed frame whose page got the selection from the host.
    const card = page.locator(`.gallery [data-asset-id="${PICTURE}"]`).first();
    await card.click();
    const title = (await card.getAttribute("aria-label")) ?? "";
    const panel = page.frameLocator('iframe[title="plugin:official.palette-extractor:inspector.html"]');
    await panel.locator("#selection").filter({ hasText: "选中：" }).waitFor();
    const seen = await panel.locator("#selection").textContent();
    expect(seen.length > 3, `the panel shows the selection: ${seen} (card ${title})`);
    const sandbox = await page.locator('iframe[title^="plugin:official.palette-extractor"]').getAttribute("sandbox");
    expect(sandbox === "allow-scripts", `the panel's sandbox is ${sandbox}`);
    await page.locator(".plugin-panels").scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(shotDir, "plugins-inspector.png") });

    // The plug-in centre by its key, searched case-insensitively.
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await page.keyboard.press("p");
    const centre = page.getByRole("dialog", { name: "翠隼插件中心" });
    await centre.waitFor();
    await centre.getByPlaceholder("搜索插件名称或功能…").fill("WEBP");
    const options = centre.getByRole("option");
    await options.first().waitFor();
    expect((await options.count()) === 1, `searching WEBP lists ${await options.count()} plug-ins`);
    await options.first().click();
    await centre.getByText("经显式弹窗授权后执行白名单本机命令").waitFor();
    await page.screenshot({ path: path.join(shotDir, "plugins-centre.png") });
    await centre.getByRole("tab", { name: /本机工具链/ }).click();
    await centre.locator('[data-tool="ffmpeg"]').waitFor();
    await page.screenshot({ path: path.join(shotDir, "plugins-tools.png") });
    await page.keyboard.press("Escape");
    await centre.waitFor({ state: "detached" });

    // A command-line entry of the asset menu: rejected, then allowed once.
    let dialog = await openWebpEntry(page);
    await page.screenshot({ path: path.join(shotDir, "plugins-approval.png") });
    await dialog.getByRole("button", { name: "拒绝" }).click();
    await dialog.waitFor({ state: "detached" });
    await statusShows(page, "已拒绝插件调用本机工具 cwebp");
    dialog = await openWebpEntry(page);
    await dialog.getByRole("button", { name: "仅本次允许" }).click();
    await dialog.waitFor({ state: "detached" });
    await statusShows(page, "已授权执行 cwebp（压缩为 WebP）并完成同步");
    await page.screenshot({ path: path.join(shotDir, "plugins-approved.png") });

    expect(problems.length === 0, problems.join("\n"));
    console.log(`plug-ins e2e: inspector panel, plug-in centre and approval over the demonstration bridge; screenshots in ${shotDir}`);
  } finally {
    await browser.close();
    server.close();
  }
}

runWithDeadline("plug-ins e2e", OVERALL_TIMEOUT_MS, run);
