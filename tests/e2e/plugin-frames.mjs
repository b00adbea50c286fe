// Plug-in frames in the main window against the real studio, in headless Chromium.
//
//   node tests/e2e/plugin-frames.mjs <brevonix> <home> <plugin-folder> <package>
//
// `home` is a private BREVONIX_HOME with a vault of pictures and no plug-in. Through the plug-in
// centre (opened with "P") the run creates an inspector plug-in from its template in
// `plugin-folder`, switches it off and on and packs it into `package`; then it selects a
// picture and checks that the plug-in's page shows in the inspector, loaded from the loopback
// plug-in route with its token, and reads the selected asset through the page SDK: the
// selection event, `asset.getSelected` with the picture inlined, a refused call outside its
// permissions, a notice in the status line and a resize of its panel. Last, the plug-in is
// uninstalled from the centre and its panel goes. Exits non-zero on any failure.

import { answerChooser, runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 150_000;
const PLUGIN = "e2e.panel";
const NAME = "E2E 面板";

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const [program, home, folder, packagePath] = process.argv.slice(2);
  expect(program && home && folder && packagePath, "usage: plugin-frames.mjs <brevonix> <home> <plugin-folder> <package>");
  await withStudioPage(program, home, async ({ page, invoke }) => {
    const status = (text) => page.locator(".status-line__message", { hasText: text }).first().waitFor();
    await page.locator(".gallery [data-asset-id]").first().waitFor();

    const openCentre = async () => {
      await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
      await page.keyboard.press("p");
      const centre = page.getByRole("dialog", { name: "翠隼插件中心" });
      await centre.waitFor();
      return centre;
    };

    // Created from the inspector template and mounted as a developer plug-in.
    let centre = await openCentre();
    await centre.getByRole("tab", { name: "安装与开发" }).click();
    await centre.getByRole("radio", { name: /属性面板/ }).check();
    await centre.getByLabel("插件 ID").fill(PLUGIN);
    await centre.getByLabel("插件名称").fill(NAME);
    await centre.getByRole("button", { name: "生成模板" }).click();
    await answerChooser(page, folder);
    await status(`已生成 属性面板 模板插件并自动挂载：${NAME}`);
    const listed = (await invoke("cmd_list_plugins", {})).find((p) => p.manifest.id === PLUGIN);
    expect(listed?.enabled === true && listed.source === "dev", `listed as ${JSON.stringify(listed)}`);

    // Switched off and on, and packed, from its details.
    await centre.getByPlaceholder("搜索插件名称或功能…").fill("E2E");
    await centre.getByRole("option", { name: new RegExp(NAME) }).click();
    const details = centre.locator(`[data-plugin-id="${PLUGIN}"]`);
    // The switch follows the catalogue's answer, not the click.
    await details.getByRole("checkbox").click();
    await status("插件已停用");
    await details.getByText("已停用", { exact: true }).waitFor();
    await details.getByRole("checkbox").click();
    await status("插件已启用");
    await details.getByRole("button", { name: "打包 .vexplugin" }).click();
    await answerChooser(page, packagePath);
    await status(`个文件到 ${packagePath.split("/").pop()}`);
    await page.keyboard.press("Escape");
    await centre.waitFor({ state: "detached" });

    // The panel of a selected picture, from the loopback plug-in route.
    const card = page.locator(".gallery [data-asset-id]").first();
    const assetId = await card.getAttribute("data-asset-id");
    await card.click();
    const detail = await invoke("cmd_get_asset_detail", { assetId });
    const frameElement = page.locator(`iframe[title="plugin:${PLUGIN}:index.html"]`);
    await frameElement.waitFor();
    const src = await frameElement.getAttribute("src");
    expect(/^http:\/\/127\.0\.0\.1:\d+\/plugins\/e2e\.panel\/index\.html\?token=[0-9a-f]{64}&theme=(dark|light)&r=\d+$/.test(src), `frame address ${src}`);
    const panel = page.frameLocator(`iframe[title="plugin:${PLUGIN}:index.html"]`);
    const shownTitle = detail.item.title || detail.item.file_name || detail.item.id;
    await panel.locator(".title").filter({ hasText: shownTitle }).waitFor();

    const frame = page.frames().find((f) => f.url().includes(`/plugins/${PLUGIN}/`));
    expect(frame, "the plug-in page's frame is loaded");
    const seen = await frame.evaluate(async () => {
      const brev = window.brev;
      const selected = await brev.asset.getSelected();
      const refused = await brev.vault.info().then(
        () => "accepted",
        (error) => error.message,
      );
      await brev.ui.notify("来自面板的问候");
      await brev.ui.resizeInspector(1000);
      const accent = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
      return {
        ids: selected.map((a) => a.id),
        original: String(selected[0]?.original_url ?? ""),
        thumb: String(selected[0]?.thumb_url ?? ""),
        path: selected[0]?.file_abs_path ?? null,
        ext: selected[0]?.ext ?? null,
        refused,
        accent,
      };
    });
    expect(JSON.stringify(seen.ids) === JSON.stringify([assetId]), `selected ${JSON.stringify(seen)}`);
    // The picture is inlined: the loopback interface admits the browser shell's page.
    expect(seen.original.startsWith("data:image/png;base64,"), `the picture: ${JSON.stringify(seen).slice(0, 300)}`);
    expect(seen.thumb === seen.original, `thumbnail and original differ: ${JSON.stringify(seen)}`);
    expect(typeof seen.path === "string" && seen.path.endsWith(".png") && seen.ext === "png", `record ${JSON.stringify(seen)}`);
    expect(seen.refused === `Plugin '${PLUGIN}' lacks permission 'vault:info'`, `vault.info: ${seen.refused}`);
    expect(seen.accent !== "", "the page received the theme's variables");
    await status(`[${NAME}] 来自面板的问候`);
    await page.waitForFunction(
      (title) => document.querySelector(`iframe[title="${title}"]`)?.style.height === "440px",
      `plugin:${PLUGIN}:index.html`,
    );

    // Uninstalled from the centre: the panel goes with it.
    centre = await openCentre();
    await centre.getByPlaceholder("搜索插件名称或功能…").fill("e2e.panel");
    await centre.getByRole("option", { name: new RegExp(NAME) }).click();
    await centre.locator(`[data-plugin-id="${PLUGIN}"]`).getByRole("button", { name: "卸载" }).click();
    await status("插件已卸载");
    await page.keyboard.press("Escape");
    await frameElement.waitFor({ state: "detached" });
    const left = (await invoke("cmd_list_plugins", {})).filter((p) => p.manifest.id === PLUGIN);
    expect(left.length === 0, "the plug-in is still listed after uninstalling");
  });
  console.log("plug-in frames: ok");
}

runWithDeadline("plugin-frames", OVERALL_TIMEOUT_MS, run);
