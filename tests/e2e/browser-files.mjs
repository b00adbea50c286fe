// Files in and out of the browser shell, in headless Chromium against the real studio.
//
//   node tests/e2e/browser-files.mjs <brevonix> <home> <vault> <files>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault`. `files` holds
// "picks/nested/{first,second}.png" (and "notes.bin", which the import's filter hides),
// "out/weekly.md" (an old report), "shoot" (20 pictures in two levels, a hidden picture and a
// program) and "brief.pdf". Checks, driving the page as a user does, that:
// - the import opens the page's own chooser, which walks to the nested folder and takes the two
//   pictures picked there with Ctrl, and both land in the gallery;
// - the insights' weekly report is saved through the chooser over "out/weekly.md" once the
//   chooser's question whether to replace it is answered;
// - the "shoot" folder dropped on the page (a real folder drop through Chromium's drag
//   protocol) imports its 20 pictures, passing over the hidden one and the program;
// - "brief.pdf" dropped on the page is uploaded and imported as one document, and nothing stays
//   in the vault's staging area.
// Exits non-zero on any failure.

import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { expect, runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 90_000;

async function eventually(check, message, timeoutMs = 15_000) {
  const until = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > until) throw new Error(message);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function run() {
  const [program, home, vault, files] = process.argv.slice(2);
  expect(program && home && vault && files, "usage: browser-files.mjs <brevonix> <home> <vault> <files>");
  await withStudioPage(program, home, async ({ page, context, invoke }) => {
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    const listed = async () => (await invoke("cmd_list_assets_page", { filter: { limit: 500 } })).items;
    const before = (await listed()).length;

    // The import through the page's chooser: walked to the nested folder, two files picked.
    await page.getByRole("button", { name: "快速添加 / 导入素材" }).click();
    await page.getByRole("menuitem", { name: /导入本地文件/ }).click();
    const chooser = page.locator(".file-chooser");
    await chooser.waitFor();
    const pathField = chooser.getByLabel("路径", { exact: true });
    await pathField.fill(path.join(files, "picks"));
    await pathField.press("Enter");
    await chooser.getByRole("option", { name: /^nested/ }).dblclick();
    await page.locator(`.file-chooser[data-current="${path.join(files, "picks", "nested")}"]`).waitFor();
    const names = await chooser.locator("[role=listbox] [role=option] .file-chooser__name").allTextContents();
    expect(JSON.stringify([...names].sort()) === '["first.png","second.png"]', `the chooser lists ${JSON.stringify(names)}`);
    await chooser.getByRole("option", { name: /^first\.png/ }).click();
    await chooser.getByRole("option", { name: /^second\.png/ }).click({ modifiers: ["Control"] });
    await chooser.getByRole("button", { name: "打开", exact: true }).click();
    await chooser.waitFor({ state: "detached" });
    await statusShows(page, "成功导入 2 项本地 AI 资产");
    let items = await listed();
    for (const name of ["first.png", "second.png"]) {
      const item = items.find((i) => i.file_name === name);
      expect(item, `${name} is not in the vault`);
      await page.locator(`.gallery [data-asset-id="${item.id}"]`).waitFor();
    }

    // A save through the chooser that replaces a file, after asking.
    const collapse = page.getByTitle("收起左侧导航栏 (⌘\\)");
    if (await collapse.count()) await collapse.click();
    await page.getByRole("button", { name: "洞察" }).click();
    const insights = page.getByRole("dialog", { name: "工作室资产价值与 ROI 洞察" });
    await insights.getByTestId("persona").waitFor();
    await insights.getByRole("button", { name: /导出管理周报/ }).click();
    await chooser.waitFor();
    expect((await chooser.getAttribute("data-mode")) === "save", "the export did not open a save chooser");
    const target = path.join(files, "out", "weekly.md");
    await pathField.fill(target);
    await pathField.press("Enter");
    const replace = page.getByRole("alertdialog", { name: "替换文件" });
    await replace.getByText("「weekly.md」已存在。要替换它吗？").waitFor();
    await replace.getByRole("button", { name: "替换" }).click();
    await chooser.waitFor({ state: "detached" });
    await insights.getByText(`已导出管理周报：${target}`).waitFor();
    expect(readFileSync(target, "utf8") !== "old report\n", "the report was not replaced");
    await page.keyboard.press("Escape");
    await insights.waitFor({ state: "detached" });

    // Drops of real files through Chromium's drag protocol, on the gallery's left half.
    const cdp = await context.newCDPSession(page);
    const drop = async (paths) => {
      const data = { items: [], files: paths, dragOperationsMask: 1 };
      for (const type of ["dragEnter", "dragOver", "drop"]) {
        await cdp.send("Input.dispatchDragEvent", { type, x: 300, y: 400, modifiers: 0, data });
      }
    };
    const count = before + 2;
    await drop([path.join(files, "shoot")]);
    await statusShows(page, "已拖入归档 20 项本地作品（跳过 2 项）");
    items = await listed();
    expect(items.length === count + 20, `the vault lists ${items.length} assets after the folder drop, not ${count + 20}`);
    const frames = items.filter((i) => /^frame-\d+\.png$/.test(i.file_name));
    expect(frames.length === 20, `${frames.length} frames imported`);

    await drop([path.join(files, "brief.pdf")]);
    await statusShows(page, "已拖入归档 1 项本地作品");
    items = await listed();
    const pdf = items.find((i) => i.file_name === "brief.pdf");
    expect(pdf && items.length === count + 21, `the PDF drop gave ${JSON.stringify(pdf)} and ${items.length} assets`);
    const working = path.join(vault, "assets", "working");
    await eventually(
      () => !existsSync(working) || readdirSync(working).every((name) => !name.startsWith(".bw_tmp_upload-")),
      `staged uploads stay in ${working}: ${existsSync(working) ? readdirSync(working).join(", ") : ""}`,
    );
  });
  console.log("browser files e2e: chooser import and save, a folder of 20 and a PDF dropped, all in the vault");
}

runWithDeadline("browser-files", OVERALL_TIMEOUT_MS, run);
