// A plug-in's command-line action against the real studio, in headless Chromium.
//
//   node tests/e2e/plugin-cli.mjs <brevonix> <home>
//
// `home` is a private BREVONIX_HOME with a vault of three pictures and the plug-in "e2e.cli"
// installed, which declares a python3 bridge script that files one new text file. Checks that:
// - its page lists the local tools through `window.brev` (13 of them, python3 among those
//   found) and a run it asks for only raises the approval request;
// - the studio's own tool list is the same, and a tool path is registered, refused for a shell
//   and cleared again;
// - the approved run with lasting trust stores a new version of the chosen picture, the trust
//   is recorded in the catalogue and the run is in the plug-in log;
// - an undeclared action is refused.
// Exits non-zero on any failure.

import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const PORTS = [47831, 47832, 47833, 47834, 47835];

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function pageAddress(token) {
  for (const port of PORTS) {
    const url = `http://127.0.0.1:${port}/plugins/e2e.cli/index.html?token=${token}`;
    const answer = await fetch(url).catch(() => null);
    if (answer?.status === 200) return url;
  }
  throw new Error("no loopback port serves the plug-in page");
}

const pluginOf = (records) => records.find((r) => r.manifest.id === "e2e.cli");

async function run() {
  const [program, home] = process.argv.slice(2);
  expect(program && home, "usage: plugin-cli.mjs <brevonix> <home>");
  await withStudioPage(program, home, async ({ context, invoke, errorOf }) => {
    const listed = pluginOf(await invoke("cmd_list_plugins", {}));
    expect(listed?.enabled && listed.session_token, `listed as ${JSON.stringify(listed)}`);

    const plugin = await context.newPage();
    await plugin.goto(await pageAddress(listed.session_token));
    const seen = await plugin.evaluate(async () => {
      const brev = window.brev;
      const tools = await brev.cli.listAvailableTools();
      const asked = await brev.cli.run("bridge", { assetIds: ["x"] });
      const info = await brev.vault.info();
      const assets = await brev.asset.get({});
      return { tools, asked, total: info.total_assets, first: assets[0].id };
    });
    await plugin.close();
    expect(seen.tools.length === 13, `tools: ${JSON.stringify(seen.tools)}`);
    const python = seen.tools.find((t) => t.name === "python3");
    expect(python?.available === true && python.resolved_path, `python3: ${JSON.stringify(python)}`);
    expect(seen.asked.approved === false && seen.asked.exit_code === 0, `cli.run: ${JSON.stringify(seen.asked)}`);
    expect(seen.total === 3, `vault of ${seen.total}`);

    const own = await invoke("cmd_list_cli_tools", {});
    expect(JSON.stringify(own) === JSON.stringify(seen.tools), "the studio lists other tools than the page");

    const registered = await invoke("cmd_set_custom_cli_path", { toolName: "upscayl-bin", binaryPath: python.resolved_path });
    const upscayl = registered.find((t) => t.name === "upscayl-bin");
    expect(upscayl.available === true && upscayl.resolved_path, `registered: ${JSON.stringify(upscayl)}`);
    const denied = await errorOf("cmd_set_custom_cli_path", { toolName: "bash", binaryPath: "/bin/bash" });
    expect(denied.endsWith("安全策略禁止登记高危命令：bash"), `bash: ${denied}`);
    const cleared = await invoke("cmd_set_custom_cli_path", { toolName: "upscayl-bin", binaryPath: null });
    expect(JSON.stringify(cleared) === JSON.stringify(own), "clearing the path does not restore the list");

    const result = await invoke("cmd_execute_approved_cli_action", {
      pluginId: "e2e.cli",
      actionId: "bridge",
      assetId: seen.first,
      assetIds: null,
      actionParams: { note: "from the browser run" },
      trustPermanently: true,
    });
    expect(result.exit_code === 0 && result.stdout === "filed\n", `run: ${JSON.stringify(result)}`);
    expect(result.resolved_binary === python.resolved_path, `ran ${result.resolved_binary}`);

    const detail = await invoke("cmd_get_asset_detail", { assetId: seen.first });
    const children = detail.lineage_edges.filter((e) => e.parent_asset_id === seen.first);
    expect(children.length === 1 && children[0].edge_type === "oa_compose", `edges: ${JSON.stringify(detail.lineage_edges)}`);
    const child = await invoke("cmd_get_asset_detail", { assetId: children[0].child_asset_id });
    expect(child.item.title === "from the browser run", `child: ${JSON.stringify(child.item.title)}`);

    const trusted = pluginOf(await invoke("cmd_list_plugins", {}));
    expect(JSON.stringify(trusted.trusted_cli_actions) === '["bridge"]', `trust: ${trusted.trusted_cli_actions}`);
    const logs = await invoke("cmd_get_plugin_logs", {});
    const line = logs.find((l) => l.plugin_id === "e2e.cli" && l.message.startsWith("CLI [python3] 退出码 0"));
    expect(line?.level === "info", `log: ${JSON.stringify(logs)}`);

    const refused = await errorOf("cmd_execute_approved_cli_action", {
      pluginId: "e2e.cli",
      actionId: "nope",
      trustPermanently: false,
    });
    expect(refused.endsWith("未声明的 CLI 动作：nope"), `undeclared: ${refused}`);
  });
  console.log("plug-in command-line action: ok");
}

runWithDeadline("plugin-cli", OVERALL_TIMEOUT_MS, run);
