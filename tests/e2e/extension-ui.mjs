// The browser-extension page and the pairing dialog in headless Chromium against the real
// studio, with a real HTTP client playing the extension on the loopback server.
//
//   node tests/e2e/extension-ui.mjs <brevonix> <home>
//
// `home` is a private BREVONIX_HOME with a vault. Checks, driving the page as a user does, that:
// - two pairing requests sent over HTTP appear in the dialog as 1/2; Enter pressed elsewhere
//   approves nothing, Enter on the focused approve button approves the one shown, whose poll
//   then answers a token; Escape declines the other, whose poll answers none;
// - with that token the client reports a heartbeat and five discovered resources, which the
//   page shows; the page's extension view then refreshes, tests the connection (the extension
//   folder has lost its manifest, so the diagnosis offers the repair, which restores it), asks
//   for the install help, opens the extension folder,
//   saves one resource, batch-saves another, dismisses one and clears the rest, and jumps to a
//   saved one in the gallery. Every command the page sends is recorded and checked.
// With $E2E_SCREENSHOT_DIR set, the dialog, the view and its setup steps are saved there as PNG files.
// Exits non-zero on any failure.

import { existsSync, mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { runWithDeadline, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 150_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// ---- A small solid-colour PNG, so every discovered file has bytes of its own -------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function solidPng(width, height, [r, g, b]) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
const pngAddress = (rgb) => `data:image/png;base64,${solidPng(24, 16, rgb).toString("base64")}`;

// ---- The extension's side, over HTTP -------------------------------------------------------------

function extensionClient(port) {
  const base = `http://127.0.0.1:${port}`;
  const json = async (response) => {
    const text = await response.text();
    expect(response.ok, `${response.url} answered ${response.status}: ${text}`);
    return JSON.parse(text);
  };
  return {
    requestPairing: (extensionId, nonce, browserName) =>
      fetch(`${base}/v1/pair/request`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ extension_id: extensionId, nonce, browser_name: browserName }),
      }).then(json),
    poll: (nonce) => fetch(`${base}/v1/pair/poll?nonce=${encodeURIComponent(nonce)}`).then(json),
    post: (token, route, body) =>
      fetch(`${base}${route}`, {
        method: "POST",
        headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
        body: JSON.stringify(body),
      }).then(json),
  };
}

const APPROVED = { id: "e2eapproveextension01", nonce: "e2e-nonce-approve-0001", browser: "Chromium E2E" };
const DECLINED = { id: "e2edeclineextension02", nonce: "e2e-nonce-decline-0002", browser: "Brave E2E" };

const DISCOVERED = [
  ["落日海报 A", [230, 120, 40]],
  ["落日海报 B", [40, 160, 220]],
  ["落日海报 C", [90, 200, 90]],
  ["落日海报 D", [200, 60, 160]],
  ["落日海报 E", [240, 220, 60]],
].map(([title, rgb], i) => ({
  url: pngAddress(rgb),
  page_url: `https://chat.example.com/c/e2e-${i}`,
  page_title: "落日海报对话",
  provider: "chatgpt",
  media_type: "image",
  title,
  meta_summary: "24 × 16 · PNG",
  mime_type: "image/png",
  preview_url: pngAddress(rgb),
  prompt_hint: "暖色落日，海报版式",
  file_name: `sunset-${i}.png`,
  width: 24,
  height: 16,
}));

