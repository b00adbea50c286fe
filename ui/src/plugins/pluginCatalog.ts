import type { AssetListItem, DetectedCliTool, InstalledPluginRecord } from "../bridge/records.ts";
import { tr } from "../i18n/language.ts";

/** A plug-in as the catalogue lists it. */
export type PluginRecord = InstalledPluginRecord;

/** What the entry points of plug-ins look at in an asset. */
export type PluginTarget = Pick<AssetListItem, "file_name" | "media_type">;

export interface CliActionSpec {
  id: string;
  label: string;
  description: string;
  binary: string;
}

export interface InspectorBinding {
  path: string;
  title: string | null;
  height: number | null;
  multiSelect: boolean;
}

export interface ViewerBinding {
  path: string;
  title: string | null;
}

export const OPEN_ARTIFACT_PLUGIN = "brev.open-artifact-bridge";
export const OPEN_ARTIFACT_TOOL = "open-artifact";

const text = (value: unknown) => (typeof value === "string" ? value : "");

export const manifestOf = (plugin: PluginRecord) => plugin.manifest;
export const pluginId = (plugin: PluginRecord) => plugin.manifest.id;
export const pluginName = (plugin: PluginRecord) => plugin.manifest.name || pluginId(plugin);
export const pluginVersion = (plugin: PluginRecord) => plugin.manifest.version;
export const isEnabled = (plugin: PluginRecord) => plugin.enabled;
export const permissionsOf = (plugin: PluginRecord) => plugin.manifest.permissions;
export const trustedActions = (plugin: PluginRecord) => plugin.trusted_cli_actions;
export const firstKind = (plugin: PluginRecord) => plugin.kinds[0] ?? "window";

export interface MainEntry {
  url: string;
  serviceMode: boolean;
  width: number | null;
  height: number | null;
}

export function mainOf(plugin: PluginRecord): MainEntry | null {
  const m = plugin.manifest.main;
  if (!m) return null;
  return { url: m.url, serviceMode: m.serviceMode, width: m.width, height: m.height };
}

export function cliActionsOf(plugin: PluginRecord): CliActionSpec[] {
  return plugin.manifest.cliActions.map((a) => ({
    id: a.id,
    label: a.label || a.id,
    description: a.description,
    binary: a.binary,
  }));
}

export const cliActionOf = (plugin: PluginRecord, actionId: string) =>
  cliActionsOf(plugin).find((action) => action.id === actionId) ?? null;

/** Preview bindings in manifest order: the key (comma-separated extensions) and what it binds. */
export function previewBindings(plugin: PluginRecord): Array<{ key: string; inspector: InspectorBinding | null; viewer: ViewerBinding | null }> {
  return Object.entries(plugin.manifest.preview).map(([key, binding]) => {
    const ins = binding.inspector;
    const view = binding.viewer;
    return {
      key,
      inspector: ins
        ? { path: ins.path, title: ins.title || null, height: ins.height, multiSelect: ins.multiSelect === true }
        : null,
      viewer: view ? { path: view.path, title: view.title || null } : null,
    };
  });
}

// ---- Display vocabulary -------------------------------------------------------

export const KIND_INFO: Record<string, { label: string; description: string }> = {
  window: { get label() { return tr("独立窗口", "Window"); }, get description() { return tr("从插件中心或命令面板打开交互窗口", "An interactive window, opened from the plug-in centre or the command palette"); } },
  service: { get label() { return tr("后台动作", "Background Action"); }, get description() { return tr("通过资产右键菜单或 Ctrl+J 命令面板触发", "Run from an asset's context menu or the Ctrl+J command palette"); } },
  preview: { get label() { return tr("格式预览", "Format Preview"); }, get description() { return tr("双击匹配格式的资产进入全屏预览时自动激活", "Takes over when you double-click an asset of its format"); } },
  inspector: { get label() { return tr("属性面板", "Inspector Panel"); }, get description() { return tr("选中匹配资产后自动显示在右侧检视器底部", "Shows at the bottom of the inspector for a matching asset"); } },
};

