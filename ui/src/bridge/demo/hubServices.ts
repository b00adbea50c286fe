import type { InstalledPluginRecord, McpHubStatus, PluginMainConfig, StageOverlaySpec } from "../records.ts";
import type { DemoContext } from "./context.ts";
import { clone, lastPathSegment, newId, nonBlank, textList, textOrNull } from "./helpers.ts";
import type { DemoMethodGroup } from "./methodTypes.ts";
import {
  demoPluginToken,
  pluginManifest,
  pluginRecord,
  previewBinding,
  USER_PLUGINS_DIR,
  type ManifestFields,
} from "./serviceState.ts";
import { buildOverview, findAsset } from "./vaultModel.ts";
import { DEMO_APP_SUPPORT_DIR, DEMO_EXTENSION_DIR, DEMO_RPC_PORT } from "./vaultIdentity.ts";

const MCP_BINARY = "/opt/brevonix/brevonix-mcp";

const MCP_TOOLS: ReadonlyArray<readonly [string, string, string, string, string, string]> = [
  ["vault_query", "检索全模态资产库", "Query Multimodal Vault", "按关键词、模态、标签、来源平台或项目检索本地 13 模态资产", "Search assets across all 13 modalities by query, tag, provider, or project", "read"],
  ["asset_detail", "读取资产完整详情", "Read Asset Detail", "读取单件资产的 Prompt、备注、正文摘录、文件绝对路径与规格", "Read prompts, notes, extracted text, dimensions, and local file path", "read"],
  ["asset_lineage", "读取跨模态演化血缘", "Read Cross-Modal Lineage", "返回资产所在版本族的父子节点与 DAG 跨模态派生关系", "Inspect parent-child versions and cross-modal DAG lineage graph", "read"],
  ["asset_context_pack", "生成多模态上下文包", "Build Multimodal Context Pack", "为视频自动抽关键帧并整合 30s 字幕、PPT 大纲与血缘生成 context.md", "Extract video keyframes, transcripts, slide outlines, and context.md", "read"],
  ["template_list", "浏览提示词与视觉风格", "List Prompt Templates", "读取资产库中沉淀的提示词模板与视觉风格", "Browse saved prompt templates and visual styles", "read"],
  ["asset_organize", "整理标题/标签/项目", "Organize Metadata", "非破坏性更新资产标题、标签、评分、备注、项目归属与工作流状态", "Non-destructively update title, tags, rating, notes, project, or status", "write"],
  ["asset_ingest_artifact", "写入新生成文本产物", "Ingest New Artifact", "把 AI 新写的 Markdown / HTML / SVG / 代码 / 字幕保存入库并可挂接血缘", "Save AI-created Markdown, HTML, SVG, code, or subtitles into the Vault", "write"],
  ["deliver_clean_copy", "导出商业脱敏交稿副本", "Deliver Clean Copy", "导出剥离 Prompt 元数据的干净副本供商业交付（绝不删除源文件）", "Export a metadata-stripped clean delivery copy without deleting originals", "deliver"],
  ["batch_deliver", "批量商业脱敏交稿与提案画廊", "Batch Commercial Delivery", "按项目或资产列表批量剥离全模态元数据并可选生成离线客户提案画廊 HTML", "Export sanitized client delivery or social publish kits with optional proposal HTML", "deliver"],
  ["preset_run", "运行主航道工作流预设", "Run Studio Workflow Preset", "查询或一键执行翠隼预设流水线（定稿全套交付 / 社媒发稿包 / AI 血缘包）", "List or execute configured Studio delivery & triage workflow presets", "deliver"],
  ["style_kit_list", "读取风格锚点与品牌规范", "List Style Kits", "读取品牌色板、正向美学词、反向禁词红线与基准参考图，供 Agent 对齐风格", "Read saved Style Kits (palettes, directives, negative guardrails, anchor assets)", "read"],
  ["local_image_process", "执行本地零积分图像精加工", "Run Local Image Processing", "在本机把图片补边到目标比例，结果作为新版本入库", "Pad an image to a target ratio locally, saved as a new version", "write"],
];

const BROWSERS = [
  ["chrome", "Google Chrome", "/Applications/Google Chrome.app", "chrome://extensions", "加载已解压的扩展程序"],
  ["edge", "Microsoft Edge", "/Applications/Microsoft Edge.app", "edge://extensions", "打开开发人员模式后加载"],
  ["arc", "Arc", "/Applications/Arc.app", "arc://extensions", "与 Chrome 相同的加载方式"],
].map(([id, name, appPath, extensionsUrl, hint]) => ({
  id: id!,
  name: name!,
  app_path: appPath!,
  installed: true,
  extensions_url: extensionsUrl!,
  short_hint: hint!,
}));

