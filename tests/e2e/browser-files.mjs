// Files in and out of the browser shell, in headless Chromium against the real studio.
//
//   node tests/e2e/browser-files.mjs <brevonix> <home> <vault> <files>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault`. `files` holds
// "picks/nested/{first,second}.png" (and "notes.bin", which the import's filter hides),
// "out/weekly.md" (an old report), "shoot" (20 pictures in two levels, a hidden picture and a
// program), "brief.pdf" and "long-take.mp4". Checks, driving the page as a user does, that:
// - the import opens the page's own chooser, which walks to the nested folder and takes the two
//   pictures picked there with Ctrl, and both land in the gallery;
// - a picture's original is saved through the chooser (which starts where the import ended) under
//   a typed path;
// - the insights' weekly report is saved through the chooser over "out/weekly.md" once the
//   chooser's question whether to replace it is answered;
// - a recipe pack's export and import reach their commands through the chooser and end with a
//   message;
// - the "shoot" folder dropped on the page (a real folder drop through Chromium's drag
//   protocol) imports its 20 pictures, passing over the hidden one and the program;
// - "brief.pdf" dropped on the page is uploaded and imported as one document, and nothing stays
//   in the vault's staging area; the upload of "long-take.mp4" (128 MiB) shows its progress and,
//   cancelled, imports and keeps nothing.
// Exits non-zero on any failure.