export const SOURCE_LABELS: Record<string, readonly [string, string]> = {
  official: ["官方内置", "Built In"],
  installed: ["已安装", "Installed"],
  dev: ["本地开发", "Local Development"],
};
export const sourceLabel = (source: unknown) => {
  const words = SOURCE_LABELS[text(source)];
  return words ? tr(...words) : text(source);
};

export const PERMISSION_INFO: Record<string, { label: string; level: "read" | "write" | "exec" }> = {
  "assets:read": { get label() { return tr("读取选中与库内资产信息", "Read the selected and library assets"); }, level: "read" },
  "assets:write": { get label() { return tr("修改资产标题、评分、备注与扩展字段", "Change titles, ratings, notes and extra fields"); }, level: "write" },
  "assets:import": { get label() { return tr("创建衍生版本 V+1 并写入血缘树", "Create derived versions V+1 in the lineage"); }, level: "write" },
  "projects:read": { get label() { return tr("读取项目空间列表", "Read the projects"); }, level: "read" },
  "projects:write": { get label() { return tr("创建或归类项目空间", "Create projects and file under them"); }, level: "write" },
  "tags:write": { get label() { return tr("写入资产标签", "Write tags"); }, level: "write" },
  "vault:info": { get label() { return tr("读取当前素材库名称与概况", "Read the library's name and overview"); }, level: "read" },
  "ui:command": { get label() { return tr("注册 Ctrl+J 全局快捷命令", "Add Ctrl+J palette commands"); }, level: "read" },
  "ui:contextMenu": { get label() { return tr("注册资产右键菜单动作", "Add asset context-menu actions"); }, level: "read" },
  "ui:notify": { get label() { return tr("显示底部状态栏通知", "Show status-line notices"); }, level: "read" },
  clipboard: { get label() { return tr("复制文本或元数据到剪贴板", "Copy text or metadata to the clipboard"); }, level: "read" },
  "shell:reveal": { get label() { return tr("在文件管理器中定位原文件", "Show originals in the file manager"); }, level: "read" },
  "cli:exec": { get label() { return tr("经显式弹窗授权后执行白名单本机命令", "Run approved local commands after you allow them"); }, level: "exec" },
};

export const TOOL_INFO: Record<string, { description: string; install: string | null }> = {
  sips: { get description() { return tr("苹果系统专用的图像缩放与格式转换工具：本系统不提供，登记其路径后才可使用", "An Apple-only image resizing and conversion tool: not available on this system unless you register a path to it"); }, install: null },
  qlmanage: { get description() { return tr("苹果系统专用的缩略图与文档预览渲染工具：本系统不提供，登记其路径后才可使用", "An Apple-only thumbnail and preview renderer: not available on this system unless you register a path to it"); }, install: null },
  ffmpeg: { get description() { return tr("开源音视频转码、抽帧与 GIF 导出引擎", "Open-source audio and video transcoding, frame extraction and GIF export"); }, install: "sudo apt install ffmpeg" },
  ffprobe: { get description() { return tr("音视频流时长、分辨率与编码探针", "Reads the duration, resolution and codecs of audio and video"); }, install: "sudo apt install ffmpeg" },
  cwebp: { get description() { return tr("Google WebP 高效有损/无损压缩工具", "Google's WebP lossy / lossless compressor"); }, install: "sudo apt install webp" },
  magick: { get description() { return tr("ImageMagick 高级图像处理与批量转换", "ImageMagick image processing and batch conversion"); }, install: "sudo apt install imagemagick" },
  exiftool: { get description() { return tr("专业 EXIF / IPTC / XMP 元数据读写工具", "Reads and writes EXIF / IPTC / XMP metadata"); }, install: "sudo apt install libimage-exiftool-perl" },
  "realesrgan-ncnn-vulkan": {
    get description() { return tr("本地 GPU 离线图像超分辨率无损放大引擎（可选）", "Offline GPU image upscaling (optional)"); },
    install: "brew install realesrgan-ncnn-vulkan",
  },
  node: { get description() { return tr("JavaScript 插件桥接脚本运行时", "Runtime for JavaScript bridge scripts"); }, install: "sudo apt install nodejs" },
  python3: { get description() { return tr("Python 自动化处理与数据脚本运行时", "Runtime for Python automation and data scripts"); }, install: "sudo apt install python3" },
  "open-artifact": {
    get description() { return tr("可选外部开源画布/PPT/文档/短片编辑器 CLI（供 Open Artifact 桥接插件使用）", "Optional open-source canvas / slides / document / clip editor CLI (for the Open Artifact bridge plug-in)"); },
    install: "npm i -g @open-artifact/cli",
  },
};
export const toolInfo = (name: string) =>
  TOOL_INFO[name] ?? { get description() { return tr("受控白名单本机可执行工具", "An approved local tool"); }, install: null };

