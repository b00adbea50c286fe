// Browser run of acting on assets, over the demonstration bridge in Chromium.
//
// Serves ui/dist (or $UI_DIST) and opens "/?demo=1". Checks that:
// - a card selected in the gallery opens in the inspector, a title edited there shows at once,
//   and trashing from the inspector is taken back from the undo notice;
// - the asset menu opens with a right click and with Shift+F10, and its remix entry fills the
//   remix tray, whose hand-off to a chat service empties it;
// - a document's official-account copy reports the rich copy;
// - the selection keys reach their effects: F and T open the quick popovers, F2 the title
//   field, Shift+T triage, Ctrl+L the library menu; Ctrl+E opens the export dialog on the card,
//   Ctrl+Shift+E the delivery dialog and Shift+P pitch mode; Ctrl+C copies the asset, and leaves a text selection to the
//   page's own copy; Space on three cards compares them, Delete trashes all three and one
//   Ctrl+Z brings all three back; Ctrl+Z undoes a rating inside the viewer;
// - a hovered context submenu is drawn where the pointer can reach it: its first entry is the
//   element under that entry's centre.
// Saves screenshots of the inspector in the dark and the light theme, the asset menu and the
// remix tray into $E2E_SCREENSHOT_DIR, else a fresh temporary folder. Exits non-zero on failure.
//
//   node tests/e2e/demo-actions.mjs        (run from ui/: npm run e2e)

import path from "node:path";
import { runWithDeadline, statusShows, watchProblems, startDemo } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 150_000;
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

    // The selection keys, on one image card.
    const key = (combo) => page.keyboard.press(combo);
    await cards.first().click();
    for (const [combo, name] of [["f", "快速归类"], ["t", "快速打标"]]) {
      await key(combo);
      await page.getByRole("dialog", { name }).waitFor();
      await key("Escape");
      await page.getByRole("dialog", { name }).waitFor({ state: "detached" });
    }
    await key("F2");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "作品标题");
    await key("Escape");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") !== "作品标题");
    await key("Control+e");
    const exportDialog = page.getByRole("dialog", { name: "导出到电脑" });
    await exportDialog.getByText("当前将导出 1 项作品").waitFor();
    await key("Escape");
    await exportDialog.waitFor({ state: "detached" });
    await key("Control+Shift+E");
    await page.getByRole("dialog", { name: "商业交付打包" }).waitFor();
    await key("Escape");
    await page.getByRole("dialog", { name: "商业交付打包" }).waitFor({ state: "detached" });
    await key("Shift+P");
    const pitch = page.getByRole("dialog", { name: "情绪板与现场提案" });
    await pitch.getByText(/CURATED MOODBOARD · \d\d WORKS/).waitFor();
    await key("Escape");
    await pitch.waitFor({ state: "detached" });
    const libraryManager = page.getByRole("dialog", { name: "翠隼 资源库管理与迁移中心" });
    await key("Control+l");
    await libraryManager.waitFor();
    await key("Control+l");
    await libraryManager.waitFor({ state: "detached" });
    const triage = page.getByRole("dialog", { name: "60 秒极速速筛" });
    await key("Shift+T");
    await triage.waitFor();
    await key("Escape");
    await triage.waitFor({ state: "detached" });
    await key("Control+c");
    await statusShows(page, "已复制到剪贴板");
    // With text selected, Ctrl+C is the page's own copy: its copy event runs.
    await page.evaluate(() => {
      window.__copies = 0;
      document.addEventListener("copy", () => (window.__copies += 1));
      window.getSelection().selectAllChildren(document.querySelector(".title-bar__title"));
    });
    await key("Control+c");
    await page.waitForFunction(() => window.__copies === 1);
    await page.evaluate(() => window.getSelection().removeAllRanges());

    // Three cards: Space compares them, Delete trashes them, one Ctrl+Z brings them all back.
    const three = await cards.evaluateAll((els) => els.slice(0, 3).map((el) => el.getAttribute("data-asset-id")));
    for (const id of three) await page.locator(`.gallery [data-asset-id="${id}"]`).click({ modifiers: ["Control"] });
    await page.waitForFunction(() => document.querySelectorAll(".gallery [data-ticked='true']").length === 3);
    await key(" ");
    await page.getByTestId("compare-grid").waitFor();
    await key("Escape");
    await page.getByTestId("compare-grid").waitFor({ state: "detached" });
    await key("Delete");
    for (const gone of three) await page.locator(`.gallery [data-asset-id="${gone}"]`).waitFor({ state: "detached" });
    await key("Control+z");
    for (const back of three) await page.locator(`.gallery [data-asset-id="${back}"]`).waitFor();

    // Inside the viewer, Ctrl+Z undoes the rating just given there.
    await page.locator(`.gallery [data-asset-id="${three[0]}"]`).click();
    await key(" ");
    await page.getByTestId("asset-viewer").waitFor();
    await key("5");
    await statusShows(page, "已评 5 星");
    await key("Control+z");
    await statusShows(page, "已撤销");
    await key("Escape");
    await page.getByTestId("asset-viewer").waitFor({ state: "detached" });

    // A hovered submenu's first entry is what the pointer finds at that entry's centre.
    await page.locator(`.gallery [data-asset-id="${three[0]}"]`).click({ button: "right" });
    await menu.waitFor();
    await menu.getByRole("menuitem", { name: /归类到项目/ }).hover();
    const submenu = page.getByRole("menu", { name: "归类到项目" });
    await submenu.waitFor();
    const firstEntry = submenu.locator("[role^='menuitem']").first();
    const box = await firstEntry.boundingBox();
    expect(box !== null, "the submenu's first entry has no box");
    const reached = await firstEntry.evaluate(
      (el, at) => el.contains(document.elementFromPoint(at.x, at.y)),
      { x: box.x + box.width / 2, y: box.y + box.height / 2 },
    );
    expect(reached, "the submenu's first entry is not the element under its centre");
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.screenshot({ path: path.join(shotDir, "asset-submenu.png") });
    await key("Escape");
    await menu.waitFor({ state: "detached" });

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
