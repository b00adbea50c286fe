import { afterEach, describe, expect, it, vi } from "vitest";
import { installedPlugin, pluginManifestOf } from "../recordFixtures.ts";
import { createDemoBridge } from "./index.ts";
import { DEMO_APP_VERSION } from "./vaultIdentity.ts";

function recordingBridge() {
  const events: Array<[string, unknown]> = [];
  const bridge = createDemoBridge({ emit: (name, payload) => events.push([name, payload]) });
  return { ...bridge, events };
}

afterEach(() => {
  vi.useRealTimers();
  delete (window as { __BREVONIX_MOCK_UPDATE__?: unknown }).__BREVONIX_MOCK_UPDATE__;
});

describe("workflow presets", () => {
  it("emits running and done for every step of a trial run", async () => {
    vi.useFakeTimers();
    const { api, events } = recordingBridge();
    const run = api.runWorkflowPreset({ preset_id: "preset_client_clean", is_trial: true });
    await vi.runAllTimersAsync();
    const report = await run;

    const steps = events.map(([name, payload]) => {
      expect(name).toBe("vault://preset-trial-step");
      const step = payload as Record<string, unknown>;
      return [step.step_index, step.status, step.detail];
    });
    expect(steps).toEqual([
      [0, "running", null],
      [0, "done", "智能补全分类与风格标签 · 已完成 (3 项)"],
      [1, "running", null],
      [1, "done", "全模态深度脱敏与匿名重命名导出 · 已完成 (3 项)"],
      [2, "running", null],
      [2, "done", "生成带审批回执的单文件离线提案画廊 · 已完成 (3 项)"],
    ]);
    expect(events[1]![1]).toMatchObject({ run_id: report.run_id, total_steps: 3, step_id: "step_org", elapsed_ms: 90 });
    expect(report).toMatchObject({
      preset_name: "甲方白标定稿全套交付",
      ok: true,
      is_trial: true,
      processed_count: 3,
      output_dir: null,
      proposal_gallery_path: null,
    });
    expect((report.steps as Array<{ kind: string }>).map((step) => step.kind)).toEqual([
      "auto_organize",
      "deep_sanitize_deliver",
      "proposal_gallery",
    ]);
  });

  it("reports the output of a full run over the given assets", async () => {
    vi.useFakeTimers();
    const { api } = recordingBridge();
    const run = api.runWorkflowPreset({ preset_id: "血缘归档与 AI 续创上下文包", asset_ids: ["ast_demo_kv_v3"], dest_dir: "/tmp/run" });
    await vi.runAllTimersAsync();
    expect(await run).toMatchObject({
      preset_id: "preset_ai_lineage_pack",
      processed_count: 1,
      output_dir: "/tmp/run",
      context_md_path: "/tmp/run/context.md",
      proposal_gallery_path: null,
    });
  });
});

describe("account", () => {
  it("refuses a 7-character sign-up password and emits nothing", async () => {
    const { api, events } = recordingBridge();
    await expect(api.accountSignUpEmail("林悦", "lin@example.com", "1234567")).rejects.toThrow("密码长度至少需要 8 位字符");
    await expect(api.accountSignUpEmail("林悦", "lin.example.com", "12345678")).rejects.toThrow("请输入有效的邮箱地址");
    await expect(api.accountSignInEmail("  ", "secret")).rejects.toThrow("请输入邮箱和密码");
    expect(events).toEqual([]);
    expect(await api.getAccountSummary()).toMatchObject({ summary: { connected: false, user: null, credits: 0 } });
  });

  it("signs up, emits the summary, connects the gateway and signs out again", async () => {
    const { api, events } = recordingBridge();
    const account = await api.accountSignUpEmail("  ", "lin@example.com", "12345678");
    expect(account.summary).toMatchObject({ connected: true, credits: 1280, user: { name: "lin", email: "lin@example.com" } });
    expect(account.gateway).toMatchObject({ kavrino_connected: true, kavrino_account_label: "lin@example.com" });
    expect(events).toEqual([["account://updated", account.summary]]);
    expect(await api.fetchKavrinoSnapshot()).toMatchObject({ connected: true, balance: 1280 });

    const out = await api.accountSignOut();
    expect(out.gateway).toMatchObject({ kavrino_connected: false, kavrino_token_masked: "", kavrino_account_label: null });
    expect(events[1]).toEqual(["account://updated", expect.objectContaining({ connected: false })]);
  });

  it("answers a browser sign-in at once and signs in 350 ms later", async () => {
    vi.useFakeTimers();
    const { api, events } = recordingBridge();
    const start = await api.accountStartBrowserLogin();
    expect(start).toMatchObject({ callback_port: 49210 });
    const page = new URL(start.auth_url);
    expect(page.pathname).toBe("/auth-callback");
    expect(page.searchParams.get("brand")).toBe("brevonix");
    const redirect = page.searchParams.get("redirect")!;
    expect(new URL(redirect)).toMatchObject({ host: "127.0.0.1:49210", pathname: "/auth/callback" });
    expect(new URL(redirect).searchParams.get("state")).toBe(start.state_nonce);
    await vi.advanceTimersByTimeAsync(349);
    expect(events).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(events).toEqual([["account://updated", expect.objectContaining({ connected: true })]]);
  });
});

