import type { InstalledPluginRecord, LocalCliProviderInfo, PluginManifestV1, PluginPreviewBinding } from "../records.ts";
import type { ServiceState } from "./context.ts";
import { DEMO_APP_SUPPORT_DIR } from "./vaultIdentity.ts";

const DAY = 86_400_000;
const MIB = 1024 * 1024;

export const KAVRINO_BASE_URL = "https://cloud.kavrino.example";
export const RELEASE_FEED_URL = "https://download.brevonix.example/updater/latest.json";
export const OFFICIAL_PLUGINS_DIR = "/Applications/Brevonix.app/Contents/Resources/official-plugins";
export const USER_PLUGINS_DIR = `${DEMO_APP_SUPPORT_DIR}/plugins`;

/** What a demonstration plug-in declares; every key left out takes the core's default. */
export type ManifestFields = Partial<PluginManifestV1> & Pick<PluginManifestV1, "id" | "name" | "version">;

/** A plug-in manifest with every key, absent ones written as their defaults. */
export function pluginManifest(fields: ManifestFields): PluginManifestV1 {
  return {
    schemaVersion: 1,
    description: null,
    author: null,
    logo: null,
    keywords: [],
    minAppVersion: null,
    compat: [],
    permissions: [],
    main: null,
    preview: {},
    commands: [],
    contextMenu: [],
    cliActions: [],
    ...fields,
  };
}

/** A preview binding as the core writes it: the surfaces it does not declare are null. */
export function previewBinding(given: Partial<PluginPreviewBinding>): PluginPreviewBinding {
  return { inspector: null, viewer: null, thumbnail: null, ...given };
}

/** The kinds of a plug-in, from what its manifest declares. */
export function manifestKinds(manifest: PluginManifestV1): string[] {
  const kinds: string[] = [];
  if (manifest.main?.url) kinds.push(manifest.main.serviceMode ? "service" : "window");
  const bindings = Object.values(manifest.preview);
  if (bindings.some((binding) => binding.inspector)) kinds.push("inspector");
  if (bindings.some((binding) => binding.viewer || binding.thumbnail)) kinds.push("preview");
  if (kinds.length === 0 && (manifest.commands.length > 0 || manifest.cliActions.length > 0)) kinds.push("service");
  return kinds;
}

/** The made-up access token of an enabled plug-in; nothing ever checks it. */
export function demoPluginToken(pluginId: string): string {
  return `demo-token-${pluginId}`;
}

export function pluginRecord(
  manifest: PluginManifestV1,
  source: string,
  dirPath: string,
  enabled = true,
): InstalledPluginRecord {
  return {
    manifest,
    kinds: manifestKinds(manifest),
    source,
    enabled,
    dir_path: dirPath,
    session_token: enabled ? demoPluginToken(manifest.id) : "",
    trusted_cli_actions: [],
  };
}

function officialPlugins(): InstalledPluginRecord[] {
  const manifests = [
    pluginManifest({
      id: "official.palette-extractor",
      name: "色板提取",
      version: "1.2.0",
      description: "从图片中提取主色与配色方案",
      author: "Brevonix",
      permissions: ["assets:read", "ui:notify"],
      preview: {
        "png,jpg,jpeg,webp": previewBinding({
          inspector: { path: "inspector.html", title: "色板", height: 160, multiSelect: false },
        }),
      },
    }),
    pluginManifest({
      id: "official.batch-resize",
      name: "批量尺寸导出",
      version: "1.0.3",
      description: "用系统 sips 批量导出多尺寸图片",
      author: "Brevonix",
      permissions: ["assets:read", "cli:exec"],
      cliActions: [
        {
          id: "resize-2048",
          label: "导出 2048px",
          description: "长边缩放到 2048 像素",
          binary: "sips",
          scriptPath: null,
          timeoutMs: 60_000,
        },
      ],
    }),
    pluginManifest({
      id: "official.font-viewer",
      name: "字体预览",
      version: "0.9.1",
      description: "预览 TTF / OTF 字体的字形",
      author: "Brevonix",
      permissions: ["assets:read"],
      preview: { "ttf,otf,woff2": previewBinding({ viewer: { path: "viewer.html", title: "字体" } }) },
    }),
    pluginManifest({
      id: "official.prompt-board",
      name: "提示词看板",
      version: "1.1.0",
      description: "在独立窗口中整理提示词与参考图",
      author: "Brevonix",
      permissions: ["assets:read", "assets:write", "ui:notify"],
      main: { url: "index.html", serviceMode: false, width: 900, height: 640, minWidth: null, minHeight: null, alwaysOnTop: null, resizable: null, shortcut: null, multiple: null },
    }),
    pluginManifest({
      id: "official.webp-compressor",
      name: "WebP 压缩",
      version: "1.0.0",
      description: "用 cwebp 生成体积更小的交付副本",
      author: "Brevonix",
      keywords: ["webp", "compress"],
      permissions: ["assets:read", "cli:exec", "ui:contextMenu"],
      contextMenu: [{ id: "to-webp", label: "压缩为 WebP", selection: "single", mediaTypes: ["image"], extensions: [] }],
      cliActions: [
        {
          id: "to-webp",
          label: "压缩为 WebP",
          description: "质量 82 的 WebP 副本",
          binary: "cwebp",
          scriptPath: null,
          timeoutMs: 60_000,
        },
      ],
    }),
  ];
  return manifests.map((manifest) => pluginRecord(manifest, "official", `${OFFICIAL_PLUGINS_DIR}/${manifest.id}`));
}

