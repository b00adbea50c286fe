// The plug-in centre against the real studio, in headless Chromium: every button of it.
//
//   node tests/e2e/plugin-centre.mjs <brevonix> <home> <work>
//
// `home` is a private BREVONIX_HOME with a vault of one picture and no plug-in. `work` holds
// "e2e.pkg.vexplugin" (a window plug-in whose action needs realesrgan-ncnn-vulkan, missing
// here), "dev" (a plug-in folder), "e2e.eagleplugin" (an Eagle-format plug-in), "SKILL.md",
// "bin/realesrgan-ncnn-vulkan" (a stand-in executable) and an empty "out". The page's file
// chooser is answered with those paths. Each button is pressed in the centre and its effect is read
// back from the studio through the command bridge: installs, imports, links, mounts and
// templates in the catalogue, switches and uninstalls, tool paths in the tool list, a packed
// file, the plug-in window the browser opens, the clipboard for install commands. Leaves
// "out/repacked.vexplugin" and the template in "tpl". Exits non-zero on any failure.

import { existsSync } from "node:fs";
import path from "node:path";
import { answerChooser, expect, runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 180_000;
const TOOL = "realesrgan-ncnn-vulkan";
const INSTALL_COMMAND = `brew install ${TOOL}`;

const find = (records, id) => records.find((r) => r.manifest.id === id);

async function run() {
  const [program, home, work] = process.argv.slice(2);
  expect(program && home && work, "usage: plugin-centre.mjs <brevonix> <home> <work>");
  const toolPath = path.join(work, "bin", TOOL);
  await withStudioPage(program, home, async ({ page, context, invoke }) => {
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(page.url()).origin });
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    const plugins = () => invoke("cmd_list_plugins", {});
    const toolRecord = async () => (await invoke("cmd_list_cli_tools", {})).find((t) => t.name === TOOL);
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());


    const openCentre = async () => {
      await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
      await page.keyboard.press("p");
      const dialog = page.getByRole("dialog", { name: "翠隼插件中心" });
      await dialog.waitFor();
      return dialog;
    };
    let centre = await openCentre();
    const tab = (name) => centre.getByRole("tab", { name });
    const details = (id) => centre.locator(`[data-plugin-id="${id}"]`);
    await centre.getByText("在左侧选择一个插件以查看详情与管理设置").waitFor();
    await centre.getByText("已启用 0 / 0").waitFor();

    // Management, list side: a package installed from its file.
    await centre.getByRole("button", { name: "安装 .vexplugin" }).first().click();
    await answerChooser(page, path.join(work, "e2e.pkg.vexplugin"), { title: "选择 .vexplugin 插件压缩包" });
    await statusShows(page, "已安全校验并安装 .vexplugin 插件");
    const installed = find(await plugins(), "e2e.pkg");
    expect(installed?.source === "installed" && installed.enabled === true, `installed as ${JSON.stringify(installed)}`);
    await centre.getByText("已启用 1 / 1").waitFor();
    const entry = centre.getByRole("option", { name: /E2E 包/ });
    await entry.getByText("需装依赖").waitFor();

    // The search matches keywords whatever their case.
    const search = centre.getByPlaceholder("搜索插件名称或功能…");
    await search.fill("EAGLE");
    await entry.waitFor();
    await search.fill("no such plug-in");
    await centre.getByText("未找到匹配的插件").waitFor();
    await search.fill("");
    await entry.click();

    // Details: the log of its install, its missing tool and the install command copied.
    const pkg = details("e2e.pkg");
    await pkg.getByText("已安装 .vexplugin 包 (1.0.0)").waitFor();
    await pkg.getByText("缺少外部本机 CLI 依赖（安装前不会污染右键菜单）").waitFor();
    await pkg.getByRole("button", { name: INSTALL_COMMAND }).click();
    await statusShows(page, `已复制安装命令：${INSTALL_COMMAND}`);
    expect((await clipboard()) === INSTALL_COMMAND, "the install command is not on the clipboard");

    // "配置本机依赖路径" opens the tool's path editor; the file dialog fills it; saving registers it.
    await pkg.getByRole("button", { name: "配置本机依赖路径" }).click();
    const pathField = centre.getByLabel(`${TOOL} 路径`);
    await pathField.waitFor();
    expect((await pathField.inputValue()) === "", "the editor of a missing tool is not empty");
    await centre.getByRole("button", { name: "浏览…" }).click();
    await answerChooser(page, toolPath, { title: `选择 ${TOOL} 可执行文件` });
    await page.waitForFunction((want) => document.querySelector(`input[aria-label="${want.label}"]`)?.value === want.path, {
      label: `${TOOL} 路径`,
      path: toolPath,
    });
    await centre.getByRole("button", { name: "保存" }).click();
    await statusShows(page, `已更新 ${TOOL} 路径配置`);
    const registered = await toolRecord();
    expect(registered?.available === true && registered.resolved_path === toolPath, `registered: ${JSON.stringify(registered)}`);
    await pathField.waitFor({ state: "detached" });
    const tools = await invoke("cmd_list_cli_tools", {});
    await tab(`本机工具链 (${tools.filter((t) => t.available).length}/${tools.length})`).waitFor();
    const row = centre.locator(`[data-tool="${TOOL}"]`);
    await row.getByText("已就绪").waitFor();
    await row.getByText(toolPath).waitFor();

    // The tool tab: the editor opens with the path and closes; an empty path clears it.
    await row.getByRole("button", { name: "配置路径" }).click();
    expect((await pathField.inputValue()) === toolPath, "the editor does not show the registered path");
    await row.getByRole("button", { name: "收起" }).click();
    await pathField.waitFor({ state: "detached" });
    await row.getByRole("button", { name: "配置路径" }).click();
    await pathField.fill("   ");
    await row.getByRole("button", { name: "保存" }).click();
    await row.getByText("未安装").waitFor();
    const cleared = await toolRecord();
    expect(cleared?.available === false && !cleared.resolved_path, `cleared: ${JSON.stringify(cleared)}`);
    // A missing tool's install command, from its row.
    await page.evaluate(() => navigator.clipboard.writeText(""));
    await row.getByRole("button", { name: "安装命令" }).click();
    await statusShows(page, `已复制安装命令：${INSTALL_COMMAND}`);
    expect((await clipboard()) === INSTALL_COMMAND, "the row's install command is not on the clipboard");
    // Registered behind the centre's back, the tool shows after "重新探测".
    await invoke("cmd_set_custom_cli_path", { toolName: TOOL, binaryPath: toolPath });
    await row.getByText("未安装").waitFor();
    await centre.getByRole("button", { name: "重新探测" }).click();
    await row.getByText("已就绪").waitFor();

    // With its tool present the plug-in is ready.
    await tab("插件管理").click();
    await centre.getByRole("option", { name: /E2E 包/ }).click();
    await details("e2e.pkg").getByText("本机依赖环境已就绪").waitFor();
    await centre.getByRole("option", { name: /E2E 包/ }).getByTitle("运行正常").waitFor();

    // The switch follows the catalogue.
    await details("e2e.pkg").getByRole("checkbox").click();
    await statusShows(page, "插件已停用");
    expect(find(await plugins(), "e2e.pkg").enabled === false, "the switch did not disable the plug-in");
    await details("e2e.pkg").getByRole("button", { name: "打开插件窗口" }).waitFor({ state: "detached" });
    await details("e2e.pkg").getByRole("checkbox").click();
    await statusShows(page, "插件已启用");
    expect(find(await plugins(), "e2e.pkg").enabled === true, "the switch did not enable the plug-in");

    // "打开目录" asks the shell to reveal the folder; without a desktop nothing shows, and the
    // page reports no problem for it.
    await details("e2e.pkg").getByRole("button", { name: "打开目录" }).click();

    // Packed into the file the save dialog names.
    const repacked = path.join(work, "out", "repacked.vexplugin");
    await details("e2e.pkg").getByRole("button", { name: "打包 .vexplugin" }).click();
    await answerChooser(page, repacked, { title: "打包「E2E 包」为 .vexplugin" });
    await statusShows(page, "已打包 2 个文件到 repacked.vexplugin");
    expect(existsSync(repacked), "the package was not written");

    // "打开插件窗口" closes the centre and the browser opens the plug-in's page with its token.
    const popup = context.waitForEvent("page");
    await details("e2e.pkg").getByRole("button", { name: "打开插件窗口" }).click();
    const pluginWindow = await popup;
    await pluginWindow.waitForURL(/\/plugins\/e2e\.pkg\/index\.html\?token=/);
    const token = find(await plugins(), "e2e.pkg").session_token;
    expect(pluginWindow.url().includes(`token=${token}`), `the window shows ${pluginWindow.url()}`);
    await pluginWindow.close();
    await centre.waitFor({ state: "detached" });
    centre = await openCentre();

    // Uninstalled, then installed again from the install tab with the repacked file.
    await centre.getByRole("option", { name: /E2E 包/ }).click();
    await details("e2e.pkg").getByRole("button", { name: "卸载" }).click();
    await statusShows(page, "插件已卸载");
    expect(!find(await plugins(), "e2e.pkg"), "the plug-in is still listed after uninstalling");
    await centre.getByText("已启用 0 / 0").waitFor();
    await tab("安装与开发").click();
    await centre.getByRole("button", { name: "安装 .vexplugin" }).click();
    await answerChooser(page, repacked, { title: "选择 .vexplugin 插件压缩包" });
    await statusShows(page, "已安全校验并安装 .vexplugin 插件");
    expect(find(await plugins(), "e2e.pkg")?.source === "installed", "the repacked package is not installed");
    // Every flow ends on the management tab.
    await centre.getByPlaceholder("搜索插件名称或功能…").waitFor();

    // An Eagle plug-in converted from the list side, with its report.
    await centre.getByRole("button", { name: "导入 Eagle" }).first().click();
    await answerChooser(page, path.join(work, "e2e.eagleplugin"), { title: "选择 Eagle 插件包 (.eagleplugin / .zip)" });
    await statusShows(page, "已转换导入 Eagle 插件「E2E Eagle」（部分兼容）");
    expect(find(await plugins(), "eagle.e2e-eagle"), "the Eagle plug-in is not listed");
    const banner = centre.getByRole("status");
    await banner.getByText("部分兼容").waitFor();
    await banner.getByRole("button", { name: "关闭" }).click();
    await banner.waitFor({ state: "detached" });

    // The install tab's own buttons: a developer folder linked.
    await tab("安装与开发").click();
    const devFolder = path.join(work, "dev");
    await centre.getByRole("button", { name: "挂载本地开发目录" }).click();
    await answerChooser(page, devFolder, { title: "选择包含 manifest.json 的本地开发插件目录" });
    await statusShows(page, `已热挂载开发插件目录：${devFolder}`);
    expect(find(await plugins(), "e2e.dev")?.source === "dev", "the linked folder is not a developer plug-in");

    // An agent skill mounted from its four fields.
    await tab("安装与开发").click();
    const mount = centre.getByRole("button", { name: "立即挂载" });
    expect(await mount.isDisabled(), "a skill without a name can be mounted");
    await centre.getByLabel("Skill 名称").fill("  E2E Skill ");
    await centre.getByLabel("调用提示").fill("run it");
    await centre.getByRole("button", { name: "浏览…" }).click();
    await answerChooser(page, path.join(work, "SKILL.md"), { title: "选择 SKILL.md 文件" });
    await page.waitForFunction(() => document.querySelector('input[aria-label="SKILL.md 路径"]')?.value.endsWith("SKILL.md"));
    await centre.getByLabel("命令行工具").fill("magick");
    await mount.click();
    await statusShows(page, "已挂载 Agent Skill 插件「E2E Skill」，现已在插件管理中可用");
    const skill = find(await plugins(), "skill.e2e-skill");
    expect(skill?.manifest.cliActions?.[0]?.binary === "magick", `the skill: ${JSON.stringify(skill?.manifest)}`);

    // A template: refused without an id, then made in the chosen folder and mounted.
    await tab("安装与开发").click();
    await centre.getByRole("radio", { name: /后台动作/ }).check();
    await centre.getByLabel("插件 ID").fill(" ");
    await centre.getByRole("button", { name: "生成模板" }).click();
    await statusShows(page, "请填写合法的插件 ID 与名称");
    await centre.getByLabel("插件 ID").fill("e2e.tpl");
    await centre.getByLabel("插件名称").fill("E2E 模板");
    await centre.getByRole("button", { name: "生成模板" }).click();
    await answerChooser(page, path.join(work, "tpl"), { title: "选择新插件的保存目录（将在该目录写入 manifest.json 与入口文件）" });
    await statusShows(page, "已生成 后台动作 模板插件并自动挂载：E2E 模板");
    const template = find(await plugins(), "e2e.tpl");
    expect(template?.source === "dev" && template.manifest.main?.serviceMode === true, `the template: ${JSON.stringify(template)}`);

    // The header's refresh reads changes made behind the centre's back.
    await invoke("cmd_set_plugin_enabled", { pluginId: "e2e.dev", enabled: false });
    const devEntry = centre.getByRole("option", { name: /E2E 开发/ });
    expect((await devEntry.getByText("已停用").count()) === 0, "the list changed before the refresh");
    await centre.getByTitle("重新扫描插件与本机 CLI 环境").click();
    await devEntry.getByText("已停用").waitFor();
    const all = await plugins();
    await centre.getByText(`已启用 ${all.filter((p) => p.enabled).length} / ${all.length}`).waitFor();

    // Closed by its button.
    await centre.getByRole("button", { name: "关闭插件中心 (Esc)" }).click();
    await centre.waitFor({ state: "detached" });
  });
  console.log("plug-in centre: ok");
}

runWithDeadline("plugin-centre", OVERALL_TIMEOUT_MS, run);
