// Browser run of the ways content comes in, over the demonstration bridge in Chromium.
//
// Serves ui/dist (or $UI_DIST) and opens "/?demo=1". Checks that:
// - a file dragged over the window from outside shows the drop overlay with the second card
//   for new versions of the open asset, and the overlay goes when the drag leaves;
// - pasting HTML opens quick capture, whose preview frame runs the page's script but can
//   reach neither the window's command bridge nor its storage;
// - the local-folder browser lists the demonstration folder and selects with Shift;
// - an import of 240 files shows its count moving in the import notice and cancels from there,
//   keeping the files that came in.
// Saves screenshots of the drop overlay, the quick capture dialog, the local-folder browser and
// the import notice into $E2E_SCREENSHOT_DIR, else a fresh temporary folder. Exits non-zero on failure.
//
//   node tests/e2e/demo-import.mjs        (run from ui/: npm run e2e)

import path from "node:path";
import { runWithDeadline, watchProblems, startDemo } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 60_000;
const STEP_TIMEOUT_MS = 15_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// A script that reports, from inside the preview frame, what it could reach of the window.
const PROBE_PAGE = `<!DOCTYPE html><html><head><title>探针页</title></head><body><h1>探针</h1><script>
  const report = {};
  try { report.bridge = typeof parent.__BREVONIX_INTERNALS__; } catch (e) { report.bridge = "blocked"; }
  try { report.storage = String(localStorage.length); } catch (e) { report.storage = "blocked"; }
  try { report.cookie = document.cookie; } catch (e) { report.cookie = "blocked"; }
  report.origin = String(self.origin);
  parent.postMessage({ probe: report }, "*");
</script></body></html>`;

async function run() {
  const { server, origin, shotDir, browser } = await startDemo();
  try {
    const { page } = browser;
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    await page.goto(`${origin}/?demo=1`);
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    await page.locator(".gallery [data-selected='true']").waitFor();
    await page.waitForLoadState("networkidle");

    // A file dragged in from outside, over the right half while an asset is open.
    const drag = (type, x) =>
      page.evaluate(
        ([kind, clientX]) => {
          const data = new DataTransfer();
          data.items.add(new File(["# 标题"], "plan.md", { type: "text/markdown" }));
          document.body.dispatchEvent(new DragEvent(kind, { bubbles: true, cancelable: true, clientX, clientY: 300, dataTransfer: data }));
        },
        [type, x],
      );
    await drag("dragenter", 1200);
    await drag("dragover", 1200);
    const overlay = page.getByTestId("drop-overlay");
    await overlay.waitFor();
    expect((await overlay.getAttribute("data-zone")) === "derive", "the right half is not the derive zone");
    expect(await overlay.getByText("关联为当前作品衍生版 (V+1)").isVisible(), "the derive card is missing");
    // The cards ease into their states.
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(shotDir, "drop-overlay.png") });
    await drag("dragleave", 1200);
    await overlay.waitFor({ state: "detached" });

    // Pasted HTML opens quick capture; its preview frame is isolated from the window.
    await page.evaluate(() => localStorage.setItem("probe-secret", "1"));
    const probe = page.evaluate(
      () =>
        new Promise((resolve) => {
          window.addEventListener("message", (event) => event.data?.probe && resolve(event.data.probe));
        }),
    );
    await page.evaluate((html) => {
      const data = new DataTransfer();
      data.setData("text/plain", html);
      document.body.dispatchEvent(new ClipboardEvent("paste", { bubbles: true, cancelable: true, clipboardData: data }));
    }, PROBE_PAGE);
    const dialog = page.getByRole("dialog", { name: "新建 / 粘贴多模态作品" });
    await dialog.waitFor();
    expect((await page.getByTestId("capture-format").textContent()).includes("HTML 交互网页"), "the paste is not recognised as HTML");
    expect((await dialog.getByRole("textbox", { name: "标题" }).inputValue()) === "探针页", "the HTML title is not proposed");
    const reached = await probe;
    expect(
      reached.bridge === "blocked" && reached.storage === "blocked" && reached.origin === "null",
      `the preview frame reached the window: ${JSON.stringify(reached)}`,
    );
    await page.getByRole("button", { name: "SVG 架构图" }).click();
    await page.getByRole("img", { name: "SVG 预览" }).waitFor();
    await page.screenshot({ path: path.join(shotDir, "quick-capture.png") });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // The local-folder browser over the demonstration folder.
    await page.getByRole("tab", { name: "本地目录" }).click();
    const cards = page.locator(".local-card:not(.local-card--folder)");
    await cards.first().waitFor();
    const count = await cards.count();
    expect(count >= 4, `the local folder lists ${count} files`);
    await cards.nth(0).click();
    await cards.nth(3).click({ modifiers: ["Shift"] });
    await page.getByRole("button", { name: "导入选中到翠隼 (4)" }).waitFor();
    await page.waitForLoadState("networkidle");
    await page.screenshot({ path: path.join(shotDir, "local-folder-browser.png") });

    // A long import: its count moves in the shared notice, and its cancel keeps what came in.
    await page.locator(".local-card--folder", { hasText: "AI 生成素材" }).dblclick();
    await page.locator(".local-card", { hasText: "render-240.png" }).waitFor();
    await page.locator(".local-card:not(.local-card--folder)").first().click();
    await page.keyboard.press("Control+a");
    await page.getByRole("button", { name: "导入选中到翠隼 (240)" }).click();
    const notice = page.getByTestId("import-progress");
    await notice.filter({ hasText: /正在导入 \d+ \/ 240 · render-\d+\.png/ }).waitFor();
    const countOf = async () => Number(/正在导入 (\d+) \//.exec(await notice.textContent())?.[1] ?? -1);
    const first = await countOf();
    await page.waitForFunction(
      (want) => Number(/正在导入 (\d+) \//.exec(document.querySelector('[data-testid="import-progress"]')?.textContent ?? "")?.[1] ?? -1) > want,
      first,
    );
    expect((await countOf()) < 240, "the import ended before it could be cancelled");
    await page.screenshot({ path: path.join(shotDir, "import-progress.png") });
    await notice.getByRole("button", { name: "取消" }).click();
    await notice.filter({ hasText: /已取消：已导入 \d+ 项，其余未导入/ }).waitFor();
    const kept = Number(/已导入 (\d+) 项/.exec(await notice.textContent())?.[1] ?? -1);
    expect(kept > 0 && kept < 240, `the cancelled import kept ${kept} files`);
    expect((await notice.getAttribute("data-state")) === "cancelled", "the notice does not show the cancel");
    await page.screenshot({ path: path.join(shotDir, "import-cancelled.png") });

    expect(problems.length === 0, problems.join("\n"));
    console.log(`demo import e2e: overlay, quick capture isolation, local browser and a cancelled import checked; screenshots in ${shotDir}`);
  } finally {
    await browser.close();
    server.close();
  }
}

runWithDeadline("demo import e2e", OVERALL_TIMEOUT_MS, run);