describe("updater", () => {
  it("emits downloading and then, 120 ms later, installing", async () => {
    vi.useFakeTimers();
    const { api, events } = recordingBridge();
    const install = api.installAppUpdate();
    expect(events).toEqual([
      ["app://update-progress", { downloaded_bytes: 5_000_000, total_bytes: 16_000_000, percent: 32, phase: "downloading" }],
    ]);
    await vi.advanceTimersByTimeAsync(119);
    expect(events).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(events[1]).toEqual([
      "app://update-progress",
      { downloaded_bytes: 16_000_000, total_bytes: 16_000_000, percent: 100, phase: "installing" },
    ]);
    expect(await install).toBe(DEMO_APP_VERSION);
  });

  it("offers the update announced by the page, from the chosen endpoint", async () => {
    const { api } = recordingBridge();
    expect(await api.checkAppUpdate()).toMatchObject({ available: false, latest_version: null });
    await api.setUpdaterEndpoint("  https://updates.example/feed.json ");
    (window as { __BREVONIX_MOCK_UPDATE__?: unknown }).__BREVONIX_MOCK_UPDATE__ = { version: "5.3.0" };
    expect(await api.checkAppUpdate()).toMatchObject({
      available: true,
      current_version: DEMO_APP_VERSION,
      latest_version: "5.3.0",
      endpoint: "https://updates.example/feed.json",
      error: null,
    });
    expect(await api.setUpdaterEndpoint("")).toMatchObject({ endpoint_override: null });
  });
});

