// Browser run of acting on assets, over the demonstration bridge in Chromium.
//
// Serves ui/dist (or $UI_DIST) and opens "/?demo=1". Checks that:
// - a card selected in the gallery opens in the inspector, a title edited there shows at once,
//   and trashing from the inspector is taken back from the undo notice;
// - the asset menu opens with a right click and with Shift+F10, and its remix entry fills the
//   remix tray, whose hand-off to a chat service empties it;
// - a document's official-account copy reports the rich copy.
// Saves screenshots of the inspector in the dark and the light theme, the asset menu and the
// remix tray into $E2E_SCREENSHOT_DIR, else a fresh temporary folder. Exits non-zero on failure.
//
//   node tests/e2e/demo-actions.mjs        (run from ui/: npm run e2e)

import path from "node:path";
import { runWithDeadline, watchProblems, startDemo } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 90_000;
const STEP_TIMEOUT_MS = 15_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const { server, origin, shotDir, browser } = await startDemo();
  try {
    const { page, context } = browser;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    const problems = watchProblems(page);
    await page.goto(`${origin}/?demo=1`);
    const cards = page.locator(".gallery [data-asset-id]");
    await cards.first().waitFor();
    await page.waitForLoadState("networkidle");
    const inspector = page.getByRole("complementary", { name: "检视器" });
    const status = (text) => page.locator(".status-line__message", { hasText: text }).first().waitFor();

    // Select an image and rename it in the inspector.
    await page.getByRole("button", { name: /^图像/ }).first().click();
    const image = cards.first();
    const id = await image.getAttribute("data-asset-id");
    await image.click();
    await inspector.getByRole("button", { name: "重命名作品标题 (F2)" }).click();
    await inspector.getByLabel("作品标题").fill("演示改名");
    await inspector.getByLabel("作品标题").press("Enter");
    await inspector.getByRole("heading", { name: "演示改名" }).waitFor();
    await inspector.evaluate((el) => el.scrollTo(0, 0));
    await inspector.screenshot({ path: path.join(shotDir, "inspector-dark.png") });
    await page.locator(".app-footer__button", { hasText: "晨雾" }).click();
    await page.waitForFunction(() => document.querySelector(".app-frame")?.getAttribute("data-theme-resolved") === "light");
    await inspector.evaluate((el) => el.scrollTo(0, 0));
    await inspector.screenshot({ path: path.join(shotDir, "inspector-light.png") });

    // Trash it from the inspector and take it back from the notice.
    await inspector.getByRole("button", { name: "移入回收站 (Del)" }).click();
    await page.locator(`.gallery [data-asset-id="${id}"]`).waitFor({ state: "detached" });
    await page.locator(".undo-notice").getByRole("button", { name: "撤销 (Ctrl+Z)" }).click();
    await page.locator(`.gallery [data-asset-id="${id}"]`).waitFor();

    // The asset menu: mouse, then keyboard; its remix entry fills the tray.
    await page.locator(`.gallery [data-asset-id="${id}"]`).click({ button: "right" });
    const menu = page.getByRole("menu", { name: "作品操作" });
    await menu.waitFor();
    await page.screenshot({ path: path.join(shotDir, "asset-menu.png") });
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await page.keyboard.press("Shift+F10");
    await menu.waitFor();
    await menu.getByRole("menuitem", { name: "加入 AI 续创参考台" }).click();
    const tray = page.getByRole("region", { name: "AI 续创参考台" });
    await tray.getByText("AI 续创参考台 (1 项)").waitFor();
    await tray.getByLabel("续创指令").fill("保持构图，换成夜景");
    await tray.screenshot({ path: path.join(shotDir, "remix-tray.png") });
    await tray.getByRole("button", { name: "带 1 项预填至 AI" }).click();
    await status("正在打开 ChatGPT 并预填 1 张底图与提示词");
    await tray.waitFor({ state: "detached" });

    // A document's official-account copy.
    await page.getByRole("button", { name: /^文档/ }).first().click();
    await cards.first().click();
    await inspector.getByRole("button", { name: "复制公众号排版" }).click();
    await status("已复制公众号 / 飞书富文本排版");

    expect(problems.length === 0, `problems on the page:\n${problems.join("\n")}`);
    console.log(`demo-actions: screenshots in ${shotDir}`);
  } finally {
    await browser.close();
    server.close();
  }
}

runWithDeadline("demo-actions", OVERALL_TIMEOUT_MS, run);
