// The interface's ways of bringing content in, in headless Chromium against the real studio.
//
//   node tests/e2e/import-ui.mjs <brevonix> <home> <vault> <picked>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault`; `picked` is a PNG file.
//
// Checks, driving the page as a user does, that:
// - "导入本地文件…" of the quick-add menu opens the page's file chooser with the import's one
//   filter (and the all-files choice), imports the file typed into it and the new asset's card
//   appears in the gallery;
// - a pasted SVG opens quick capture, which stores it as an SVG text artifact with its title,
//   byte for byte, and selects its card.
// Exits non-zero on any failure.

import { readFileSync } from "node:fs";
import path from "node:path";
import { answerChooser, launchChromium, runWithDeadline, startStudio, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const STEP_TIMEOUT_MS = 30_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const SVG = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">
  <title>线框图标 E2E</title>
  <circle cx="12" cy="12" r="9" fill="none" stroke="#0d747e" stroke-width="2"/>
</svg>
`;

async function run() {
  const [program, home, vault, picked] = process.argv.slice(2);
  expect(program && home && vault && picked, "usage: import-ui.mjs <brevonix> <home> <vault> <picked>");

  const studio = await startStudio(program, home);
  let stopped = false;
  const browser = await launchChromium({ width: 1280, height: 900 });
  try {
    const { context, page } = browser;
    context.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    await page.goto(studio.url);
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__BREVONIX_INTERNALS__.invoke(c, a), [cmd, args]);
    const listed = async () => (await invoke("cmd_list_assets_page", { filter: { limit: 500 } })).items;
    const status = (text) => page.locator(".status-line__message", { hasText: text }).first().waitFor();
    const before = await listed();

    // The page's file chooser, with the import's one filter and the all-files choice after it.
    await page.getByRole("button", { name: "快速添加 / 导入素材" }).click();
    await page.getByRole("menuitem", { name: /导入本地文件/ }).click();
    const chooser = page.getByRole("dialog", { name: /^导入本地全模态 AI 文件/ });
    await chooser.waitFor();
    const types = await chooser.getByLabel("文件类型").locator("option").allTextContents();
    expect(
      JSON.stringify(types) === JSON.stringify(["全模态 AI 与设计资产", "所有文件"]) &&
        (await chooser.getAttribute("data-mode")) === "open",
      `the chooser offers ${JSON.stringify(types)}`,
    );
    await answerChooser(page, picked);
    await status("成功导入 1 项本地 AI 资产");
    let items = await listed();
    const imported = items.find((item) => item.file_name === path.basename(picked));
    expect(imported && items.length === before.length + 1, `the page lists ${items.length} items after the import`);
    await page.locator(`.gallery [data-asset-id="${imported.id}"]`).waitFor();

    // A pasted SVG through quick capture.
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData("text/plain", text);
      document.body.dispatchEvent(new ClipboardEvent("paste", { bubbles: true, cancelable: true, clipboardData: data }));
    }, SVG);
    const dialog = page.getByRole("dialog", { name: "新建 / 粘贴多模态作品" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "存入为SVG作品" }).click();
    await status("已归档 矢量图形「线框图标 E2E」");
    await dialog.waitFor({ state: "detached" });
    items = await listed();
    const captured = items.find((item) => !before.some((old) => old.id === item.id) && item.id !== imported.id);
    expect(captured && captured.media_type === "svg" && captured.title === "线框图标 E2E", `captured ${JSON.stringify(captured)}`);
    const detail = await invoke("cmd_get_asset_detail", { assetId: captured.id });
    expect(path.extname(detail.file_abs_path) === ".svg", `stored as ${detail.file_abs_path}`);
    expect(detail.file_abs_path.startsWith(vault + path.sep), `stored outside the vault: ${detail.file_abs_path}`);
    // The paste hands over its text trimmed; the dialog stores what it holds.
    expect(readFileSync(detail.file_abs_path, "utf8") === SVG.trim(), "the stored SVG differs from the pasted text");
    await page.locator(`.gallery [data-asset-id="${captured.id}"][data-selected="true"]`).waitFor();

    expect(problems.length === 0, `problems on the page:\n${problems.join("\n")}`);
    const ended = await studio.stop();
    stopped = true;
    expect(ended.code === 0, `the studio ended with ${JSON.stringify(ended)}`);
    console.log("import ui e2e: a dialog import and a pasted SVG captured, both in the gallery");
  } finally {
    await browser.close();
    if (!stopped) await studio.stop().catch(() => {});
  }
}

runWithDeadline("import-ui", OVERALL_TIMEOUT_MS, run);
