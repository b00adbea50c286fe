// The library manager, the Eagle import and the push, in headless Chromium against the real studio.
//
//   node tests/e2e/eagle-library.mjs <brevonix> <home> <vault> <work>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault`; `work` holds "Studio.library"
// (two live items, one in Eagle's trash, folders, a tag group and a smart folder) and
// "Pack.eaglepack". Drives the page as a user does:
// - Ctrl+L opens the library manager on its switch tab; its Eagle tab scans the library (counts
//   shown), imports it into a new vault named after the library under a typed parent folder
//   (cmd_inspect_eagle_library, cmd_import_eagle_library), shows the report and the status line,
//   and the studio then works on the new vault with the imported assets in its gallery;
// - the package picked through the page's file chooser is scanned as ".eaglepack" and merged into
//   the open vault; a scan of an unsupported file shows its error and no preview;
// - the switch tab switches back to the first vault from the recent list; the create tab makes a
//   new vault;
// - an asset goes to a stand-in for Eagle's local API on 127.0.0.1 (cmd_push_to_eagle) with the
//   file's path and its notes, and the asset menu's push reports that no Eagle is running.
// Exits non-zero on any failure.

import { createServer } from "node:http";
import path from "node:path";
import { answerChooser, expect, runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 240_000;
const shots = process.env.E2E_SHOT_DIR ?? "";

async function fakeEagle() {
  const bodies = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      bodies.push({ url: req.url, body });
      res.writeHead(200, { "content-type": "application/json" });
      res.end('{"status":"success"}');
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { bodies, port: server.address().port, close: () => new Promise((resolve) => server.close(resolve)) };
}

async function run() {
  const [program, home, vault, work] = process.argv.slice(2);
  expect(program && home && vault && work, "usage: eagle-library.mjs <brevonix> <home> <vault> <work>");
  const eagle = await fakeEagle();
  try {
    await withStudioPage(
      program,
      home,
      async ({ page, invoke, errorOf }) => {
        const shot = (name) => (shots ? page.screenshot({ path: path.join(shots, `eagle-${name}.png`) }) : null);
        await page.locator(".gallery [data-asset-id]").first().waitFor();
        const firstOverview = await invoke("get_vault_overview", {});
        const manager = page.getByRole("dialog", { name: "翠隼 资源库管理与迁移中心" });

        // Ctrl+L: the switch tab, with the open vault.
        await page.keyboard.press("Control+L");
        await manager.waitFor();
        expect((await manager.getByRole("tab", { selected: true }).textContent()).includes("打开 / 切换库"), "Ctrl+L opened another tab");
        await manager.getByText(vault, { exact: true }).first().waitFor();

        // Scan and import the library folder into a new vault named after it.
        await manager.getByRole("tab", { name: /无损导入 Eagle 库/ }).click();
        const pathField = manager.getByRole("textbox", { name: "Eagle 资源库路径" });
        await pathField.fill(path.join(work, "Studio.library"));
        await manager.getByRole("button", { name: "扫描解析" }).click();
        const preview = manager.getByTestId("eagle-preview");
        await preview.getByText("Studio", { exact: true }).waitFor();
        const counts = await preview.locator("dl").innerText();
        expect(/有效作品\s*2/.test(counts) && /嵌套文件夹\s*2/.test(counts) && /回收站项\s*1/.test(counts), `preview counts: ${counts}`);
        await preview.getByText("1 个带密码保护的 Eagle 文件夹将作为普通项目导入").waitFor();
        await preview.getByRole("radio", { name: /新建独立翠隼资源库并导入/ }).check();
        const nameField = preview.getByRole("textbox", { name: "新资源库名称" });
        expect((await nameField.inputValue()) === "Studio (翠隼)", `the new vault name is ${await nameField.inputValue()}`);
        await nameField.fill("");
        await preview.getByRole("textbox", { name: "存放位置" }).fill(path.join(work, "vaults"));
        await shot("preview");
        await preview.getByRole("button", { name: "开始无损导入 (2 项)" }).click();
        const report = manager.getByTestId("eagle-report");
        await report.waitFor();
        await statusShows(page, "Eagle 无损导入完成：新增 2 项、建项目 2 个");
        const reportText = await report.innerText();
        expect(reportText.includes("成功导入 2 项作品 · 嵌套项目 2 个 · 标签群组 1 个 · 智能文件夹 1 个 · 评论/批注 1 条 · 跳过回收站 1 项"), `report: ${reportText}`);
        const newVault = path.join(work, "vaults", "Studio (翠隼)");
        expect(reportText.includes(newVault), `report names ${reportText}`);
        await shot("report");
        const afterImport = await invoke("get_vault_overview", {});
        expect(afterImport.vault_path === newVault && afterImport.recent_vaults[0] === newVault, `now on ${afterImport.vault_path}`);
        const imported = (await invoke("cmd_list_assets_page", { filter: { limit: 50 } })).items;
        expect(imported.length === 2 && imported.every((item) => item.provider === "eagle"), `imported ${JSON.stringify(imported.map((i) => i.title))}`);
        const poster = imported.find((item) => item.title === "海报 A");
        expect(poster && poster.rating === 5 && poster.is_favorite === true, `the poster is ${JSON.stringify(poster)}`);
        const searches = afterImport.smart_folders.filter((folder) => folder.id === "smf_eag_S1");
        expect(searches.length === 1 && searches[0].query === "stars:>=4", `saved searches ${JSON.stringify(afterImport.smart_folders)}`);
        const updated = await page.evaluate(() => window.__seenEvents.some((e) => e.name === "vault://assets-updated" && e.payload === ""));
        expect(updated, "no vault://assets-updated after the import");

        // A file that is no library: its error, and the preview is gone.
        await pathField.fill(path.join(work, "Studio.library", "images", "E1.info", "海报 A.png"));
        await manager.getByRole("button", { name: "扫描解析" }).click();
        await manager.getByRole("alert").getByText("仅支持选择 Eagle .library 文件夹或 .eaglepack 资源包文件").waitFor();
        expect((await manager.getByTestId("eagle-preview").count()) === 0, "a failed scan left the preview");

        // The package through the page's file chooser, merged into the open vault.
        await pathField.fill("");
        await manager.getByRole("button", { name: "选 .eaglepack 包" }).click();
        await answerChooser(page, path.join(work, "Pack.eaglepack"), { title: "选择 Eagle 资源包 (.eaglepack)" });
        await preview.getByText(".eaglepack", { exact: true }).waitFor();
        await preview.getByRole("radio", { name: /合并到当前翠隼资源库/ }).check();
        await preview.getByRole("button", { name: "开始无损导入 (1 项)" }).click();
        await statusShows(page, "Eagle 无损导入完成：新增 1 项、建项目 1 个");
        const merged = await invoke("get_vault_overview", {});
        expect(merged.vault_path === newVault && merged.total_assets === 3, `after the package: ${merged.vault_path}, ${merged.total_assets}`);

        // Push one asset to the stand-in for Eagle, then from the asset menu (no Eagle on its port).
        const name = await invoke("cmd_push_to_eagle", { assetId: poster.id, eagleUrl: `http://127.0.0.1:${eagle.port}/` });
        expect(name === "海报 A", `pushed under ${name}`);
        expect(eagle.bodies.length === 1 && eagle.bodies[0].url === "/api/item/addFromPath", `Eagle got ${JSON.stringify(eagle.bodies)}`);
        const sent = JSON.parse(eagle.bodies[0].body);
        expect(Object.keys(sent).join() === "annotation,name,path,star,tags,website", `keys ${Object.keys(sent)}`);
        expect(sent.path.startsWith(newVault + path.sep) && sent.star === 5 && sent.website === "https://example.com/a", `body ${eagle.bodies[0].body}`);
        expect(sent.annotation.includes("[Notes]\n客户首选") && sent.annotation.includes("[Annotations]\n1. 这里放标题"), `note ${sent.annotation}`);
        const remote = await errorOf("cmd_push_to_eagle", { assetId: poster.id, eagleUrl: "http://10.1.2.3:41595" });
        expect(remote.includes("Eagle 地址必须指向本机"), `a remote Eagle address: ${remote}`);
        await page.keyboard.press("Escape");
        await manager.waitFor({ state: "detached" });
        await page.locator(`.gallery [data-asset-id="${poster.id}"]`).click({ button: "right" });
        const menu = page.getByRole("menu", { name: "作品操作" });
        await menu.getByRole("menuitem", { name: /商业交付打包 \/ 分享/ }).click();
        // By keyboard: the pointer's way to the submenu crosses the entries below its own.
        await page.getByRole("menuitem", { name: "一键推送到 Eagle" }).focus();
        await page.keyboard.press("Enter");
        await statusShows(page, "推送 Eagle 失败：未检测到本机 Eagle 运行（请先打开 Eagle 4.x 后重试）");

        // Back to the first vault from the recent list, then a new one from the create tab.
        await page.keyboard.press("Control+L");
        await manager.waitFor();
        // The first vault through the folder chooser, then the imported one again from the recent list.
        await manager.getByRole("button", { name: "选择已有目录…" }).click();
        await answerChooser(page, firstOverview.vault_path, { title: "选择已有的翠隼资产库目录" });
        await manager.waitFor({ state: "detached" });
        await statusShows(page, `已切换至资产库：${firstOverview.vault_name}`);
        expect((await invoke("get_vault_overview", {})).vault_path === firstOverview.vault_path, "the switch did not go back");
        await page.keyboard.press("Control+L");
        const recent = manager.locator("li", { hasText: newVault });
        await recent.getByRole("button", { name: "切换" }).click();
        await manager.waitFor({ state: "detached" });
        await statusShows(page, "已切换至资产库：Studio (翠隼)");
        expect((await invoke("get_vault_overview", {})).vault_path === newVault, "the recent list did not switch");
        await page.keyboard.press("Control+L");
        await manager.getByRole("tab", { name: /新建资源库/ }).click();
        await manager.getByRole("textbox", { name: "新资源库名称" }).fill("E2E 新库");
        await manager.getByPlaceholder("~/Pictures（默认图片目录）").fill(path.join(work, "created"));
        await shot("create");
        await manager.getByRole("button", { name: "立即创建并切换" }).click();
        await statusShows(page, "已创建并切换至新资源库「E2E 新库」");
        expect((await invoke("get_vault_overview", {})).vault_path === path.join(work, "created", "E2E 新库"), "the created vault is not open");
        expect((await errorOf("cmd_inspect_eagle_library", { libraryPath: path.join(work, "none") })).endsWith(`所选路径不存在：${path.join(work, "none")}`), "missing path accepted");
      },
      { recordEvents: true, expectedProblems: [/HTTP 404/] },
    );
  } finally {
    await eagle.close();
  }
  console.log("eagle library e2e: scanned, imported into a new vault and merged a package, switched, created and pushed");
}

runWithDeadline("eagle-library", OVERALL_TIMEOUT_MS, run);
