// A plug-in's command-line actions against the real studio, in headless Chromium.
//
//   node tests/e2e/plugin-cli.mjs <brevonix> <home>
//
// `home` is a private BREVONIX_HOME with a vault of three pictures and the plug-in "e2e.cli"
// installed, which declares python3 bridge scripts (one files a new text file, one reports an
// editable result at a view address) and an inspector and a viewer for PNG. Checks that:
// - its page lists the local tools through `window.brev` (13 of them, python3 among those
//   found) and a run it asks for only raises the approval request, which the main window
//   shows in its dialog and the user rejects;
// - the studio's own tool list is the same, and a tool path is registered, refused for a shell
//   and cleared again;
// - the approved run with lasting trust stores a new version of the chosen picture, the trust
//   is recorded in the catalogue and the run is in the plug-in log;
// - an undeclared action is refused;
// - from its inspector panel, framed in the main window and loaded from the loopback route, a
//   run goes through the approval dialog and its answer, with the stored version, reaches the
//   page; a derived version and reveals are answered by the loopback interface, which admits
//   the browser shell's page;
// - a run that reports an editable result opens the editor canvas (a page the test serves on
//   another loopback port), which greets it, shows its save state and checks a version in;
// - its viewer takes the picture's place inside the asset viewer.
// Exits non-zero on any failure.

import { createServer } from "node:http";
import path from "node:path";
import { runWithDeadline, statusShows, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 240_000;
// A 1x1 PNG.
const PNG_BASE64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
// The framed page's derived version without a picture (400) and reveal outside the vault (403),
// which the browser reports as failed loads of the RPC route.
const REFUSALS_ASKED_FOR = [
  /^HTTP 40[03]: http:\/\/127\.0\.0\.1:\d+\/v1\/plugin-rpc\/call$/,
  /^console error: Failed to load resource: the server responded with a status of 40[03] .*\/v1\/plugin-rpc\/call\)$/,
];
// The editor's page: it says hello to the studio and keeps what the studio sends it.
const CANVAS_PAGE = `<!doctype html><html><head><title>canvas</title></head><body><p>deck</p><script>
window.seen = [];
addEventListener("message", (e) => { if (e.source === parent) window.seen.push(e.data); });
parent.postMessage({ openArtifact: "shell_hello" }, "*");
</script></body></html>`;