function agentClient(
  id: string,
  name: string,
  kind: string,
  badge: string,
  binaryName: string | null,
  configPath: string,
  configFormat: string,
  installed: boolean,
  supportsCliRegister: boolean,
  installHint: string,
): LocalCliProviderInfo {
  const resolved = installed ? (binaryName ? `/usr/local/bin/${binaryName}` : `${HOME}/.config/Claude`) : null;
  return {
    id,
    name,
    kind,
    badge,
    binary_name: binaryName,
    custom_binary_path: null,
    resolved_binary_path: resolved,
    installed,
    version: installed && binaryName ? "v1.0.3" : null,
    enabled: true,
    config_path: configPath,
    config_format: configFormat,
    config_exists: installed,
    mcp_configured: false,
    status: installed ? "detected" : "missing",
    status_message: installed ? "已检测到本机安装，点击一键接入即可让该 CLI 调用翠隼" : `未在 PATH 中检测到，可安装或手动指定路径（${installHint}）`,
    cli_register_command: supportsCliRegister && binaryName ? `${binaryName} mcp add brevonix -- "/opt/brevonix/brevonix-mcp"` : null,
    supports_cli_register: supportsCliRegister,
    install_hint: installHint,
  };
}

const HOME = "/Users/demo";

export function createServiceState(loadedAt: number): ServiceState {
  return {
    styleKits: [
      {
        id: "stk_demo_lime_fresh",
        name: "青柠清透风",
        tagline: "薄荷绿、通透高光、细密气泡",
        palette_hexes: ["#0e7c86", "#c8f560", "#f5fbe9", "#ffffff"],
        positive_directives: ["清透玻璃质感", "柔和自然光", "留出标题空间"],
        negative_guardrails: ["不要文字水印", "不要过饱和"],
        anchor_asset_ids: ["ast_demo_kv_v3"],
        linked_studio_branding: false,
        created_at: loadedAt - 6 * DAY,
        updated_at: loadedAt - 2 * DAY,
      },
    ],
    workbenchSessions: [],
    aiJobs: [],
    gateway: {
      default_channel: "browser_copilot",
      local_model_enabled: false,
      local_model_kind: "openai_compat",
      local_base_url: "http://127.0.0.1:1234/v1",
      local_model_name: "qwen2.5-vl-7b-instruct",
      has_local_api_key: false,
      local_api_key_masked: "",
      kavrino_base_url: KAVRINO_BASE_URL,
      kavrino_connected: false,
      kavrino_token_masked: "",
      kavrino_cookie_name: "kavrino_session",
      kavrino_account_label: null,
      vision_cutout_supported: true,
    },
    workflowPresets: [
      {
        id: "preset_client_clean",
        name: "甲方白标定稿全套交付",
        description:
          "自动补全分类标签 → 全模态深度剥离 Prompt/创建者元数据（位图/SVG/文档/音视频） → 安全匿名重命名 → 生成单文件离线客户提案画廊 HTML",
        agent_enabled: true,
        builtin: true,
        default_dest_dir: null,
        export_format: "png",
        steps: [
          { id: "step_org", kind: "auto_organize", label_zh: "智能补全分类与风格标签", label_en: "Auto-tag & categorize target assets" },
          {
            id: "step_clean",
            kind: "deep_sanitize_deliver",
            label_zh: "全模态深度脱敏与匿名重命名导出",
            label_en: "Deep-sanitize metadata & export clean copies",
          },
          {
            id: "step_gallery",
            kind: "proposal_gallery",
            label_zh: "生成带审批回执的单文件离线提案画廊",
            label_en: "Generate single-file offline client proposal HTML",
          },
        ],
      },
      {
        id: "preset_social_kit",
        name: "小红书 / 社媒多渠道发稿包",
        description: "导出 2048px 洁净高清配图与扁平序号目录 → 自动汇总生成《发布文案与话题.md》 → 批量流转资产状态至「待发」",
        agent_enabled: true,
        builtin: true,
        default_dest_dir: null,
        export_format: "jpg",
        steps: [
          {
            id: "step_social",
            kind: "social_kit_export",
            label_zh: "导出洁净社媒配图与《发布文案与话题.md》",
            label_en: "Export numbered social kit & copywriting Markdown",
          },
          {
            id: "step_ready",
            kind: "mark_workflow_ready",
            label_zh: "批量更新流转状态为「待发 (ready)」",
            label_en: "Transition assets to Ready status",
          },
        ],
      },
      {
        id: "preset_ai_lineage_pack",
        name: "血缘归档与 AI 续创上下文包",
        description: "整理目标作品分类与标签 → 抽取关键帧、演进血缘与提示词组装 AI 协作包（context.md）",
        agent_enabled: true,
        builtin: true,
        default_dest_dir: null,
        export_format: "png",
        steps: [
          { id: "step_org2", kind: "auto_organize", label_zh: "同步补全风格与模态标签", label_en: "Sync modality & style tags" },
          {
            id: "step_ctx",
            kind: "build_ai_context",
            label_zh: "打包跨模态血缘与 AI 协作 context.md",
            label_en: "Build multimodal AI context pack",
          },
        ],
      },
    ],
    cliInstalled: false,
    mcpEnabled: true,
    disabledMcpTools: new Set(),
    updaterEndpointOverride: null,
    agentClients: [
      agentClient("claude_code", "Claude Code", "cli", "CLI", "claude", `${HOME}/.claude.json`, "json", true, true, "npm i -g @anthropic-ai/claude-code"),
      agentClient("codex", "Codex CLI", "cli", "CLI", "codex", `${HOME}/.codex/config.toml`, "toml", true, true, "npm i -g @openai/codex"),
      agentClient("gemini_cli", "Gemini CLI", "cli", "CLI", "gemini", `${HOME}/.gemini/settings.json`, "json", false, true, "npm i -g @google/gemini-cli"),
      agentClient("opencode", "OpenCode", "cli", "CLI", "opencode", `${HOME}/.config/opencode/opencode.json`, "json", false, false, "brew install opencode"),
      agentClient("cursor", "Cursor", "ide", "IDE + CLI", "cursor", `${HOME}/.cursor/mcp.json`, "json", true, false, "https://cursor.com/downloads"),
      agentClient("antigravity", "Antigravity", "cli", "Agent", "agy", `${HOME}/.gemini/antigravity/mcp_config.json`, "json", false, false, "https://antigravity.google/download"),
      agentClient("claude_desktop", "Claude Desktop", "desktop", "Desktop", null, `${HOME}/.config/Claude/claude_desktop_config.json`, "json", true, false, "https://claude.ai/download"),
      agentClient("windsurf", "Windsurf", "ide", "IDE", "windsurf", `${HOME}/.codeium/windsurf/mcp_config.json`, "json", false, false, "https://windsurf.com/download"),
    ],
    discovered: [
      {
        id: "dsc_demo_lime_cans",
        url: "https://files.example.com/demo/lime-cans.png",
        page_url: "https://chatgpt.com/c/demo-lime-kv",
        page_title: "青柠气泡水主视觉",
        provider: "chatgpt",
        media_type: "image",
        title: "易拉罐版主视觉",
        meta_summary: "1024 × 1024 · PNG",
        mime_type: "image/png",
        preview_url: "/demo-assets/kv-v2.svg",
        prompt_hint: "把玻璃瓶换成易拉罐，保留背景与气泡",
        file_name: "lime-cans.png",
        external_file_id: "file_demo_cans",
        external_conv_id: "demo-lime-kv",
        width: 1024,
        height: 1024,
        discovered_at: loadedAt - 15 * 60_000,
        ingested_asset_id: null,
        requires_browser_fetch: false,
        fetch_status: "ready",
        fetch_error: null,
      },
    ],
    thumbCacheUsedBytes: 18 * MIB,
    perfCacheConfig: {
      memory_budget_mb: 512,
      ssd_thumb_threads: 6,
      external_thumb_threads: 2,
      sync_macos_finder_tags: false,
      prefer_exif_embedded_thumb: true,
    },
    cliTools: [
      "sips",
      "qlmanage",
      "ffmpeg",
      "ffprobe",
      "magick",
      "exiftool",
      "cwebp",
      "realesrgan-ncnn-vulkan",
      "python3",
      "node",
      "open-artifact",
    ].map((name, i) => {
      const available = i < 7 || name === "python3" || name === "node";
      const system = name === "sips" || name === "qlmanage" || name === "python3";
      return {
        name,
        available,
        resolved_path: available ? (system ? `/usr/bin/${name}` : `/opt/homebrew/bin/${name}`) : null,
      };
    }),
    pluginLog: [
      { timestamp_ms: loadedAt - 5 * 60_000, plugin_id: "official.palette-extractor", level: "info", message: "插件已启用" },
    ],
    plugins: officialPlugins(),
    signedInUser: null,
  };
}
