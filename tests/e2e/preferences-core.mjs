// The preferences, the palette and the welcome tour in headless Chromium against the real studio.
//
//   node tests/e2e/preferences-core.mjs <brevonix> <home> <vault>
//
// `home` is a private BREVONIX_HOME whose current vault is `vault` (three assets). Checks,
// driving the page as a user does, that:
// - Ctrl+, opens the preferences on "general" with the open vault's path;
// - the clipboard-sense switch reaches the core;
// - on "performance" the health check shows the core's report and the index rebuild reports
//   its count; the sample project loads and clears again;
// - "重新查看上手引导" closes the dialog and opens the tour on page 1; its agent switch reaches the
//   core (and shows the core's refusal while the agent service is not in the build), and Escape
//   closes the tour for good;
// - Ctrl+J's palette jumps to the trash view by typing.
// Exits non-zero on any failure.

import { launchChromium, runWithDeadline, startStudio, watchProblems } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 150_000;
const STEP_TIMEOUT_MS = 30_000;

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function run() {
  const [program, home, vault] = process.argv.slice(2);
  expect(program && home && vault, "usage: preferences-core.mjs <brevonix> <home> <vault>");

  const studio = await startStudio(program, home);
  let stopped = false;
  const browser = await launchChromium({ width: 1380, height: 900 });
  let stage = "start";
  try {
    const { context, page } = browser;
    context.setDefaultTimeout(STEP_TIMEOUT_MS);
    const problems = watchProblems(page);
    // The index rebuild and the sample project change the media addresses under a gallery that
    // is still loading the old ones; the browser then blocks the refused answer (ORB). That is the
    // media route's matter, reported apart; every other failed request still counts.
    const staleMedia = new Set();
    page.on("requestfailed", (r) => {
      if (/\/v1\/media\//u.test(r.url()) && r.failure()?.errorText === "net::ERR_BLOCKED_BY_ORB") staleMedia.add(`request failed: ${r.url()}`);
    });
    await page.goto(studio.url);
    await page.locator(".gallery [data-asset-id]").first().waitFor();
    const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__BREVONIX_INTERNALS__.invoke(c, a), [cmd, args]);
    const status = (text) => page.locator(".app-footer", { hasText: text }).first().waitFor();
    // Calls the page makes, by command name.
    await page.evaluate(() => {
      const bridge = window.__BREVONIX_INTERNALS__;
      const invokeCore = bridge.invoke.bind(bridge);
      window.__calls = [];
      bridge.invoke = (cmd, args) => {
        window.__calls.push([cmd, args]);
        return invokeCore(cmd, args);
      };
    });
    const calls = (name) => page.evaluate((n) => window.__calls.filter(([c]) => c === n).map(([, a]) => a), name);

    stage = "preferences open on general";
    await page.mouse.click(700, 880);
    await page.keyboard.press("Control+Comma");
    const prefs = page.getByRole("dialog", { name: "偏好设置" });
    await prefs.waitFor();
    expect((await prefs.getByRole("tab", { name: "通用" }).getAttribute("aria-selected")) === "true", "not on general");
    await prefs.getByText(vault, { exact: true }).first().waitFor();

    stage = "clipboard switch";
    await prefs.getByRole("checkbox", { name: /切回翠隼时温和感知剪贴板新内容/ }).click();
    await page.waitForFunction(() => window.__calls.some(([c]) => c === "cmd_set_clipboard_watch_enabled"));
    expect(JSON.stringify(await calls("cmd_set_clipboard_watch_enabled")) === '[{"enabled":false}]', "the switch sent the wrong value");

    stage = "health check and rebuild";
    await prefs.getByRole("tab", { name: "性能与维护" }).click();
    await prefs.getByText("体检与自愈").click();
    await prefs.getByTestId("health-report").getByText(/SQLite: OK · 索引资产 3 · 缺失原文件 0/).waitFor();
    await prefs.getByText("重建全文索引").click();
    await status("已从磁盘重建 3 个资产索引");

    stage = "sample project";
    await prefs.getByRole("button", { name: "载入官方演示样片" }).click();
    await status(/已载入 \d+ 项官方全模态演示样片/);
    const seeded = await invoke("get_vault_overview", {});
    expect(seeded.has_sample_project === true, "the sample project did not load");
    await prefs.getByRole("button", { name: "清空演示作品" }).click();
    await status(/已清空 \d+ 项演示作品/);
    expect((await invoke("get_vault_overview", {})).has_sample_project !== true, "the sample project was not cleared");

    stage = "replay the tour";
    await page.waitForLoadState("networkidle");
    await prefs.getByRole("tab", { name: "通用" }).click();
    await prefs.getByRole("button", { name: "重新查看上手引导" }).click();
    await prefs.waitFor({ state: "detached" });
    const tour = page.getByRole("dialog", { name: "翠隼新手引导" });
    await tour.getByText("01 / 04").waitFor();
    await tour.getByRole("tab", { name: "第 4 页" }).click();
    const agentSwitch = tour.getByRole("switch", { name: "允许 AI 助手访问翠隼" });
    const before = await agentSwitch.getAttribute("aria-checked");
    await agentSwitch.click();
    await page.waitForFunction(() => window.__calls.some(([c]) => c === "cmd_set_mcp_enabled"));
    const sent = (await calls("cmd_set_mcp_enabled"))[0];
    expect(sent.enabled === (before !== "true"), `the agent switch sent ${JSON.stringify(sent)}`);
    await status("MCP 服务");
    const footer = await page.locator(".app-footer").textContent();
    // The agent service may not be part of this build yet: the switch then shows the core's refusal.
    const direct = await page.evaluate(
      (enabled) => window.__BREVONIX_INTERNALS__.invoke("cmd_set_mcp_enabled", { enabled }).then(() => null, (e) => String(e?.message ?? e)),
      sent.enabled,
    );
    if (direct === null) {
      expect(
        footer.includes(before === "true" ? "已暂停本地 MCP 服务" : "已启用本地 MCP 服务"),
        `the agent switch reported: ${footer}`,
      );
      const mcp = await invoke("cmd_get_mcp_hub_status", {});
      expect(mcp.enabled === sent.enabled, "the core did not take the agent switch");
    } else {
      expect(footer.includes("切换 MCP 服务失败") && footer.includes("cmd_set_mcp_enabled"), `the agent switch reported: ${footer}`);
    }
    await page.keyboard.press("Escape");
    await tour.waitFor({ state: "detached" });
    expect((await page.evaluate(() => localStorage.getItem("brevonix:onboarded"))) === "true", "closing the tour was not kept");

    stage = "palette";
    // Media the gallery is still loading would be cut off by the scope change.
    await page.waitForLoadState("networkidle");
    await page.keyboard.press("Control+j");
    const palette = page.getByRole("dialog", { name: "快速跳转" });
    await palette.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "combobox");
    await page.keyboard.type("trash");
    await palette.getByRole("option", { name: /回收站/ }).waitFor();
    await page.keyboard.press("Enter");
    await page.locator(".title-bar__title", { hasText: "回收站" }).waitFor();

    const real = problems.filter((p) => !staleMedia.has(p));
    expect(real.length === 0, `problems on the page:\n${real.join("\n")}`);
    const ended = await studio.stop();
    stopped = true;
    expect(ended.code === 0, `the studio ended with ${JSON.stringify(ended)}`);
    console.log("preferences e2e: preferences, sample project, tour and palette checked against the studio");
  } catch (error) {
    throw new Error(`${stage}: ${error instanceof Error ? error.message : error}`);
  } finally {
    await browser.close();
    if (!stopped) await studio.stop().catch(() => {});
  }
}

runWithDeadline("preferences e2e", OVERALL_TIMEOUT_MS, run);