/** Letters, digits, ".", "_" and "-" stay; any other character becomes "-". */
function pluginIdPart(text: string): string {
  return text.replace(/[^A-Za-z0-9._-]/g, "-");
}

function windowMain(width: number, height: number): PluginMainConfig {
  return {
    url: "index.html",
    serviceMode: false,
    width,
    height,
    minWidth: null,
    minHeight: null,
    alwaysOnTop: null,
    resizable: null,
    shortcut: null,
    multiple: null,
  };
}

function mcpConfigPreview(clientId: string, configured: boolean): { before: string; after: string; key: string } {
  const command = `"${MCP_BINARY}"`;
  if (clientId === "codex") {
    const entry = `[mcp_servers.brevonix]\ncommand = ${command}\nargs = []\n`;
    const before = '[mcp_servers.github]\ncommand = "github-mcp"\n';
    return { before: configured ? `${before}\n${entry}` : before, after: `${before}\n${entry}`, key: "mcp_servers.brevonix" };
  }
  const server = { command: MCP_BINARY, args: [] as string[] };
  const others = { github: { command: "github-mcp", args: [] as string[] } };
  if (clientId === "opencode") {
    const shape = (withUs: boolean) => ({ mcp: withUs ? { ...others, brevonix: { type: "local", command: [MCP_BINARY] } } : others });
    return {
      before: JSON.stringify(shape(configured), null, 2),
      after: JSON.stringify(shape(true), null, 2),
      key: "mcp.brevonix",
    };
  }
  const shape = (withUs: boolean) => ({ mcpServers: withUs ? { ...others, brevonix: server } : others });
  return { before: JSON.stringify(shape(configured), null, 2), after: JSON.stringify(shape(true), null, 2), key: "brevonix" };
}