function serveCanvas() {
  const server = createServer((request, response) => {
    if (request.url?.startsWith("/deck")) response.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(CANVAS_PAGE);
    else response.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}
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
  const canvasServer = await serveCanvas();
  const viewUrl = `http://127.0.0.1:${canvasServer.address().port}/deck`;
  try {
    await studioRun(program, home, viewUrl);
  } finally {
    canvasServer.close();
  }
  console.log("plug-in command-line action: ok");
}

async function studioRun(program, home, viewUrl) {
  await withStudioPage(program, home, async ({ page, context, invoke, errorOf }) => {
    const listed = pluginOf(await invoke("cmd_list_plugins", {}));
    expect(listed?.enabled && listed.session_token, `listed as ${JSON.stringify(listed)}`);

    // The main window shows a request only once it has its plug-in list: a request raised while
    // it is still starting is not shown, and the page asks again, as a person would.
    await page.locator(".gallery [data-asset-id]").first().waitFor();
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
    // The page's request, raised as an event, waits for the user in the main window; rejected.
    const asking = page.getByRole("dialog", { name: "本地 CLI 工具执行授权" });
    for (let attempt = 1; ; attempt++) {
      const shown = await asking.waitFor({ timeout: 10_000 }).then(() => true, () => false);
      if (shown) break;
      expect(attempt < 3, "the main window never shows the page's request");
      await plugin.evaluate(() => window.brev.cli.run("bridge", { assetIds: ["x"] }));
    }
    await plugin.close();
    expect((await asking.textContent()).includes("File a note"), "the window's request names another action");
    const refusedShown = statusShows(page, "已拒绝插件调用本机工具 python3");
    await asking.getByRole("button", { name: "拒绝" }).click();
    await refusedShown;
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

    await framedRuns(page, invoke, viewUrl);
  }, { expectedProblems: REFUSALS_ASKED_FOR });
}

const childrenOf = async (invoke, id) =>
  (await invoke("cmd_get_asset_detail", { assetId: id })).lineage_edges.filter((e) => e.parent_asset_id === id && e.edge_type === "oa_compose");

/**
 * Starts `window.brev.<method>(...args)` in a framed page without waiting for it: the answer, or
 * the error's text, lands in the page's `window.__answers[key]`.
 */
const startInFrame = (frame, key, method, ...args) =>
  frame.evaluate(
    ([k, m, a]) => {
      window.__answers = window.__answers ?? {};
      const [group, name] = m.split(".");
      Promise.resolve()
        .then(() => window.brev[group][name](...a))
        .then(
          (answer) => (window.__answers[k] = { answer }),
          (error) => (window.__answers[k] = { error: String(error?.message ?? error) }),
        );
    },
    [key, method, args],
  );
const answerInFrame = async (frame, key) => {
  try {
    return await (await frame.waitForFunction((k) => window.__answers?.[k], key, { timeout: 60_000, polling: 100 })).jsonValue();
  } catch (error) {
    const where = frame.isDetached() ? "its page was replaced" : "its page is still there";
    throw new Error(`no answer to the framed call "${key}" (${where}): ${error.message.split("\n")[0]}`);
  }
};

/** The page's frame whose address passes `test`, polled for until it is there. */
async function frameWhere(page, test, what) {
  const deadline = Date.now() + 30_000;
  for (;;) {
    const frame = page.frames().find((f) => test(f.url()));
    if (frame) return frame;
    if (Date.now() > deadline) throw new Error(`${what} is not loaded`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function framedRuns(page, invoke, viewUrl) {
  const approval = page.getByRole("dialog", { name: "本地 CLI 工具执行授权" });
  const vaultPath = (await invoke("get_vault_overview", {})).vault_path;
  const card = page.locator(".gallery [data-asset-id]").last();
  await card.scrollIntoViewIfNeeded();
  const assetId = await card.getAttribute("data-asset-id");
  await card.click();
  const panelTitle = "plugin:e2e.cli:panel.html";
  const panelSrc = await page.locator(`iframe[title="${panelTitle}"]`).getAttribute("src");
  expect(/^http:\/\/127\.0\.0\.1:\d+\/plugins\/e2e\.cli\/panel\.html\?token=/.test(panelSrc), `panel address ${panelSrc}`);
  const frame = await frameWhere(page, (url) => url.includes("/plugins/e2e.cli/panel.html"), "the panel's page");
  await frame.waitForFunction(() => typeof window.brev?.cli?.run === "function", null, { polling: 100 });
  const versionsBefore = (await childrenOf(invoke, assetId)).length;

  // A run asked for by the framed page waits for the user's approval in the main window.
  await startInFrame(frame, "note", "cli.run", "note", { params: { note: "from the framed panel" } });
  await approval.waitFor();
  const shown = await approval.textContent();
  expect(shown.includes("E2E CLI") && shown.includes("Note from the panel") && shown.includes("python3"), `dialog: ${shown}`);
  const notedShown = statusShows(page, "已授权执行 python3（Note from the panel）并完成同步");
  await approval.getByRole("button", { name: "仅本次允许" }).click();
  const noted = await answerInFrame(frame, "note");
  expect(noted.answer?.approved === true && noted.answer.exit_code === 0 && noted.answer.stdout === "filed\n", `framed run: ${JSON.stringify(noted)}`);
  await approval.waitFor({ state: "detached" });
  await notedShown;
  const notes = await childrenOf(invoke, assetId);
  expect(notes.length === versionsBefore + 1, `versions after the framed run: ${JSON.stringify(notes)}`);
  const note = await invoke("cmd_get_asset_detail", { assetId: notes[notes.length - 1].child_asset_id });
  expect(note.item.title === "from the framed panel", `framed version titled ${note.item.title}`);
  const trustedAfterOnce = (await invoke("cmd_list_plugins", {})).find((r) => r.manifest.id === "e2e.cli").trusted_cli_actions;
  expect(!trustedAfterOnce.includes("note"), "an approval for one run was kept as trust");

  // Rejected: nothing runs and the page learns why.
  await startInFrame(frame, "rejected", "cli.run", "note", { params: { note: "never" } });
  await approval.getByRole("button", { name: "拒绝" }).click();
  const rejected = await answerInFrame(frame, "rejected");
  expect(
    JSON.stringify(rejected.answer) === JSON.stringify({ approved: false, exit_code: -1, stdout: "", stderr: "User rejected CLI execution" }),
    `rejected: ${JSON.stringify(rejected)}`,
  );
  expect((await childrenOf(invoke, assetId)).length === versionsBefore + 1, "a rejected run stored a version");

  // A run that reports an editable result opens the canvas on its view address.
  await startInFrame(frame, "compose", "cli.run", "compose", { params: { view_url: viewUrl } });
  const composedShown = statusShows(page, `画布已就绪（${viewUrl}）`);
  await approval.getByRole("button", { name: "仅本次允许" }).click();
  const composed = await answerInFrame(frame, "compose");
  expect(composed.answer?.exit_code === 0, `compose: ${JSON.stringify(composed)}`);
  const canvas = page.getByRole("dialog", { name: "E2E 画布" });
  await canvas.waitFor();
  await composedShown;
  const bar = await canvas.locator("header").textContent();
  expect(bar.includes("Slides 演示文稿") && bar.includes("已载入 1 项翠隼源资产"), `canvas bar: ${bar}`);
  const editor = await frameWhere(page, (url) => url === viewUrl, "the canvas page");
  await editor.waitForFunction(() => window.seen.some((m) => m.openArtifact === "host_hello"), null, { polling: 100 });
  const hello = (await editor.evaluate(() => window.seen)).find((m) => m.openArtifact === "host_hello");
  expect(hello.protocol === 1 && hello.harness === "brevonix-desktop" && hello.caps.toolbar === true, `greeting ${JSON.stringify(hello)}`);
  await editor.evaluate(() => parent.postMessage({ openArtifact: "saved", state: "saved", leaveLosesWork: false }, "*"));
  await canvas.getByText("已保存", { exact: true }).waitFor();
  if (process.env.E2E_SCREENSHOT_DIR) await page.screenshot({ path: path.join(process.env.E2E_SCREENSHOT_DIR, "plugin-canvas.png") });

  // The reload button loads the page afresh, which is greeted again.
  await canvas.getByTitle("刷新内嵌画布").click();
  const reloaded = await frameWhere(page, (url) => url === viewUrl && editor.isDetached(), "the reloaded canvas page");
  await reloaded.waitForFunction(() => window.seen?.some((m) => m.openArtifact === "host_hello"), null, { polling: 100 });

  // Checking in runs the check-in action for the source assets, then the canvas closes.
  await canvas.getByRole("button", { name: "回收定稿至翠隼 V+1" }).click();
  await approval.waitFor();
  expect((await approval.textContent()).includes("Check in"), "the check-in's approval names another action");
  await approval.getByRole("button", { name: "永久信任此动作" }).click();
  await canvas.waitFor({ state: "detached", timeout: 60_000 });
  const checkedIn = await childrenOf(invoke, assetId);
  expect(checkedIn.length === versionsBefore + 2, `versions after the check-in: ${JSON.stringify(checkedIn)}`);
  const finalVersion = await invoke("cmd_get_asset_detail", { assetId: checkedIn[checkedIn.length - 1].child_asset_id });
  expect(finalVersion.item.title === "E2E 画布", `checked in as ${finalVersion.item.title}`);
  const trust = (await invoke("cmd_list_plugins", {})).find((r) => r.manifest.id === "e2e.cli").trusted_cli_actions;
  expect(trust.includes("oa-checkin-derived"), `trust after the check-in: ${JSON.stringify(trust)}`);

  // The picture handed to the page is inlined: the page may read the interface's media.
  await startInFrame(frame, "selected", "asset.getSelected");
  const selected = await answerInFrame(frame, "selected");
  expect(selected.answer?.[0]?.id === assetId, `selected: ${JSON.stringify(selected).slice(0, 300)}`);
  expect(String(selected.answer[0].original_url).startsWith("data:image/png;base64,"), "the selected picture is not inlined");

  // Derived versions and reveals go to the loopback interface, whose answers, refusals
  // included, this page (the browser shell's, another origin) may read.
  await startInFrame(frame, "bare", "asset.createDerivedVersion", { parentAssetId: assetId });
  const bare = await answerInFrame(frame, "bare");
  expect(bare.error === "imageBase64 is required", `derived without a picture: ${JSON.stringify(bare)}`);
  await startInFrame(frame, "outside", "system.revealInFinder", "/");
  const outside = await answerInFrame(frame, "outside");
  expect(outside.error === "Plugins may only reveal files inside the active Vault", `reveal outside: ${JSON.stringify(outside)}`);
  await startInFrame(frame, "inside", "system.revealInFinder", vaultPath);
  const inside = await answerInFrame(frame, "inside");
  expect("answer" in inside && inside.answer === null, `reveal inside: ${JSON.stringify(inside)}`);
  await startInFrame(frame, "derived", "asset.createDerivedVersion", { parentAssetId: assetId, imageBase64: PNG_BASE64, title: "面板衍生" });
  const derived = await answerInFrame(frame, "derived");
  const derivedId = derived.answer?.asset_id;
  expect(typeof derivedId === "string" && derivedId !== "", `derived: ${JSON.stringify(derived)}`);
  const derivedDetail = await invoke("cmd_get_asset_detail", { assetId: derivedId });
  expect(derivedDetail.item.tags.includes("插件生成") && derivedDetail.item.title === "面板衍生", `derived version ${JSON.stringify(derivedDetail.item)}`);
  expect(derivedDetail.lineage_edges.some((e) => e.parent_asset_id === assetId && e.child_asset_id === derivedId), "the derived version is not linked");

  // The plug-in's viewer takes the picture's place inside the asset viewer (opened with Space on
  // the selection: the new version, which the gallery selected), and its page acts on it.
  await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  await page.keyboard.press(" ");
  const slot = page.getByTestId("viewer-plugin-slot");
  await slot.waitFor();
  await page.getByText("扩展格式预览插件 · E2E 查看器").waitFor();
  expect((await page.getByTestId("viewer-image").count()) === 0, "the picture is still drawn beside the plug-in");
  const viewerSrc = await slot.locator('iframe[title="plugin:e2e.cli:view.html"]').getAttribute("src");
  expect(/\/plugins\/e2e\.cli\/view\.html\?token=/.test(viewerSrc), `viewer address ${viewerSrc}`);
  const viewerFrame = await frameWhere(page, (url) => url.includes("/plugins/e2e.cli/view.html"), "the viewer's page");
  await viewerFrame.waitForFunction(() => typeof window.brev?.asset?.getSelected === "function", null, { polling: 100 });
  const inViewer = await viewerFrame.evaluate(() => window.brev.asset.getSelected());
  expect(
    inViewer.length === 1 && inViewer[0].id === derivedId && typeof inViewer[0].file_abs_path === "string",
    `the viewer's page sees ${JSON.stringify(inViewer).slice(0, 300)}`,
  );
  if (process.env.E2E_SCREENSHOT_DIR) {
    await page.screenshot({ path: path.join(process.env.E2E_SCREENSHOT_DIR, "plugin-viewer-slot.png") });
  }
  await page.locator(".asset-viewer").getByRole("button", { name: "关闭" }).first().click();
  await slot.waitFor({ state: "detached" });
}

runWithDeadline("plugin-cli", OVERALL_TIMEOUT_MS, run);