// ---- Readiness and search -------------------------------------------------------

/** The local tools a plug-in needs: its actions' binaries in manifest order, distinct. */
export function neededTools(plugin: PluginRecord): string[] {
  const tools: string[] = [];
  for (const action of cliActionsOf(plugin)) if (action.binary && !tools.includes(action.binary)) tools.push(action.binary);
  if (pluginId(plugin) === OPEN_ARTIFACT_PLUGIN && !tools.includes(OPEN_ARTIFACT_TOOL)) tools.push(OPEN_ARTIFACT_TOOL);
  return tools;
}

export const toolAvailable = (tools: readonly DetectedCliTool[], name: string) =>
  tools.some((tool) => tool.name === name && tool.available);

/** Ready: needs nothing; the bridge plug-in needs every tool, any other plug-in at least one. */
export function pluginReady(plugin: PluginRecord, tools: readonly DetectedCliTool[]): boolean {
  const needed = neededTools(plugin);
  if (needed.length === 0) return true;
  const present = needed.filter((name) => toolAvailable(tools, name));
  return pluginId(plugin) === OPEN_ARTIFACT_PLUGIN ? present.length === needed.length : present.length > 0;
}

/** The plug-ins whose name, id, description or one keyword holds the query, case-insensitively. */
export function searchPlugins(plugins: readonly PluginRecord[], query: string): PluginRecord[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...plugins];
  return plugins.filter((plugin) => {
    const m = plugin.manifest;
    const fields = [m.name, m.id, m.description ?? "", ...m.keywords];
    return fields.some((field) => field.toLowerCase().includes(q));
  });
}

// ---- Entry points ---------------------------------------------------------------

export function extensionOf(fileName: unknown): string {
  const name = text(fileName);
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
}

/** Whether a preview key (comma-separated "*", extensions or "type:" media types) matches the asset. */
export function previewKeyMatches(key: string, asset: PluginTarget): boolean {
  const ext = extensionOf(asset.file_name);
  const mediaType = (asset.media_type || "image").toLowerCase();
  return key.split(",").some((raw) => {
    const entry = raw.trim().toLowerCase();
    if (entry === "") return false;
    if (entry === "*") return true;
    if (entry.startsWith("type:")) return entry.slice(5) === mediaType;
    return entry.replace(/^\./, "") === ext;
  });
}

export interface InspectorPanelSpec {
  plugin: PluginRecord;
  key: string;
  path: string;
  title: string;
  height: number;
  multiSelect: boolean;
}

