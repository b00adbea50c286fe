// The agent hub in headless Chromium against the real studio, with a real agent client: the
// protocol's official TypeScript SDK starts the companion program brevonix-mcp over stdio.
//
//   node tests/e2e/agent-hub.mjs <brevonix> <home>
//
// `home` is a private BREVONIX_HOME with a vault; the run's own user folder (HOME) lies inside
// it, so no client configuration of the machine's user is read or written. Checks that:
// - the SDK client lists the twelve tools, calls vault_query and asset_organize, and the tag
//   reaches the asset; the hub then shows the calls in its audit and the client online among the
//   heartbeats, and the heartbeat file goes when the client disconnects;
// - in the hub (opened from the preferences and, embedded, in their agent tab) a configuration
//   plan is previewed and written with a backup of the existing file, a fake "claude" registers
//   the bridge through its own command line, the brevonix link is installed, the skill file is
//   exported through the save dialog, a custom tool path is saved, and a tool is switched off and on.
// With $E2E_SCREENSHOT_DIR set, the dialog is saved there as PNG files.
// Exits non-zero on any failure.

import { chmodSync, existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { answerChooser, expect, runWithDeadline, statusShows, uiDir, withStudioPage } from "./harness.mjs";

const OVERALL_TIMEOUT_MS = 180_000;
const sdk = createRequire(path.join(uiDir, "package.json"));
const { Client } = sdk("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = sdk("@modelcontextprotocol/sdk/client/stdio.js");

function writeTool(file, body) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, `#!/bin/sh\n${body}\n`);
  chmodSync(file, 0o755);
}

const waitFor = async (what, check, timeoutMs = 15_000) => {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
};