async function run() {
  const [program, home] = process.argv.slice(2);
  expect(program && home, "usage: extension-ui.mjs <brevonix> <home>");
  const shots = process.env.E2E_SCREENSHOT_DIR;
  if (shots) mkdirSync(shots, { recursive: true });

  await withStudioPage(program, home, async ({ page, invoke }) => {
    await page.locator(".workbench").waitFor();
    // Every command the page sends from here on, with how it ended.
    await page.evaluate(() => {
      const bridge = window.__BREVONIX_INTERNALS__;
      const invokeCore = bridge.invoke.bind(bridge);
      window.__commands = [];
      bridge.invoke = (cmd, args) => {
        const record = { cmd, args, outcome: "pending" };
        window.__commands.push(record);
        return invokeCore(cmd, args).then(
          (answer) => ((record.outcome = "ok"), (record.answer = answer), answer),
          (error) => {
            record.outcome = `error: ${String(error?.message ?? error)}`;
            throw error;
          },
        );
      };
    });
    const commands = (cmd) => page.evaluate((name) => window.__commands.filter((c) => c.cmd === name), cmd);
    const settled = async (cmd) => {
      await page.waitForFunction((name) => window.__commands.some((c) => c.cmd === name && c.outcome !== "pending"), cmd);
      return (await commands(cmd)).at(-1);
    };
    const status = (text) => page.locator(".status-line__message", { hasText: text }).first().waitFor();
    const overview = await invoke("get_vault_overview", {});
    const assetsBefore = overview.total_assets;
    const client = extensionClient(overview.rpc_port);

    // Pairing: two requests, the dialog shows the one it lists first as 1/2.
    expect((await client.requestPairing(APPROVED.id, APPROVED.nonce, APPROVED.browser)).status === "pending", "first request");
    expect((await client.requestPairing(DECLINED.id, DECLINED.nonce, DECLINED.browser)).status === "pending", "second request");
    const dialog = page.getByRole("dialog", { name: "浏览器副驾请求连接" });
    await dialog.waitFor();
    await page.getByTestId("pair-count").filter({ hasText: "1/2" }).waitFor();
    if (shots) await page.screenshot({ path: path.join(shots, "pairing-dialog.png") });
    const shownFirst = await page.getByTestId("pair-browser").textContent();
    const [first, second] = shownFirst === APPROVED.browser ? [APPROVED, DECLINED] : [DECLINED, APPROVED];
    expect(shownFirst === first.browser, `the dialog shows ${shownFirst}`);

    // An Enter meant for the page approves nothing; the first shown is approved with Enter on
    // its focused button, the other declined with Escape.
    await page.keyboard.press("Enter");
    await page.waitForTimeout(300);
    expect((await commands("cmd_respond_pair_request")).length === 0, "an Enter outside the dialog's button answered");
    await page.getByRole("button", { name: "信任并立即连接" }).focus();
    await page.keyboard.press("Enter");
    await status("✓ 浏览器副驾已信任并成功连接！");
    await page.getByTestId("pair-browser").filter({ hasText: second.browser }).waitFor();
    expect((await page.getByTestId("pair-count").count()) === 0, "one request left, yet a count is shown");
    await page.keyboard.press("Escape");
    await status("已拒绝该浏览器扩展连接请求");
    await dialog.waitFor({ state: "detached" });
    const answered = (await commands("cmd_respond_pair_request")).map((c) => [c.args.nonce, c.args.approve, c.outcome]);
    expect(
      JSON.stringify(answered) === JSON.stringify([[first.nonce, true, "ok"], [second.nonce, false, "ok"]]),
      `pair answers: ${JSON.stringify(answered)}`,
    );
    const approvedPoll = await client.poll(first.nonce);
    const declinedPoll = await client.poll(second.nonce);
    expect(approvedPoll.paired === true && /^\S{16,}$/.test(approvedPoll.token ?? ""), `approved poll: ${JSON.stringify(approvedPoll)}`);
    expect(declinedPoll.paired === false && !declinedPoll.token, `declined poll: ${JSON.stringify(declinedPoll)}`);
    const token = approvedPoll.token;

    // The extension checks in and reports what it found; the sidebar offers it.
    await client.post(token, "/v1/extension/heartbeat", { extension_version: "5.2.2", capture_mode: "discover" });
    const reported = await client.post(token, "/v1/extension/discovered", { items: DISCOVERED });
    expect(reported.count === DISCOVERED.length, `discovered report: ${JSON.stringify(reported).slice(0, 200)}`);
    await page.getByRole("button", { name: `全部 ${DISCOVERED.length} 个` }).click();

    // The extension view, from the hub's own status.
    const view = page.getByTestId("extension-view");
    await view.waitFor();
    await page.getByTestId("extension-title").filter({ hasText: `已连上 · ${first.browser} · v5.2.2` }).waitFor();
    await view.getByText("发现箱待选 · 本地通道").waitFor();
    const inbox = page.getByRole("region", { name: "浏览器里发现的资源" });
    await inbox.getByText("落日海报 E").waitFor();
    await inbox.getByRole("tab", { name: `图像 ${DISCOVERED.length}` }).waitFor();
    if (shots) await page.screenshot({ path: path.join(shots, "extension-view.png"), fullPage: true });

    await view.getByRole("button", { name: "刷新连接状态" }).click();
    await settled("cmd_get_extension_hub_status");

    // The extension folder loses its manifest: the diagnosis offers the repair, which restores it.
    const folder = (await invoke("cmd_get_extension_hub_status", {})).extension_dist_path;
    expect(folder && folder.startsWith(home), `the extension folder ${folder} is outside the private home`);
    const manifest = path.join(folder, "manifest.json");
    rmSync(manifest);
    await view.getByRole("button", { name: "测试连接" }).click();
    const diagnosis = page.getByRole("region", { name: "连接链路 3 步体检" });
    await diagnosis.getByText("发现待处理项").waitFor();
    expect((await settled("cmd_test_extension_connection")).outcome === "ok", "the diagnosis failed");
    await diagnosis.getByRole("button", { name: "一键修复目录" }).first().click();
    await status("✓ 已同步最新版浏览器扩展到本地目录");
    expect((await settled("cmd_repair_extension_bundle")).outcome === "ok", "the repair failed");
    await page.waitForFunction(() => window.__commands.filter((c) => c.cmd === "cmd_test_extension_connection").length === 2);
    await diagnosis.getByRole("button", { name: "一键修复目录" }).waitFor({ state: "detached" });
    expect(existsSync(manifest), "the repair did not bring the manifest back");

    // Setup guide: collapsed once paired; the install help and the folder.
    await view.getByRole("button", { name: /浏览器副驾已安装并完成配对/ }).click();
    await view.getByRole("button", { name: /^打开 .+ 扩展页$/ }).click();
    const help = await settled("cmd_extension_install_help");
    expect(help.outcome === "ok", `install help: ${help.outcome}`);
    console.log(`install help: ${JSON.stringify(help.answer)}`);
    await status(`已在文件管理器中定位扩展目录并打开 ${help.answer.browser_name} 扩展页（路径已复制）`);
    if (help.answer.fallback_reason) await view.getByText(help.answer.fallback_reason, { exact: false }).first().waitFor();
    await view.getByRole("button", { name: "在文件管理器中显示" }).click();
    const opened = await settled("cmd_open_extension_folder");
    console.log(`extension folder: ${opened.outcome}`);
    // Without a desktop to open folders in, the core's refusal is shown as it is.
    if (opened.outcome !== "ok") await view.getByRole("alert").filter({ hasText: opened.outcome.replace(/^error: /, "") }).waitFor();

    if (shots) await page.screenshot({ path: path.join(shots, "extension-setup.png"), fullPage: true });

    // Save one resource.
    const row = (title) => inbox.locator("li.discovered-entry", { hasText: title });
    await row("落日海报 A").getByRole("button", { name: "入库", exact: true }).click();
    await status("✓ 已从浏览器发现箱无损入库");
    await row("落日海报 A").getByRole("button", { name: /已入库 · 去查看/ }).waitFor();
    expect(await row("落日海报 A").getByRole("checkbox").isDisabled(), "a saved entry can still be picked");

    // Dismiss one.
    await row("落日海报 B").getByRole("button", { name: "不要了" }).click();
    await row("落日海报 B").waitFor({ state: "detached" });

    // Batch-save one picked by hand.
    await row("落日海报 C").getByRole("checkbox").check();
    await inbox.getByRole("button", { name: "批量入库 (1)" }).click();
    await status("已处理 1/1 条浏览器发现资源");
    await row("落日海报 C").getByRole("button", { name: /已入库 · 去查看/ }).waitFor();

    // Clear the rest: the saved entries stay.
    await inbox.getByRole("button", { name: "清空待选" }).click();
    await status("已清空发现箱条目");
    await row("落日海报 E").waitFor({ state: "detached" });
    expect((await row("落日海报 D").count()) === 0, "a pending entry survived the clear");
    expect((await inbox.locator("li.discovered-entry").count()) === 2, "the saved entries should stay after the clear");

    const saves = await commands("cmd_ingest_discovered_resource");
    expect(saves.length === 2 && saves.every((c) => c.outcome === "ok" && c.answer.status === "ingested"), `saves: ${JSON.stringify(saves.map((c) => c.outcome))}`);
    for (const cmd of ["cmd_dismiss_discovered_resource", "cmd_clear_discovered_resources"])
      expect((await settled(cmd)).outcome === "ok", `${cmd} failed`);
    const after = await invoke("get_vault_overview", {});
    expect(after.total_assets === assetsBefore + 2, `assets: ${assetsBefore} before, ${after.total_assets} after`);

    // A saved one leads to its card in the gallery.
    const savedId = saves[0].answer.asset_id;
    await row("落日海报 A").getByRole("button", { name: /已入库 · 去查看/ }).click();
    await page.locator(`.gallery [data-asset-id="${savedId}"]`).waitFor();
  });
  console.log("extension-ui e2e: pairing over HTTP answered in the dialog, and every button of the extension view used");
}

runWithDeadline("extension-ui", OVERALL_TIMEOUT_MS, run);
