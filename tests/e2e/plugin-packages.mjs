// Plug-in management against the real studio, in headless Chromium through the command bridge.
//
//   node tests/e2e/plugin-packages.mjs <brevonix> <home> <work>
//
// `work` holds "pkg-src" (a window plug-in "e2e.pkg"), "dev" (a plug-in "e2e.dev") and
// "eagle" (an Eagle-format plug-in). Checks that a package packed from "pkg-src" installs and
// is listed, packs again from its installed folder, that a scaffold and a linked folder are
// listed as developer plug-ins, that saving a file in the linked folder sends
// "vault://plugin-dev-reloaded", that a skill mounts, an Eagle plug-in imports, a window
// plug-in's window is asked for with its token, and that uninstalling removes them.
// Exits non-zero on any failure.

import { writeFileSync } from "node:fs";
import path from "node:path";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

const ids = (records) => records.map((r) => r.manifest.id);
const find = (records, id) => records.find((r) => r.manifest.id === id);

async function run() {
  const [program, home, work] = process.argv.slice(2);
  expect(program && home && work, "usage: plugin-packages.mjs <brevonix> <home> <work>");
  await withStudioPage(program, home, async ({ page, invoke, errorOf: refusal }) => {
    const errorOf = async (cmd, args) => (await refusal(cmd, args)).replace(/^page\.evaluate: (Error: )?/, "");
    const seen = (name) => page.evaluate((n) => window.__seenEvents.filter((e) => e.name === n).map((e) => e.payload), name);

    const zip = path.join(work, "out", "e2e.pkg.vexplugin");
    const packed = await invoke("cmd_pack_plugin_zip", { srcDir: path.join(work, "pkg-src"), destZip: zip });
    expect(packed === 2, `packed ${packed} files`);
    let records = await invoke("cmd_install_plugin_zip", { zipPath: zip });
    const installed = find(records, "e2e.pkg");
    expect(installed?.source === "installed" && installed.enabled, `installed as ${JSON.stringify(installed)}`);
    expect(find(await invoke("cmd_list_plugins", {}), "e2e.pkg"), "the installed plug-in is not listed");
    const repacked = await invoke("cmd_pack_plugin_zip", { srcDir: installed.dir_path, destZip: path.join(work, "out", "again.vexplugin") });
    expect(repacked === 2, `repacked ${repacked} files`);
    const zipSlip = await errorOf("cmd_install_plugin_zip", { zipPath: path.join(work, "slip.vexplugin") });
    expect(zipSlip === "Zip-Slip path traversal rejected: ../escape.txt", `a climbing entry gave: ${zipSlip}`);

    records = await invoke("cmd_scaffold_plugin_template", {
      kind: "inspector",
      destDir: path.join(work, "scaffolded"),
      pluginId: "e2e.scaffold",
      pluginName: "Scaffolded",
    });
    expect(find(records, "e2e.scaffold")?.source === "dev", `scaffold listed as ${JSON.stringify(find(records, "e2e.scaffold"))}`);

    const dev = path.join(work, "dev");
    records = await invoke("cmd_link_dev_plugin", { folderPath: dev });
    expect(find(records, "e2e.dev")?.source === "dev", "the linked folder is not listed");
    const savedAt = Date.now();
    writeFileSync(path.join(dev, "index.html"), "<p>saved</p>");
    // The event crosses the watcher's thread, the server's event stream and the page: on a
    // machine busy with other browser runs, that took more than 5 s once.
    await page.waitForFunction(
      () => window.__seenEvents.some((e) => e.name === "vault://plugin-dev-reloaded" && e.payload.plugin_id === "e2e.dev"),
      null,
      { timeout: 15_000 },
    );
    const reload = (await seen("vault://plugin-dev-reloaded")).find((p) => p.plugin_id === "e2e.dev");
    expect(reload.path === path.join(dev, "index.html"), `reloaded ${JSON.stringify(reload)}`);
    expect(reload.timestamp_ms >= savedAt - 1000, `reloaded at ${reload.timestamp_ms}, saved at ${savedAt}`);

    records = await invoke("cmd_mount_agent_skill_plugin", { request: { name: "E2E Skill", cli_binary: "magick" } });
    expect(find(records, "skill.e2e-skill")?.manifest.cliActions[0]?.timeoutMs === 120000, "the skill is not mounted");
    const report = await invoke("cmd_import_eagle_plugin", { sourcePath: path.join(work, "eagle") });
    expect(report.plugin_id === "eagle.e2e-eagle" && report.compatibility_tier === "partial_compat", `imported ${JSON.stringify(report)}`);

    const opened = await invoke("cmd_open_plugin_window", { pluginId: "e2e.pkg", theme: "light" });
    expect(opened === true, `opening the window answered ${opened}`);
    // The request reaches the page over the server's event stream, after the command's answer.
    await page.waitForFunction(() => window.__seenEvents.some((e) => e.name === "plugin://open-window"), null, { timeout: 15_000 });
    const [request] = await seen("plugin://open-window");
    expect(request?.label === "plugin-e2e-pkg", `window request ${JSON.stringify(request)}`);
    expect(request.url.endsWith(`/plugins/e2e.pkg/index.html?token=${installed.session_token}&theme=light`), `page ${request.url}`);
    const panel = await errorOf("cmd_open_plugin_window", { pluginId: "e2e.scaffold" });
    expect(panel === "该插件不是独立窗口类型", `an inspector plug-in's window: ${panel}`);

    for (const id of ["e2e.pkg", "e2e.dev", "e2e.scaffold", "skill.e2e-skill", "eagle.e2e-eagle"]) records = await invoke("cmd_uninstall_plugin", { pluginId: id });
    expect(records.length === 0, `left after uninstalling: ${ids(records)}`);
    const refused = await errorOf("cmd_uninstall_plugin", { pluginId: "../dev" });
    expect(refused === "Invalid plugin id: ../dev", `a climbing id gave: ${refused}`);
    const logs = await invoke("cmd_get_plugin_logs", {});
    expect(logs.some((l) => l.message === "已安装 .vexplugin 包 (1.0.0)"), "the install is not logged");
  }, { recordEvents: true });
}

runWithDeadline("plugin-packages", OVERALL_TIMEOUT_MS, run);