/** One inspector panel per enabled plug-in and matching binding with an inspector, in catalogue order. */
export function inspectorPanelsFor(plugins: readonly PluginRecord[], asset: PluginTarget | null): InspectorPanelSpec[] {
  if (!asset) return [];
  const panels: InspectorPanelSpec[] = [];
  for (const plugin of plugins) {
    if (!isEnabled(plugin)) continue;
    for (const binding of previewBindings(plugin)) {
      if (!binding.inspector || !previewKeyMatches(binding.key, asset)) continue;
      panels.push({
        plugin,
        key: binding.key,
        path: binding.inspector.path,
        title: binding.inspector.title ?? pluginName(plugin),
        height: binding.inspector.height ?? 150,
        multiSelect: binding.inspector.multiSelect,
      });
    }
  }
  return panels;
}

/** The first enabled plug-in's viewer that matches the asset. */
export function viewerFor(plugins: readonly PluginRecord[], asset: PluginTarget | null) {
  if (!asset) return null;
  for (const plugin of plugins) {
    if (!isEnabled(plugin)) continue;
    for (const binding of previewBindings(plugin)) {
      if (binding.viewer && previewKeyMatches(binding.key, asset)) {
        return { plugin, path: binding.viewer.path, title: binding.viewer.title ?? pluginName(plugin) };
      }
    }
  }
  return null;
}

export interface PluginMenuItem {
  id: string;
  label: string;
  cli: boolean;
  plugin: PluginRecord;
  entryId: string;
}

const offeredHere = (plugin: PluginRecord, tools: readonly DetectedCliTool[]) =>
  isEnabled(plugin) && (pluginId(plugin) !== OPEN_ARTIFACT_PLUGIN || toolAvailable(tools, OPEN_ARTIFACT_TOOL));

/** The context-menu entries plug-ins add for an asset, given whether several assets are selected. */
export function contextMenuItems(
  plugins: readonly PluginRecord[],
  tools: readonly DetectedCliTool[],
  asset: PluginTarget,
  multi: boolean,
): PluginMenuItem[] {
  const ext = extensionOf(asset.file_name);
  const mediaType = asset.media_type;
  const items: PluginMenuItem[] = [];
  for (const plugin of plugins) {
    if (!offeredHere(plugin, tools)) continue;
    const actions = new Set(cliActionsOf(plugin).map((a) => a.id));
    for (const entry of plugin.manifest.contextMenu) {
      const selection = entry.selection ?? "";
      if (selection === "single" && multi) continue;
      if (selection === "multiple" && !multi) continue;
      const mediaTypes = entry.mediaTypes ?? [];
      if (mediaTypes.length > 0 && !mediaTypes.includes(mediaType)) continue;
      const extensions = (entry.extensions ?? []).map((e) => e.toLowerCase().replace(/^\./, ""));
      if (extensions.length > 0 && !extensions.includes(ext)) continue;
      const entryId = entry.id;
      items.push({ id: `plugin:${pluginId(plugin)}:${entryId}`, label: entry.label || entryId, cli: actions.has(entryId), plugin, entryId });
    }
  }
  return items;
}

export interface PluginCommandItem {
  id: string;
  pluginName: string;
  title: string;
  shortcut: string | null;
  plugin: PluginRecord;
  commandId: string;
}

/** The quick commands of every enabled plug-in. */
export function quickCommandItems(plugins: readonly PluginRecord[], tools: readonly DetectedCliTool[]): PluginCommandItem[] {
  const items: PluginCommandItem[] = [];
  for (const plugin of plugins) {
    if (!offeredHere(plugin, tools)) continue;
    for (const command of plugin.manifest.commands) {
      const commandId = command.id;
      items.push({
        id: `plugin-cmd:${pluginId(plugin)}:${commandId}`,
        pluginName: pluginName(plugin),
        title: command.title || commandId,
        shortcut: command.shortcut || null,
        plugin,
        commandId,
      });
    }
  }
  return items;
}

/** The labels of a plug-in's context-menu entries, in manifest order. */
export const contextMenuItemsOf = (plugin: PluginRecord) =>
  plugin.manifest.contextMenu.map((entry) => entry.label || entry.id);
