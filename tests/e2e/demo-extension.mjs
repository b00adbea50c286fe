// Browser run of the browser-extension view over the demonstration bridge in Chromium.
//
// Serves ui/dist (or $UI_DIST) and opens "/?demo=1". Checks that the sidebar's discovered box
// leads to the extension view, which shows the demonstration hub as connected, runs its
// diagnosis, saves the discovered resource and lists the detected browsers; and that, once the
// demonstration works are cleared, the setup card opens from the empty gallery's quick-start
// card and closes on a press outside.
// Saves a screenshot of the view into $E2E_SCREENSHOT_DIR, else a fresh temporary folder.
// Exits non-zero on failure.
//
//   node tests/e2e/demo-extension.mjs        (run from ui/: npm run e2e)

import path from "node:path";
import { runWithDeadline, watchProblems, startDemo } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 60_000;
const STEP_TIMEOUT_MS = 15_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const { server, origin, shotDir, browser } = await startDemo();
  try {
    const { page } = browser;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    await page.goto(`${origin}/?demo=1`);
    await page.locator(".gallery [data-asset-id]").first().waitFor();

    await page.getByRole("button", { name: "全部 1 个" }).click();
    const view = page.getByTestId("extension-view");
    await page.getByTestId("extension-title").filter({ hasText: "已连上 · Google Chrome · v5.2.2" }).waitFor();
    const inbox = page.getByRole("region", { name: "浏览器里发现的资源" });
    await inbox.getByText("易拉罐版主视觉").waitFor();
    await view.getByRole("listitem").filter({ hasText: "edge://extensions" }).getByRole("button", { name: "去安装" }).waitFor();
    const shot = path.join(shotDir, "demo-extension-view.png");
    await page.screenshot({ path: shot, fullPage: true });

    await view.getByRole("button", { name: "测试连接" }).click();
    await page.getByRole("region", { name: "连接链路 3 步体检" }).getByText("全部正常").waitFor();
    await inbox.getByRole("button", { name: "入库", exact: true }).click();
    await page.locator(".status-line__message", { hasText: "✓ 已从浏览器发现箱无损入库" }).waitFor();
    await inbox.getByRole("button", { name: /已入库 · 去查看/ }).waitFor();
    expect(await inbox.getByRole("checkbox").isDisabled(), "the saved entry can still be picked");
    await inbox.getByRole("button", { name: /已入库 · 去查看/ }).click();
    await page.locator(".gallery [data-selected='true']").waitFor();

    // With the demonstration works cleared, the empty gallery's quick start opens the setup card.
    await page.getByRole("button", { name: "清空演示作品" }).click();
    await page.getByRole("button", { name: /连接 14\+ 平台浏览器副驾/ }).click();
    const card = page.getByRole("dialog", { name: "浏览器副驾接入" });
    await card.getByText("翠隼浏览器副驾已连接").waitFor();
    await page.mouse.click(700, 300);
    await card.waitFor({ state: "detached" });

    if (problems.length > 0) throw new Error(`problems on the page:\n${problems.join("\n")}`);
    console.log(`demo extension e2e: view connected, diagnosis, save; screenshot in ${shot}`);
  } finally {
    await browser.close();
    server.close();
  }
}

runWithDeadline("demo-extension", OVERALL_TIMEOUT_MS, run);