async function run() {
  const [program, home] = process.argv.slice(2);
  expect(program && home, "usage: agent-hub.mjs <brevonix> <home>");
  const shots = process.env.E2E_SCREENSHOT_DIR;
  const userHome = path.join(home, "user");
  mkdirSync(userHome, { recursive: true });
  // The studio (started by the harness from this environment) and the companion read these.
  process.env.HOME = userHome;
  delete process.env.XDG_CONFIG_HOME;
  const companion = path.join(path.dirname(program), "brevonix-mcp");
  expect(existsSync(companion), `${companion} is not built`);
  const configDir = path.join(home, "config");

  // A Claude Code of the run's own: it notes its arguments and says the server was added.
  const claudeLog = path.join(userHome, "claude-args.txt");
  writeTool(path.join(userHome, ".local/bin/claude"), `case "$1" in --version) echo "2.0.1 (Claude Code)";; *) echo "$@" > "${claudeLog}"; echo "Added stdio MCP server brevonix";; esac`);
  // Cursor's file holds a server of the user's own, which the merge keeps.
  const cursorFile = path.join(userHome, ".cursor/mcp.json");
  mkdirSync(path.dirname(cursorFile), { recursive: true });
  writeFileSync(cursorFile, JSON.stringify({ mcpServers: { github: { command: "github-mcp" } } }));

  await withStudioPage(
    program,
    home,
    async ({ page, invoke }) => {
      // ---- a real agent client over stdio ------------------------------------------------------
      // The companion finds the studio through control.json, written once the server has its port.
      await waitFor("control.json", () => existsSync(path.join(configDir, "control.json")));
      const transport = new StdioClientTransport({
        command: companion,
        args: [],
        env: { HOME: userHome, BREVONIX_HOME: home, PATH: process.env.PATH ?? "/usr/bin:/bin" },
        stderr: "pipe",
      });
      const client = new Client({ name: "e2e-sdk-client", version: "9.1.0" });
      await client.connect(transport);
      const { tools } = await client.listTools();
      expect(tools.length === 12, `the companion listed ${tools.length} tools: ${tools.map((t) => t.name)}`);
      expect(tools.some((t) => t.name === "asset_organize"), "asset_organize is not listed");
      const query = await client.callTool({ name: "vault_query", arguments: { limit: 5 } });
      expect(!query.isError, `vault_query failed: ${JSON.stringify(query.content)}`);
      const found = JSON.parse(query.content[0].text);
      expect(found.count > 0 && found.items.length > 0, `vault_query found nothing: ${query.content[0].text}`);
      const assetId = found.items[0].id;
      const organized = await client.callTool({ name: "asset_organize", arguments: { asset_id: assetId, add_tags: ["agent-e2e"] } });
      expect(!organized.isError, `asset_organize failed: ${JSON.stringify(organized.content)}`);
      const detail = await invoke("cmd_get_asset_detail", { assetId });
      expect(detail.item.tags.includes("agent-e2e"), `the tag did not reach the asset: ${JSON.stringify(detail.item.tags)}`);
      const refused = await client.callTool({ name: "no_such_tool", arguments: {} });
      expect(refused.isError === true, "an unknown tool was not refused");
      const heartbeats = path.join(configDir, "mcp_clients");
      expect(readdirSync(heartbeats).filter((n) => n.endsWith(".json")).length === 1, "no heartbeat file while connected");

      // ---- the hub, opened from the preferences ------------------------------------------------
      await page.keyboard.press("Control+,");
      await page.getByRole("button", { name: "AI 助手 (MCP)", exact: true }).click();
      const hub = page.getByRole("dialog", { name: "AI 助手治理中心" });
      await hub.waitFor();
      await hub.locator('[data-testid="agent-hub-badge"]', { hasText: "已连接 1 个客户端" }).waitFor();
      await hub.locator('[data-testid="heartbeats"]', { hasText: "e2e-sdk-client" }).waitFor();
      await hub.locator('[data-testid="heartbeats"]', { hasText: "v9.1.0" }).waitFor();
      const audit = hub.getByTestId("audit-rows");
      for (const tool of ["vault_query", "asset_organize", "no_such_tool"]) await audit.locator(`[data-tool="${tool}"]`).first().waitFor();
      await hub.getByRole("textbox", { name: "筛选审计日志" }).fill("agent-e2e");
      await waitFor("the audit search", async () => (await audit.locator("li").count()) === 1);
      await hub.getByRole("textbox", { name: "筛选审计日志" }).fill("");
      if (shots) await page.screenshot({ path: path.join(shots, "agent-hub.png"), fullPage: true });

      // Cursor: preview, then write with a backup; the other server stays.
      const cursor = hub.locator('[data-client="cursor"]');
      await cursor.getByRole("button", { name: "预览并写入" }).click();
      const plan = hub.getByTestId("config-plan");
      await plan.getByText("Cursor 配置写入确认预览").waitFor();
      await plan.getByText("安全合并现有文件").waitFor();
      if (shots) await plan.screenshot({ path: path.join(shots, "agent-plan.png") });
      await plan.getByRole("button", { name: "确认备份并写入配置" }).click();
      await statusShows(page, "✓ 已安全写入配置（已备份至");
      const written = JSON.parse(readFileSync(cursorFile, "utf8"));
      expect(written.mcpServers.brevonix.command === companion, `cursor's entry: ${JSON.stringify(written)}`);
      expect(written.mcpServers.github.command === "github-mcp", "the user's own server was not kept");
      const backups = readdirSync(path.dirname(cursorFile)).filter((n) => /^mcp\.json\.\d{8}_\d{6}\.bak$/.test(n));
      expect(backups.length === 1, `backups: ${readdirSync(path.dirname(cursorFile))}`);
      await cursor.getByRole("button", { name: "刷新配置" }).waitFor();

      // Claude Code: registered through its own command line.
      const claude = hub.locator('[data-client="claude_code"]');
      await claude.getByText("v2.0.1").waitFor();
      await claude.getByRole("button", { name: "一键 CLI 注册" }).click();
      await hub.getByTestId("register-result").getByText("已通过 Claude Code CLI 完成翠隼 MCP 注册").waitFor();
      await hub.getByTestId("register-result").getByText("Added stdio MCP server brevonix").waitFor();
      const args = readFileSync(claudeLog, "utf8").trim();
      expect(args === `mcp add --scope user brevonix -- ${companion}`, `claude got: ${args}`);

      // A custom path for Codex, saved and probed.
      const codex = hub.locator('[data-client="codex"]');
      await codex.getByRole("button", { name: "Codex CLI 详情" }).click();
      await codex.getByRole("textbox", { name: "Codex CLI 自定义路径" }).fill("~/tools/codex");
      await codex.getByRole("button", { name: "保存并探测" }).click();
      await statusShows(page, "已更新 codex 本地路径并完成重新探测");
      await codex.getByText("自定义路径不存在或不可执行，请检查二进制路径").waitFor();
      const settings = JSON.parse(readFileSync(path.join(configDir, "mcp-settings.json"), "utf8"));
      expect(settings.cli_overrides.codex.binary_path === "~/tools/codex", `settings: ${JSON.stringify(settings)}`);

      // The brevonix link and the skill file.
      await hub.getByRole("button", { name: "安装 brevonix 到 ~/.local/bin" }).click();
      await hub.getByTestId("install-message").waitFor();
      const link = path.join(userHome, ".local/bin/brevonix");
      expect(lstatSync(link).isSymbolicLink() && readlinkSync(link) === companion, "the brevonix link is not in place");
      await hub.getByText("已安装软链").waitFor();
      const skillFile = path.join(userHome, "SKILL.md");
      await hub.getByRole("button", { name: "导出 SKILL.md" }).click();
      // Answered once the chooser shows its first folder, as a user would.
      await page.locator(".file-chooser[data-current]").waitFor();
      await answerChooser(page, skillFile, { title: "导出翠隼 Agent Skill 指南 (SKILL.md)" });
      await statusShows(page, "✓ 已导出 SKILL.md 指南");
      expect(readFileSync(skillFile, "utf8").startsWith("---\nname: brevonix\n"), "the skill file was not written");

      // A tool switched off refuses the agent; switched on again it answers.
      await hub.getByRole("switch", { name: "vault_query" }).click();
      await statusShows(page, "vault_query 已停用");
      const off = await client.callTool({ name: "vault_query", arguments: {} });
      expect(off.isError === true && off.content[0].text.includes("MCP_TOOL_DISABLED"), `a disabled tool answered: ${JSON.stringify(off)}`);
      await hub.getByRole("switch", { name: "vault_query" }).click();
      await statusShows(page, "vault_query 已开启");
      expect(!(await client.callTool({ name: "vault_query", arguments: {} })).isError, "the tool did not come back");

      // The client leaves: its heartbeat file goes with it.
      await client.close();
      await waitFor("the heartbeat file to go", () => readdirSync(heartbeats).filter((n) => n.endsWith(".json")).length === 0);

      // The same content, embedded in the preferences' agent tab.
      await hub.getByRole("button", { name: "关闭" }).click();
      await hub.waitFor({ state: "detached" });
      await page.keyboard.press("Control+,");
      await page.getByRole("tab", { name: "AI 助理与 MCP" }).click();
      const prefs = page.getByRole("dialog", { name: "偏好设置" });
      await prefs.locator('[data-client="cursor"]').getByRole("button", { name: "刷新配置" }).waitFor();
      await prefs.getByTestId("tools-active").getByText("已开放 12/12 项工具").waitFor();
      await prefs.getByRole("switch", { name: "允许 AI 助手访问翠隼" }).click();
      await statusShows(page, "已暂停全部 AI Agent 工具调用");
      await prefs.getByTestId("tools-active").getByText("已开放 0/12 项工具").waitFor();
      if (shots) await page.screenshot({ path: path.join(shots, "agent-prefs.png"), fullPage: true });
    },
    { recordEvents: true },
  );
}

runWithDeadline("agent-hub", OVERALL_TIMEOUT_MS, run);