import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { answerChooser, expect, runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 90_000;

async function eventually(check, message, timeoutMs = 15_000) {
  const until = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > until) throw new Error(message);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The status line's message, named in the failure when it never shows `text`.
const statusSays = (page, text) =>
  statusShows(page, text).catch(async (error) => {
    const said = await page.evaluate(() => window.__statusHistory ?? []);
    throw new Error(`the status line never said "${text}" (it said ${JSON.stringify(said)}): ${error.message}`);
  });

async function run() {
  const [program, home, vault, files] = process.argv.slice(2);
  expect(program && home && vault && files, "usage: browser-files.mjs <brevonix> <home> <vault> <files>");
  await withStudioPage(program, home, async ({ page, context, invoke }) => {
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    const keepStatusHistory = () =>
      page.evaluate(() => {
        window.__statusHistory = [];
        new MutationObserver(() => {
          for (const el of document.querySelectorAll(".status-line__message")) {
            if (window.__statusHistory.at(-1) !== el.textContent) window.__statusHistory.push(el.textContent);
          }
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
    await keepStatusHistory();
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
    await statusSays(page, "成功导入 2 项本地 AI 资产");
    let items = await listed();
    for (const name of ["first.png", "second.png"]) {
      const item = items.find((i) => i.file_name === name);
      expect(item, `${name} is not in the vault`);
      await page.locator(`.gallery [data-asset-id="${item.id}"]`).waitFor();
    }

    // The original of a picked picture saved through the chooser under a typed name.
    const first = items.find((i) => i.file_name === "first.png");
    await page.locator(`.gallery [data-asset-id="${first.id}"]`).click();
    await page.locator(".inspector").getByRole("button", { name: "导出", exact: true }).click();
    await page.getByRole("menuitem", { name: /另存无损原图/ }).click();
    await chooser.waitFor();
    // It starts in the folder the import ended in.
    await page.locator(`.file-chooser[data-current="${path.join(files, "picks", "nested")}"]`).waitFor();
    const copy = path.join(files, "out", "original.png");
    await pathField.fill(copy);
    await pathField.press("Enter");
    await chooser.waitFor({ state: "detached" });
    await statusSays(page, "已导出原图：original.png");
    const stored = (await invoke("cmd_get_asset_detail", { assetId: first.id })).file_abs_path;
    expect(readFileSync(copy).equals(readFileSync(stored)), "the saved original differs from the stored file");

    // A light copy through the same chooser is written where it was asked for.
    await page.locator(".inspector").getByRole("button", { name: "导出", exact: true }).click();
    await page.locator(".inspector-light").getByRole("button", { name: "导出为 WEBP" }).click();
    await chooser.waitFor();
    const light = path.join(files, "out", "light.webp");
    await pathField.fill(light);
    await pathField.press("Enter");
    await chooser.waitFor({ state: "detached" });
    await statusSays(page, "轻量化导出完成：light.webp");
    expect(existsSync(light), "no light copy was written");

    // A recipe pack's export and import reach their commands through the chooser, and say how
    // they ended in words (a PDF is no pack: the import's refusal is shown).
    // The template is made through the bridge; the reload shows it (the tab keeps its key).
    await invoke("cmd_upsert_prompt_template", {
      template: { id: "", title: "海报", content: "{{主体}} 海报", tags: [], created_at: 0, updated_at: 0 },
    });
    await page.reload();
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    await keepStatusHistory();
    await page.locator(".side-entry", { hasText: "提示词与风格" }).click();
    const templates = page.getByTestId("templates-view");
    await templates.getByRole("button", { name: /导出为 \.ftpack 提示词包/ }).first().click();
    const pack = path.join(files, "out", "poster.ftpack");
    expect((await answerChooser(page, pack)) === "save", "the pack export did not open a save chooser");
    await statusSays(page, "导出提示词包");
    await templates.getByRole("button", { name: /导入 \.ftpack/ }).click();
    expect((await answerChooser(page, path.join(files, "brief.pdf"), { title: "导入翠隼提示词包 (.ftpack)" })) === "open", "no open chooser");
    await statusSays(page, "导入提示词包失败：无效的 .ftpack 配方包格式: ");
    await page.locator(".side-entry", { hasText: "全部 AI 资产" }).click();
    await page.locator(".gallery [data-asset-id]").first().waitFor();

    // A save through the chooser that replaces a file, after asking.
    const collapse = page.getByTitle("收起左侧导航栏 (Ctrl+\\)");
    if (await collapse.count()) await collapse.click();
    await page.getByRole("button", { name: "洞察" }).click();
    const insights = page.getByRole("dialog", { name: "工作室资产价值与 ROI 洞察" });
    await insights.getByTestId("persona").waitFor();
    // The dialog's status line shows for a few seconds only: what it says is kept as it appears,
    // so that a loaded machine cannot miss it between two looks.
    await page.evaluate(() => {
      window.__flashes = [];
      new MutationObserver(() => {
        for (const el of document.querySelectorAll(".triage__flash")) window.__flashes.push(el.textContent ?? "");
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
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
    // The dialog's own status line says how the export ended.
    const saidAll = await page
      .waitForFunction(() => window.__flashes.some((text) => text.includes("已导出管理周报") || text.includes("失败")) && window.__flashes, null, { timeout: 60_000 })
      .then((handle) => handle.jsonValue())
      .catch(async () => {
        const seen = await page.evaluate(() => window.__flashes).catch(() => null);
        const status = await page.locator(".status-line__message").allInnerTexts().catch(() => []);
        throw new Error(`the weekly report export said nothing within 60 s; its status line showed ${JSON.stringify(seen)}, the window's ${JSON.stringify(status)}, the file ${readFileSync(target, "utf8") === "old report\n" ? "unchanged" : "replaced"}`);
      });
    const said = saidAll.find((text) => text.includes("已导出管理周报") || text.includes("失败")) ?? "";
    expect(said.includes(`已导出管理周报：${target}`), `the weekly report export said: ${said}`);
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
    await statusSays(page, "已拖入归档 20 项本地作品（跳过 2 项）");
    items = await listed();
    expect(items.length === count + 20, `the vault lists ${items.length} assets after the folder drop, not ${count + 20}`);
    const frames = items.filter((i) => /^frame-\d+\.png$/.test(i.file_name));
    expect(frames.length === 20, `${frames.length} frames imported`);

    await drop([path.join(files, "brief.pdf")]);
    await statusSays(page, "已拖入归档 1 项本地作品");
    items = await listed();
    const pdf = items.find((i) => i.file_name === "brief.pdf");
    expect(pdf && items.length === count + 21, `the PDF drop gave ${JSON.stringify(pdf)} and ${items.length} assets`);
    // A large upload shows its progress and can be cancelled: nothing is imported or kept.
    await drop([path.join(files, "long-take.mp4")]);
    const upload = page.getByRole("status", { name: "上传拖入的文件" });
    await upload.getByText(/ \/ 128\.0 MB$/).waitFor();
    await upload.getByRole("button", { name: "取消" }).click();
    await statusSays(page, "已取消上传，未导入文件");
    await upload.waitFor({ state: "detached" });
    expect((await listed()).length === count + 21, "the cancelled upload was imported");

    const working = path.join(vault, "assets", "working");
    await eventually(
      () => !existsSync(working) || readdirSync(working).every((name) => !name.startsWith(".bw_tmp_upload-")),
      `staged uploads stay in ${working}: ${existsSync(working) ? readdirSync(working).join(", ") : ""}`,
    );
  });
  console.log("browser files e2e: chooser import and save, a folder of 20 and a PDF dropped, all in the vault");
}

runWithDeadline("browser-files", OVERALL_TIMEOUT_MS, run);