describe("simulated services", () => {
  it("reports zero cache use after clearing", async () => {
    const { api } = recordingBridge();
    expect(await api.getPerfCacheStats()).toMatchObject({ entry_count: 25, hit_count: 128, memory_budget_bytes: 512 * 1024 * 1024 });
    await api.clearThumbCache();
    expect(await api.getPerfCacheStats()).toMatchObject({ used_bytes: 0, entry_count: 0, hit_count: 0, miss_count: 0 });
  });

  it("previews a cut-out only for the exact mode word", async () => {
    const { api } = recordingBridge();
    const preview = await api.workbenchCutoutSubject({ asset_id: "ast_demo_kv_v3", mode: "preview" });
    expect(preview).toMatchObject({ mode: "preview", derived_asset: null });
    expect(preview.preview_data_url).toEqual(expect.any(String));
    const stored = await api.workbenchCutoutSubject({ asset_id: "ast_demo_kv_v3", mode: "Preview" });
    expect(stored).toMatchObject({ mode: "new_version", preview_data_url: null });
    expect(stored.derived_asset).not.toBeNull();
  });

  it("keeps the 12 newest workbench sessions", async () => {
    const { api } = recordingBridge();
    for (let n = 1; n <= 13; n++) await api.saveWorkbenchSession({ id: `wbs_${n}`, title: `第 ${n} 次`, primary_asset_id: "ast_1", updated_at: n });
    const sessions = await api.listWorkbenchSessions(20);
    expect(sessions.map((session) => session.id)).toEqual(Array.from({ length: 12 }, (_, i) => `wbs_${13 - i}`));
    expect(await api.listWorkbenchSessions()).toHaveLength(8);
  });

  it("keeps an official plug-in on uninstall without a log line, and removes an installed one", async () => {
    const { api } = recordingBridge();
    const before = await api.listPlugins();
    const logged = (await api.getPluginLogs()).length;
    expect(await api.uninstallPlugin("official.font-viewer")).toEqual(before);
    expect(await api.getPluginLogs()).toHaveLength(logged);

    const installed = await api.installPluginZip("/Users/demo/Downloads/My Tool!.vexplugin");
    const record = installed.find((plugin) => plugin.source === "installed")!;
    expect(record).toMatchObject({ kinds: ["window"], enabled: true, manifest: { id: "installed.My-Tool-", version: "1.0.0" } });
    expect(await api.uninstallPlugin("installed.My-Tool-")).toEqual(before);
  });

  it("lists every plug-in with the keys the core writes, down to each preview binding", async () => {
    const { api } = recordingBridge();
    await api.installPluginZip("/Users/demo/Downloads/tool.vexplugin");
    await api.linkDevPlugin("/Users/demo/dev/linked");
    for (const kind of ["inspector", "preview", "service", "window"]) {
      await api.scaffoldPluginTemplate({ kind, destDir: `/d/${kind}`, pluginId: `dev.${kind}`, pluginName: kind });
    }
    const report = await api.importEaglePlugin("/Users/demo/eagle/picker");
    const plugins = await api.mountAgentSkillPlugin({ name: "Fixer", cli_binary: "magick" });

    const sorted = (record: object) => Object.keys(record).sort();
    const recordKeys = sorted(installedPlugin(pluginManifestOf({ id: "k" })));
    const manifestKeys = sorted(pluginManifestOf({ id: "k" }));
    const bindingKeys = ["inspector", "thumbnail", "viewer"];
    expect(plugins.length).toBeGreaterThanOrEqual(13);
    for (const plugin of plugins) {
      expect(sorted(plugin)).toEqual(recordKeys);
      expect(sorted(plugin.manifest)).toEqual(manifestKeys);
      for (const binding of Object.values(plugin.manifest.preview)) expect(sorted(binding)).toEqual(bindingKeys);
    }
    expect(sorted(report.manifest)).toEqual(manifestKeys);
    expect(plugins.find((plugin) => plugin.manifest.id === report.plugin_id)?.manifest).toEqual(report.manifest);
  });

  it("mounts skills and scaffolds templates in the folder given, as the core does", async () => {
    const { api } = recordingBridge();
    await expect(api.mountAgentSkillPlugin({ name: "  " })).rejects.toThrow("请填写 Skill / MCP 动作名称");
    const mounted = await api.mountAgentSkillPlugin({ name: "Photo Fixer", cli_binary: "magick" });
    const skill = mounted.find((p) => p.manifest.id === "skill.photo-fixer")!;
    expect(skill.manifest).toMatchObject({ cliActions: [{ binary: "magick", timeoutMs: 120000 }] });

    await expect(api.scaffoldPluginTemplate({ kind: "window", destDir: "/d", pluginId: "-x", pluginName: "X" })).rejects.toThrow(
      "Invalid plugin id: -x",
    );
    const made = await api.scaffoldPluginTemplate({ kind: "inspector", destDir: "/tmp/dev/insp", pluginId: "dev.insp", pluginName: "Insp" });
    expect(made.find((p) => p.manifest.id === "dev.insp")).toMatchObject({ source: "dev", dir_path: "/tmp/dev/insp", kinds: ["inspector"] });
    expect((await api.getPluginLogs()).at(-1)).toMatchObject({ message: "已从 inspector 模板脚手架生成并挂载开发插件（自动热重载已开启）" });
  });

  it("runs a declared command-line action and refuses an undeclared one", async () => {
    const { api } = recordingBridge();
    const output = await api.executeApprovedCliAction({
      pluginId: "official.batch-resize",
      actionId: "resize-2048",
      assetId: "ast_demo_kv_v3",
      trustPermanently: true,
    });
    expect(output).toMatchObject({ exit_code: 0, stderr: "", resolved_binary: "/usr/bin/sips" });
    const [created] = await api.listAssets({ search: "CLI处理" });
    expect(created).toMatchObject({ provider: "cli:official.batch-resize", root_asset_id: "ast_demo_kv_v1" });
    const plugin = (await api.listPlugins()).find((entry) => (entry.manifest as { id: string }).id === "official.batch-resize");
    expect(plugin!.trusted_cli_actions).toEqual(["resize-2048"]);
    await expect(api.executeApprovedCliAction({ pluginId: "official.batch-resize", actionId: "rm-rf" })).rejects.toThrow(
      "未声明的 CLI 动作：rm-rf",
    );
    await api.setPluginEnabled("official.batch-resize", false);
    await expect(
      api.executeApprovedCliAction({ pluginId: "official.batch-resize", actionId: "resize-2048" }),
    ).rejects.toThrow("插件未启用");
  });

  it("opens only web addresses, in a new tab without opener", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const { api } = recordingBridge();
    await api.openExternalUrl("javascript:alert(1)");
    await api.locateInConversation("file:///etc/passwd");
    await api.openExternalUrl(" HTTPS://chatgpt.com/c/1 ");
    expect(open.mock.calls).toEqual([["HTTPS://chatgpt.com/c/1", "_blank", "noopener,noreferrer"]]);
  });

  it("marks a discovered resource ingested and reports a missing one", async () => {
    const { api } = recordingBridge();
    const outcome = await api.ingestDiscoveredResource({ discoveredId: "dsc_demo_lime_cans" });
    expect(outcome).toMatchObject({ status: "ingested", asset_id: "ast_demo_kv_v1" });
    expect(outcome.discovered).toMatchObject({ id: "dsc_demo_lime_cans", ingested_asset_id: "ast_demo_kv_v1" });
    expect((await api.getExtensionHubStatus()).discovered_un_ingested_count).toBe(0);
    await expect(api.ingestDiscoveredResource({ discoveredId: "dsc_gone" })).rejects.toThrow("该发现资源已过期或被移除");
    expect(await api.clearDiscoveredResources()).toHaveLength(1);
    expect(await api.clearDiscoveredResources(true)).toEqual([]);
  });

  it("switches agent tools and writes a client's configuration", async () => {
    const { api } = recordingBridge();
    const status = await api.setMcpToolEnabled("asset_organize", false);
    const tools = status.tools;
    expect(tools).toHaveLength(12);
    expect(tools.filter((tool) => !tool.enabled).map((tool) => tool.name)).toEqual(["asset_organize"]);
    expect(await api.planMcpConfig("codex")).toMatchObject({ server_key: "mcp_servers.brevonix", already_configured: false });
    expect(await api.writeMcpConfig("codex")).toMatchObject({ backup_path: "/Users/demo/.codex/config.toml.20260312_091502.bak" });
    expect(await api.planMcpConfig("codex")).toMatchObject({ already_configured: true });
  });
});
