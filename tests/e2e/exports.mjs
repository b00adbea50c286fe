// Exports and hand-offs in headless Chromium, against the real studio.
//
//   node tests/e2e/exports.mjs <brevonix> <home> <out-dir>
//
// `home` is a private BREVONIX_HOME whose current vault holds a few pictures; `out-dir` an empty
// folder for what the exports write. Driving the page as a user does, checks that:
// - Ctrl+E opens the export dialog on the selected picture; exported as it is, through the
//   folder chooser, the file lands under the picture's name, and a second export of it takes
//   the next free name ("… (2).png") beside the first; the folder is remembered;
// - the File menu's item opens the dialog on a selection of every card, and JPG re-encodes all;
// - the inspector's light export writes the WebP the status line reports;
// - a template exported from the templates view as a recipe pack holds its picture, and the
//   pack imported back makes a second template over the same picture;
// - the presentation kit from the File menu draws the selected picture's prompt card and saves
//   it as PNG, and writes the offline gallery of the gallery's list;
// - Shift+P opens pitch mode on the moodboard; a tile opens the cinema view, whose arrows wrap;
// - the diagnostic bundle from the preferences holds both reports.
// With SCREENSHOT_DIR set, the dialogs are photographed.
// Exits non-zero on any failure.

import { existsSync, mkdirSync, readFileSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { answerChooser, expect, runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 240_000;

async function run() {
  const [program, home, out] = process.argv.slice(2);
  expect(program && home && out, "usage: exports.mjs <brevonix> <home> <out-dir>");
  const shots = process.env.SCREENSHOT_DIR ?? "";
  const folder = path.join(out, "export");
  mkdirSync(folder, { recursive: true });

  await withStudioPage(
    program,
    home,
    async ({ page, invoke }) => {
      try {
        await steps(page, invoke);
      } catch (error) {
        if (shots) await page.screenshot({ path: path.join(shots, "exports-failure.png") }).catch(() => {});
        throw error;
      }
    },
    { width: 1400, height: 900 },
  );

  async function steps(page, invoke) {
      const cards = page.locator(".gallery [data-asset-id]");
      await cards.first().waitFor();
      const ids = await cards.evaluateAll((els) => els.map((el) => el.getAttribute("data-asset-id")));
      expect(ids.length >= 3, `only ${ids.length} cards`);
      await cards.first().click();
      const detail = await invoke("cmd_get_asset_detail", { assetId: ids[0] });
      const title = detail.item.title;
      expect(typeof title === "string" && title.trim() !== "", `the first picture has no title: ${JSON.stringify(title)}`);

      // Ctrl+E on the selected picture: its stored file, twice, under free names.
      const dialog = page.getByRole("dialog", { name: "导出到电脑" });
      for (const [round, expected] of [
        [1, `${title.trim()}.png`],
        [2, `${title.trim()} (2).png`],
      ]) {
        await page.keyboard.press("Control+e");
        await dialog.getByText("当前将导出 1 项作品（图像 1）").waitFor();
        if (shots && round === 1) await dialog.screenshot({ path: path.join(shots, "export-dialog.png") });
        await dialog.getByRole("button", { name: "选择文件夹并导出" }).click();
        await answerChooser(page, folder, { title: "选择导出文件夹（共 1 项）" });
        await dialog.getByText("已成功导出 1 项文件").waitFor();
        await statusShows(page, "已导出 1 项文件至电脑");
        expect(existsSync(path.join(folder, expected)), `round ${round}: ${readdirSync(folder).join(", ")}`);
        await dialog.getByRole("button", { name: "完成" }).click();
        await dialog.waitFor({ state: "detached" });
      }
      const stored = statSync(detail.file_abs_path).size;
      expect(statSync(path.join(folder, `${title.trim()}.png`)).size === stored, "the original was not copied as it is");
      const remembered = await page.evaluate(() => localStorage.getItem("brevonix.lastExportDir.v1"));
      expect(remembered && path.resolve(remembered) === path.resolve(folder), `remembered folder: ${remembered}`);

      // The File menu's item, on every card, converted to JPG.
      const jpgFolder = path.join(out, "jpg");
      mkdirSync(jpgFolder);
      await page.keyboard.press("Control+a");
      await page.evaluate(() => window.__BREVONIX_INTERNALS__.emit("menu://action", { action: "menu:file:export_computer" }));
      await dialog.getByText(`当前将导出 ${ids.length} 项作品`).waitFor();
      await dialog.getByRole("button", { name: /^JPG/ }).click();
      await dialog.getByRole("button", { name: "选择文件夹并导出" }).click();
      await answerChooser(page, jpgFolder, { title: `选择导出文件夹（共 ${ids.length} 项）` });
      await dialog.getByText(`已成功导出 ${ids.length} 项文件`).waitFor();
      const jpgs = readdirSync(jpgFolder).filter((name) => name.endsWith(".jpg"));
      expect(jpgs.length === ids.length, `jpg export: ${readdirSync(jpgFolder).join(", ")}`);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await page.keyboard.press("Escape");

      // The inspector's light export of the first picture.
      await cards.first().click();
      const inspector = page.locator(".inspector");
      await inspector.getByRole("button", { name: "导出", exact: true }).click();
      const menu = page.getByRole("menu", { name: "导出" });
      await menu.getByRole("button", { name: "导出为 WEBP" }).click();
      const lightPath = path.join(out, "light", "small.webp");
      mkdirSync(path.dirname(lightPath));
      await answerChooser(page, lightPath, { title: "导出轻量化 WEBP 图片" });
      await statusShows(page, "轻量化导出完成：small.webp");
      expect(existsSync(lightPath) && statSync(lightPath).size > 0, "the light export wrote nothing");

      // A recipe pack out of the templates view, and back in.
      await invoke("cmd_upsert_prompt_template", {
        template: { id: "", title: "霓虹街景", content: "neon street at night", tags: ["city"], cover_asset_id: ids[0], ref_asset_ids: [ids[1]], usage_count: 0, approved_output_count: 0, created_at: 0, updated_at: 0 },
      });
      // Made through the bridge as an agent would; the change announced makes the page re-read.
      await page.evaluate(() => window.__BREVONIX_INTERNALS__.emit("vault://assets-updated", null));
      await page.getByRole("button", { name: /提示词与风格/ }).click();
      const view = page.getByTestId("templates-view");
      await view.getByRole("button", { name: /导出为 .ftpack/ }).first().click();
      const packPath = path.join(out, "packs", "neon.ftpack");
      mkdirSync(path.dirname(packPath));
      await answerChooser(page, packPath);
      await statusShows(page, "已导出提示词包 霓虹街景.ftpack（含 2 项样图/参考素材）");
      await view.getByRole("button", { name: /导入 .ftpack/ }).click();
      await answerChooser(page, packPath, { title: "导入翠隼提示词包 (.ftpack)" });
      await statusShows(page, "已导入提示词模板「霓虹街景」并还原 2 张随包样图");
      const overview = await invoke("get_vault_overview", {});
      const packs = overview.prompt_templates.filter((t) => t.title === "霓虹街景");
      expect(packs.length === 2 && packs[0].id !== packs[1].id, `templates: ${JSON.stringify(packs.map((t) => t.id))}`);
      const imported = packs.find((t) => t.cover_asset_id !== ids[0]) ?? packs[0];
      const cover = await invoke("cmd_get_asset_detail", { assetId: imported.cover_asset_id });
      expect(cover.item.user_prompt === "[配方样图] 霓虹街景" || imported.cover_asset_id === ids[0], `the pack's cover: ${JSON.stringify(cover.item)}`);
      expect(imported.ref_asset_ids.length === 1, `the pack's references: ${JSON.stringify(imported.ref_asset_ids)}`);
      const badPack = path.join(out, "packs", "notes.ftpack");
      await invoke("cmd_write_base64_file", { destPath: badPack, dataBase64: Buffer.from("plain text").toString("base64") });
      const refused = await invoke("cmd_import_recipe_pack", { packPath: badPack }).then(
        () => "accepted",
        (e) => String(e?.message ?? e),
      );
      expect(refused.includes("无效的 .ftpack 配方包格式: "), `a text file as a pack: ${refused}`);

      // The presentation kit from the File menu: a prompt card saved as PNG, then a gallery.
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: /全部 AI 资产/ }).click();
      await cards.first().click();
      // The pack's import added its pictures to the library.
      const shown = (await invoke("get_vault_overview", {})).total_assets;
      await page.waitForFunction((n) => document.querySelectorAll(".gallery [data-asset-id]").length === n, shown);
      await page.evaluate(() => window.__BREVONIX_INTERNALS__.emit("menu://action", { action: "menu:file:studio_share" }));
      const kit = page.getByRole("dialog", { name: "提案呈现与客户审阅套件" });
      await kit.getByRole("button", { name: "全模态提示词卡", pressed: true }).waitFor();
      await page.waitForFunction(() => (document.querySelector(".share-canvas")?.width ?? 0) === 1200);
      if (shots) await kit.screenshot({ path: path.join(shots, "prompt-card.png") });
      await kit.getByRole("button", { name: "保存高清 PNG" }).click();
      const cardPath = path.join(out, "kit", "card.png");
      mkdirSync(path.dirname(cardPath));
      await answerChooser(page, cardPath);
      await statusShows(page, "已保存高清样张：vex3_recipe_3x4.png");
      expect(readFileSync(cardPath).subarray(1, 4).toString() === "PNG", "the card is no PNG");
      await kit.getByRole("button", { name: "客户离线提案画廊" }).click();
      await kit.getByRole("button", { name: "当前画布" }).click();
      await kit.getByText(`预计打包 ${shown} 项全模态作品`).waitFor();
      await kit.getByRole("button", { name: "导出单文件离线提案画廊" }).click();
      const galleryPath = path.join(out, "kit", "gallery.html");
      await answerChooser(page, galleryPath);
      await statusShows(page, `已生成单文件离线客户提案画廊（含 ${shown} 项全模态作品 · 宣纸浅色）`);
      expect(existsSync(galleryPath), "no gallery written");
      await page.keyboard.press("Escape");
      await kit.waitFor({ state: "detached" });

      // Pitch mode from Shift+P: the moodboard, a tile into the cinema, the arrows wrap.
      await page.locator(".gallery").click({ position: { x: 5, y: 5 } }).catch(() => {});
      await page.keyboard.press("Shift+P");
      const pitch = page.getByRole("dialog", { name: "情绪板与现场提案" });
      const count = String(shown).padStart(2, "0");
      await pitch.getByText(`CURATED MOODBOARD · ${count} WORKS`).waitFor();
      if (shots) await pitch.screenshot({ path: path.join(shots, "pitch-moodboard.png") });
      await pitch.locator(".pitch-tile").last().click();
      await pitch.getByText(`${count} / ${count} · ← / → / Space 切换 · Esc 退出`).waitFor();
      await page.keyboard.press("ArrowRight");
      await pitch.getByText(`01 / ${count} · ← / → / Space 切换 · Esc 退出`).waitFor();
      if (shots) await pitch.screenshot({ path: path.join(shots, "pitch-cinema.png") });
      await page.keyboard.press("Escape");
      await pitch.waitFor({ state: "detached" });

      // The diagnostic bundle, from the preferences.
      await page.keyboard.press("Escape");
      await page.keyboard.press("Control+,");
      const prefs = page.getByRole("dialog").filter({ hasText: "偏好设置" }).first();
      await prefs.waitFor();
      await prefs.getByRole("tab", { name: /性能/ }).click();
      await prefs.getByRole("button", { name: "导出脱敏诊断包" }).click();
      const bundle = path.join(out, "diag", "bundle.zip");
      mkdirSync(path.dirname(bundle));
      // The chooser opens on the folder remembered from the last save; answered once it shows it.
      await page.locator(".file-chooser[data-current]").waitFor();
      await answerChooser(page, bundle, { title: "导出翠隼脱敏诊断包" });
      await statusShows(page, "已导出脱敏诊断包（2 份报告）");
      expect(existsSync(bundle), "no bundle written");
  }
}

runWithDeadline("exports", OVERALL_TIMEOUT_MS, run);