/** Plug-ins, the browser-extension hub and the agent hub. */
export function hubServiceMethods(ctx: DemoContext) {
  const services = () => ctx.services;
  const pluginList = () => clone(services().plugins);
  const log = (pluginId: string, message: string, level = "info") => {
    services().pluginLog.push({ timestamp_ms: Date.now(), plugin_id: pluginId, level, message });
  };
  const putPlugin = (record: InstalledPluginRecord) => {
    const others = services().plugins.filter((entry) => entry.manifest.id !== record.manifest.id);
    services().plugins = [...others, record];
  };
  const findPlugin = (pluginId: string) => services().plugins.find((entry) => entry.manifest.id === pluginId);
  const findClient = (clientId: string) => services().agentClients.find((client) => client.id === clientId);

  const extensionStatus = () => {
    const now = Date.now();
    const overview = buildOverview(ctx);
    return {
      rpc_port: DEMO_RPC_PORT,
      vault_configured: true,
      extension_dist_path: DEMO_EXTENSION_DIR,
      bundle_ready: true,
      paired_count: overview.paired_extensions.length,
      online_count: 1,
      last_seen_ms: now - 4000,
      primary_browser_name: "Google Chrome",
      primary_extension_version: "5.2.2",
      capture_mode: "discover",
      sessions: [
        {
          extension_id: "demo-chrome-extension",
          browser_name: "Google Chrome",
          extension_version: "5.2.2",
          last_seen_ms: now - 4000,
          online: true,
          capture_mode: "discover",
          active_tabs: [{ title: "青柠气泡水主视觉 - ChatGPT", url: "https://chatgpt.com/c/demo-lime-kv", provider: "chatgpt" }],
          granted_providers: ["chatgpt", "claude", "gemini"],
        },
      ],
      paired_extensions: overview.paired_extensions,
      pending_pair_requests: [],
      browsers: BROWSERS.map((browser) => ({ ...browser })),
      discovered_un_ingested_count: services().discovered.filter((entry) => !entry.ingested_asset_id).length,
    };
  };

  const mcpStatus = (): McpHubStatus => ({
    enabled: services().mcpEnabled,
    binary_path: MCP_BINARY,
    binary_exists: true,
    control_ready: true,
    rpc_port: DEMO_RPC_PORT,
    clients: [],
    online_count: 0,
    last_seen_ms: null,
    tools: MCP_TOOLS.map(([name, titleZh, titleEn, descriptionZh, descriptionEn, category]) => ({
      name,
      title_zh: titleZh,
      title_en: titleEn,
      description_zh: descriptionZh,
      description_en: descriptionEn,
      category,
      enabled: !services().disabledMcpTools.has(name),
    })),
    recent_calls: [],
    claude_code_command: `claude mcp add --scope user brevonix -- "${MCP_BINARY}"`,
    skill_md_path: `${DEMO_APP_SUPPORT_DIR}/agent-skill/SKILL.md`,
    cli_symlink_path: "/Users/demo/.local/bin/brevonix",
    cli_installed: services().cliInstalled,
    cli_in_path: true,
    pending_review_count: 0,
    local_cli_providers: clone(services().agentClients),
  });

  return {
    listPlugins: async () => pluginList(),
    setPluginEnabled: async (pluginId, enabled) => {
      const plugin = findPlugin(pluginId);
      if (plugin) {
        plugin.enabled = enabled;
        plugin.session_token = enabled ? demoPluginToken(pluginId) : "";
        log(pluginId, enabled ? "插件已启用" : "插件已停用");
      }
      return pluginList();
    },
    installPluginZip: async (zipPath) => {
      const stem = lastPathSegment(zipPath).replace(/\.vexplugin$/i, "");
      const id = `installed.${stem ? pluginIdPart(stem) : "custom.plugin"}`;
      const manifest = pluginManifest({
        id,
        name: stem || "custom.plugin",
        version: "1.0.0",
        permissions: ["assets:read", "ui:notify"],
        main: windowMain(680, 480),
      });
      putPlugin(pluginRecord(manifest, "installed", `${USER_PLUGINS_DIR}/${id}`));
      log(id, "已安装 .vexplugin 包 (1.0.0)");
      return pluginList();
    },
    linkDevPlugin: async (folderPath) => {
      const folder = lastPathSegment(folderPath);
      const id = `dev.${folder ? pluginIdPart(folder) : "dev-plugin"}`;
      const manifest = pluginManifest({
        id,
        name: folder || "dev-plugin",
        version: "0.1.0",
        permissions: ["assets:read", "assets:write", "ui:notify"],
        main: windowMain(700, 500),
      });
      putPlugin(pluginRecord(manifest, "dev", folderPath));
      log(id, `已加载本地开发插件目录：${folderPath}（已开启文件变更热重载监听）`);
      return pluginList();
    },
    uninstallPlugin: async (pluginId) => {
      const plugin = findPlugin(pluginId);
      // Official plug-ins stay listed; uninstalling writes no log line.
      if (plugin && plugin.source !== "official") {
        services().plugins = services().plugins.filter((entry) => entry !== plugin);
      }
      return pluginList();
    },
    scaffoldPluginTemplate: async ({ kind, destDir, pluginId, pluginName }) => {
      if (!/^[A-Za-z0-9][A-Za-z0-9._-]{1,63}$/.test(pluginId)) throw new Error(`Invalid plugin id: ${pluginId}`);
      const fields: Partial<ManifestFields> = {};
      if (kind === "inspector") {
        fields.permissions = ["assets:read", "ui:notify"];
        fields.preview = {
          "png,jpg,webp": previewBinding({ inspector: { path: "index.html", title: pluginName, height: 140, multiSelect: false } }),
        };
      } else if (kind === "preview") {
        fields.permissions = ["assets:read"];
        fields.preview = { "txt,log": previewBinding({ viewer: { path: "viewer.html", title: pluginName } }) };
      } else if (kind === "service") {
        fields.permissions = ["assets:read", "ui:notify", "ui:command"];
        fields.main = { ...windowMain(720, 540), width: null, height: null, serviceMode: true };
        fields.commands = [{ id: "ping", title: `运行 ${pluginName}`, shortcut: null, description: null }];
      } else {
        fields.permissions = ["assets:read", "assets:write", "ui:notify"];
        fields.main = { ...windowMain(680, 500), resizable: true };
      }
      const manifest = pluginManifest({ id: pluginId, name: pluginName, version: "1.0.0", compat: ["eagle"], ...fields });
      putPlugin(pluginRecord(manifest, "dev", destDir));
      log(pluginId, `已从 ${kind} 模板脚手架生成并挂载开发插件（自动热重载已开启）`);
      return pluginList();
    },
    packPluginZip: async () => 4,
    openPluginWindow: async () => false,
    listCliTools: async () => clone(services().cliTools),
    setCustomCliPath: async (toolName, binaryPath) => {
      const tool = services().cliTools.find((entry) => entry.name === toolName);
      const path = nonBlank(binaryPath);
      if (tool && path) Object.assign(tool, { resolved_path: path, available: true });
      return clone(services().cliTools);
    },
    getPluginLogs: async () => clone(services().pluginLog),
    syncPluginSelection: async () => null,
    importEaglePlugin: async (sourcePath) => {
      const folder = lastPathSegment(sourcePath) || "eagle-plugin";
      const id = `eagle.${pluginIdPart(folder)}`;
      const manifest = pluginManifest({
        id,
        name: folder,
        version: "1.0.0",
        compat: ["eagle"],
        permissions: ["assets:read", "ui:notify"],
        main: windowMain(720, 540),
      });
      putPlugin(pluginRecord(manifest, "installed", `${USER_PLUGINS_DIR}/${id}`));
      log(id, `已从 Eagle 插件转换导入 ${folder}（兼容等级：full_web）`);
      return {
        plugin_id: id,
        name: folder,
        version: "1.0.0",
        compatibility_tier: "full_web",
        warnings: [],
        node_apis_detected: [],
        installed_dir: `${USER_PLUGINS_DIR}/${id}`,
        manifest,
      };
    },
    mountAgentSkillPlugin: async (request) => {
      const name = nonBlank(request.name) ?? "";
      if (!name) throw new Error("请填写 Skill / MCP 动作名称");
      const slug = pluginIdPart(name.toLowerCase()).replace(/-+/g, "-").replace(/^[-._]+|[-._]+$/g, "") || "agent-skill";
      const id = `skill.${slug}`;
      const cli = nonBlank(request.cli_binary);
      const description = nonBlank(request.description) ?? `已挂载的 Agent Skill / MCP 扩展动作：${name}`;
      const manifest = pluginManifest({
        id,
        name,
        version: "1.0.0",
        description,
        author: "Agent Skill / MCP Bridge",
        keywords: ["agent-skill", "mcp"],
        permissions: ["assets:read", "vault:info", "ui:contextMenu", "ui:notify", "clipboard", "shell:reveal", ...(cli ? ["cli:exec"] : [])],
        main: { ...windowMain(680, 520), minWidth: 460, minHeight: 360, alwaysOnTop: false, resizable: true, multiple: false },
        cliActions: cli
          ? [{ id: "run_skill_cli", label: `执行 ${cli}`, description: `通过受控白名单调用 ${cli} 处理当前选中资产`, binary: cli, scriptPath: null, timeoutMs: 120000 }]
          : [],
      });
      putPlugin(pluginRecord(manifest, "installed", `${USER_PLUGINS_DIR}/${id}`));
      log(id, `已挂载外部 Agent Skill / MCP 快捷插件：${name}`);
      return pluginList();
    },

    getExtensionHubStatus: async () => extensionStatus(),
    repairExtensionBundle: async () => extensionStatus(),
    testExtensionConnection: async () => ({
      overall_ok: true,
      checked_at: Date.now(),
      steps: [
        ["rpc_bundle", "本地服务与扩展文件", "端口 47831 正常，扩展文件完整"],
        ["pairing_vault", "资产库与配对", "资产库已打开，已配对 1 个浏览器"],
        ["extension_heartbeat", "扩展心跳", "4 秒前收到 Google Chrome 的心跳"],
      ].map(([id, title, detail]) => ({ id: id!, title: title!, status: "ok", detail: detail!, can_repair: false })),
    }),
    extensionInstallHelp: async (browserId) => {
      const browser = BROWSERS.find((entry) => entry.id === (browserId ?? "chrome")) ?? BROWSERS[0]!;
      return {
        opened_finder: true,
        opened_browser: true,
        browser_id: browserId ?? "chrome",
        browser_name: browser.name,
        extensions_url: browser.extensions_url,
        extension_dir: DEMO_EXTENSION_DIR,
        fallback_reason: null,
      };
    },
    listDiscoveredResources: async () => clone(services().discovered),
    dismissDiscoveredResource: async (discoveredId) => {
      services().discovered = services().discovered.filter((entry) => entry.id !== discoveredId);
      return clone(services().discovered);
    },
    clearDiscoveredResources: async (includeIngested = false) => {
      services().discovered = includeIngested ? [] : services().discovered.filter((entry) => entry.ingested_asset_id);
      return clone(services().discovered);
    },
    ingestDiscoveredResource: async ({ discoveredId }) => {
      const entry = services().discovered.find((resource) => resource.id === discoveredId);
      if (!entry) throw new Error("该发现资源已过期或被移除");
      const assetId = ctx.vault.assets[0]?.item.id ?? null;
      entry.ingested_asset_id = assetId;
      entry.fetch_status = "idle";
      return { status: "ingested", asset_id: assetId, discovered: clone(entry) };
    },
    respondPairRequest: async () => buildOverview(ctx),
    revokeExtension: async () => buildOverview(ctx),
    openExtensionFolder: async () => DEMO_EXTENSION_DIR,
    openChromeExtensionsPage: async () => null,
    launchRemixIntent: async () => "intent_demo",

    getMcpHubStatus: async () => mcpStatus(),
    setMcpEnabled: async (enabled) => {
      services().mcpEnabled = enabled;
      return mcpStatus();
    },
    setMcpToolEnabled: async (toolName, enabled) => {
      if (enabled) services().disabledMcpTools.delete(toolName);
      else services().disabledMcpTools.add(toolName);
      return mcpStatus();
    },
    planMcpConfig: async (clientId) => {
      const client = findClient(clientId);
      const configured = client?.mcp_configured === true;
      const preview = mcpConfigPreview(clientId, configured);
      return {
        client_id: clientId,
        client_name: client?.name ?? clientId,
        config_path: client?.config_path ?? "",
        file_exists: true,
        already_configured: configured,
        preserved_servers: ["github"],
        server_key: preview.key,
        server_command: MCP_BINARY,
        before_preview: preview.before,
        after_preview: preview.after,
      };
    },
    writeMcpConfig: async (clientId) => {
      const client = findClient(clientId);
      if (client) Object.assign(client, { mcp_configured: true, config_exists: true, status: "ready", status_message: "已接入" });
      const configPath = client?.config_path ?? "";
      return { client_id: clientId, config_path: configPath, backup_path: `${configPath}.20260312_091502.bak`, preserved_servers: ["github"] };
    },
    updateLocalCliOverride: async ({ providerId, binaryPath, enabled }) => {
      const client = findClient(providerId);
      if (client) {
        if (binaryPath !== undefined && binaryPath !== null) {
          const path = nonBlank(binaryPath);
          Object.assign(client, { custom_binary_path: path, resolved_binary_path: path });
          if (path) Object.assign(client, { installed: true, status: client.mcp_configured ? "ready" : "detected" });
        }
        if (typeof enabled === "boolean") client.enabled = enabled;
      }
      return mcpStatus();
    },
    runLocalCliRegister: async (providerId) => {
      const client = findClient(providerId);
      if (client) Object.assign(client, { mcp_configured: true, status: "ready", status_message: "已接入" });
      return {
        provider_id: providerId,
        ok: true,
        method: "cli",
        message: `已通过 ${client?.name ?? providerId} CLI 完成翠隼 MCP 注册`,
        output: "Added MCP server brevonix",
      };
    },
    exportSkillMd: async (destPath) => destPath,
    installBrevonixCli: async () => {
      services().cliInstalled = true;
      return { cli_path: "/Users/demo/.local/bin/brevonix", in_path: true, ok: true };
    },
    enqueueAgentReview: async ({ assetId, annotationIds, note }) => {
      const asset = findAsset(ctx.vault, assetId);
      const wanted = textList(annotationIds);
      const chosen = (asset?.annotations ?? []).filter((annotation) =>
        wanted.length > 0 ? wanted.includes(annotation.id) : annotation.status !== "resolved",
      );
      for (const annotation of chosen) annotation.status = "sent";
      const title = asset?.item.title ?? assetId;
      const noteText = textOrNull(note);
      return {
        id: newId("rev"),
        asset_id: assetId,
        asset_title: title,
        media_type: asset?.item.media_type ?? "image",
        file_abs_path: asset?.file_abs_path ?? "",
        status: "pending",
        created_at: Date.now(),
        annotations: clone(chosen),
        // As the core writes the item: a missing overlay or note leaves its key out.
        ...(asset?.stage_overlay ? { locked_overlay: clone(asset.stage_overlay) } : {}),
        frame_paths: [],
        ...(noteText !== null ? { note: noteText } : {}),
        prompt_block: [`请根据以下 ${chosen.length} 条批注修改「${title}」：`, ...chosen.map((a, i) => `${i + 1}. ${String(a.text ?? "")}`)].join("\n"),
      };
    },
    listReviewInbox: async () => [],
    updateStageOverlay: async ({ assetId, overlay }) => {
      // Stored as the core stores it: absent members left out, the lock false unless given.
      const stored: StageOverlaySpec = { locked_by_user: overlay.locked_by_user ?? false, updated_at: Date.now() };
      if (overlay.summary != null) stored.summary = overlay.summary;
      if (overlay.cover_recipe != null) stored.cover_recipe = clone(overlay.cover_recipe);
      if (overlay.doc_theme_recipe != null) stored.doc_theme_recipe = clone(overlay.doc_theme_recipe);
      if (overlay.svg_palette_map != null) stored.svg_palette_map = clone(overlay.svg_palette_map);
      const asset = findAsset(ctx.vault, assetId);
      if (asset) asset.stage_overlay = stored;
      return clone(stored);
    },
  } satisfies DemoMethodGroup;
}
