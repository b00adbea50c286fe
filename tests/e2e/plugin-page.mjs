// An installed plug-in against the real studio, in headless Chromium.
//
//   node tests/e2e/plugin-page.mjs <brevonix> <home>
//
// `home` is a private BREVONIX_HOME with a vault of three pictures and the plug-in
// "e2e.viewer" installed in its plug-ins folder (may read assets and the vault, may post
// notices, may not edit). Checks that:
// - the catalogue lists it enabled with a token; switching it off and on gives a new token and
//   the old one opens nothing;
// - its page is served with `window.brev`, through which it reads the vault, lists assets,
//   loads an asset's media and posts a notice that the plug-in log then holds;
// - an edit it has no permission for is refused with the permission named.
// Exits non-zero on any failure.

import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 120_000;
const PORTS = [47831, 47832, 47833, 47834, 47835];

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

function tokenOf(records) {
  const record = records.find((r) => r.manifest.id === "e2e.viewer");
  expect(record, `the plug-in is not listed: ${JSON.stringify(records)}`);
  return record;
}

// The loopback interface's port: the one whose plug-in route knows the token.
async function pageAddress(token) {
  for (const port of PORTS) {
    const url = `http://127.0.0.1:${port}/plugins/e2e.viewer/index.html?token=${token}`;
    const answer = await fetch(url).catch(() => null);
    if (answer?.status === 200) return url;
  }
  throw new Error("no loopback port serves the plug-in page");
}

async function run() {
  const [program, home] = process.argv.slice(2);
  expect(program && home, "usage: plugin-page.mjs <brevonix> <home>");
  await withStudioPage(program, home, async ({ context, invoke }) => {
    const listed = tokenOf(await invoke("cmd_list_plugins", {}));
    expect(listed.enabled === true && listed.source === "installed", `listed as ${JSON.stringify(listed)}`);
    expect(/^[0-9a-f]{64}$/.test(listed.session_token), `token ${listed.session_token}`);

    const off = tokenOf(await invoke("cmd_set_plugin_enabled", { pluginId: "e2e.viewer", enabled: false }));
    expect(off.enabled === false && off.session_token === "", "switched off, it keeps a token");
    const on = tokenOf(await invoke("cmd_set_plugin_enabled", { pluginId: "e2e.viewer", enabled: true }));
    expect(on.session_token && on.session_token !== listed.session_token, "switched on again, the token is the old one");

    const address = await pageAddress(on.session_token);
    const stale = await fetch(address.replace(on.session_token, listed.session_token));
    expect(stale.status === 401, `the old token gave ${stale.status}`);

    const plugin = await context.newPage();
    await plugin.goto(address);
    const seen = await plugin.evaluate(async () => {
      const brev = window.brev;
      const info = await brev.vault.info();
      const assets = await brev.asset.get({});
      const mediaUrl = await brev.asset.getMediaUrl(assets[0].id);
      const media = await fetch(mediaUrl);
      await brev.ui.notify("来自插件的问候");
      const refused = await brev.asset.updateMeta(assets[0].id, { title: "x" }).then(
        () => "accepted",
        (error) => error.message,
      );
      return {
        total: info.total_assets,
        assets: assets.length,
        mediaStatus: media.status,
        mediaType: media.headers.get("content-type"),
        refused,
        theme: brev.app.theme,
        marker: document.getElementById("marker")?.textContent,
        styled: Boolean(document.getElementById("__brev_theme_tokens")),
      };
    });
    expect(seen.total === 3 && seen.assets === 3, `vault seen as ${JSON.stringify(seen)}`);
    expect(seen.mediaStatus === 200 && seen.mediaType?.startsWith("image/"), `media: ${JSON.stringify(seen)}`);
    expect(seen.refused === "Plugin 'e2e.viewer' lacks required permission 'assets:write'", `edit: ${seen.refused}`);
    expect(seen.theme === "dark" && seen.styled && seen.marker === "plug-in page", `page: ${JSON.stringify(seen)}`);
    await plugin.close();

    const logs = await invoke("cmd_get_plugin_logs", {});
    const messages = logs.filter((l) => l.plugin_id === "e2e.viewer").map((l) => l.message);
    expect(
      JSON.stringify(messages) === JSON.stringify(["插件已停用", "插件已启用", "来自插件的问候"]),
      `log: ${JSON.stringify(messages)}`,
    );
    expect((await invoke("cmd_sync_plugin_selection", { assetIds: ["ast_none"] })) === null, "selection answer");
  });
  console.log("plug-in page: ok");
}

runWithDeadline("plugin-page", OVERALL_TIMEOUT_MS, run);
