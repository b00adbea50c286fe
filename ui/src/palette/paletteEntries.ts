import type { VaultOverviewState } from "../bridge/records.ts";
import { MEDIA_KIND_DESCRIPTORS, MEDIA_KINDS, type MediaKind } from "../media/mediaKinds.ts";
import type { Scope } from "../workspace/scope.ts";
import { tr } from "../i18n/language.ts";

export interface PaletteEntry {
  id: string;
  group: string;
  label: string;
  hint?: string;
  icon: string;
  dotColor?: string;
  keywords: string;
  onSelect(): void;
}

export interface PluginQuickCommand {
  id: string;
  title: string;
  pluginName: string;
  shortcut?: string | null;
  onRun(): void;
}

/** What the palette can do; an entry whose action is not given is left out. */
export interface PaletteActions {
  setScope?(scope: Scope): void;
  openSmartFolder?(folder: { id: string; name: string; query: string }): void;
  setMediaTypeFilter?(kind: MediaKind | "all"): void;
  toggleTheme?(): void;
  openTagManager?(): void;
  openAutomation?(): void;
  quickCapture?(): void;
  importFiles?(): void;
  triage?(): void;
  quickExport?(): void;
  batchDelivery?(): void;
  clientReview?(): void;
  pitchMode?(): void;
  insights?(): void;
  librarySwitcher?(): void;
  pluginCenter?(): void;
  shortcutHelp?(): void;
  pluginCommands?: readonly PluginQuickCommand[];
}

export const PALETTE_MAX_ROWS = 36;

const KIND_WORDS: Record<MediaKind, string> = {
  image: "image img pic 图片 图像 海报 静帧",
  video: "video vid mp4 mov 视频 动效 sora kling runway",
  presentation: "ppt pptx slides presentation deck 演示 幻灯片 gamma",
  document: "doc docs document md markdown pdf docx 文档 白皮书 策划",
  spreadsheet: "sheet spreadsheet excel xlsx csv tsv 表格 数据表 报表",
  diagram: "diagram mermaid mmd excalidraw chart 图表 流程图 架构图 脑图",
  subtitle: "subtitle sub srt vtt lrc 字幕 时间轴 歌词",
  archive: "archive zip tar bundle 压缩包 工程包 代码包",
  model3d: "3d model3d glb gltf obj stl mesh 模型 三维",
  svg: "svg vector 矢量 图标 架构图 logo",
  html: "html web artifact 网页 交互 原型 着陆页",
  code: "code ts tsx js py json css lottie react 代码 源码 算法",
  audio: "audio mp3 wav 音频 配乐 声轨",
};

const items = (n: number) => tr(`${n} 项`, `${n} items`);
const optionalColor = (value: string | null | undefined) => value || undefined;

/** The palette's entries, in their fixed order; empty lists until the first overview is read. */
export function buildPaletteEntries(overview: Partial<VaultOverviewState>, theme: "dark" | "light", a: PaletteActions): PaletteEntry[] {
  const out: PaletteEntry[] = [];
  const add = (entry: Omit<PaletteEntry, "onSelect">, action: (() => void) | undefined) => {
    if (action) out.push({ ...entry, onSelect: action });
  };
  const scope = (next: Scope) => (a.setScope ? () => a.setScope!(next) : undefined);
  const cmds = tr("工作台命令", "Workbench Commands");

  const views: Array<[Scope["mode"], string, number | null, string]> = [
    ["all", tr("全部 AI 资产", "All AI Assets"), overview.total_assets ?? 0, "all 全部 资产 作品 画廊 gallery"],
    ["conversations", tr("按对话分组", "By Conversation"), overview.conversation_count ?? 0, "conversations 对话 chatgpt claude gemini grok sora gamma deepseek doubao qwen yuanbao 豆包 千问 元宝"],
    ["templates", tr("提示词与风格", "Prompts & Styles"), (overview.prompt_templates ?? []).length, "templates prompt recipe 创作 提示词 风格 配方 模板 变量"],
    ["favorites", tr("星标收藏", "Favourites"), overview.favorite_assets ?? 0, "favorites star 收藏 星标"],
    ["unassigned", tr("待整理", "Unsorted"), overview.unassigned_assets || null, "unassigned inbox 待整理 未归类"],
    ["trash", tr("回收站", "Trash"), overview.archived_assets ?? 0, "trash archived 回收站 删除"],
  ];
  for (const [mode, label, count, keywords] of views) {
    const select =
      mode === "all" && a.setScope
        ? () => {
            a.setScope!({ mode: "all" });
            a.setMediaTypeFilter?.("all");
          }
        : scope({ mode });
    add({ id: `scope:${mode}`, group: tr("视图", "Views"), label, hint: count === null ? undefined : String(count), icon: mode, keywords }, select);
  }

  const counts = overview.media_type_counts ?? {};
  for (const kind of MEDIA_KINDS) {
    const d = MEDIA_KIND_DESCRIPTORS[kind];
    const select =
      a.setScope && a.setMediaTypeFilter
        ? () => {
            a.setScope!({ mode: "all" });
            a.setMediaTypeFilter!(kind);
          }
        : undefined;
    add(
      {
        id: `modality:${kind}`,
        group: tr("按形态筛选", "Filter by Kind"),
        label: tr(`只看${d.label} (${d.shortLabel})`, `Only ${d.label} (${d.shortLabel})`),
        hint: items(counts[kind] ?? 0),
        icon: kind,
        dotColor: d.color,
        keywords: `type:${kind} 形态 筛选 ${d.label} ${d.shortLabel} ${KIND_WORDS[kind]}`,
      },
      select,
    );
  }

  const commands: Array<[string, string, string | undefined, string, (() => void) | undefined]> = [
    ["quick_capture", tr("新建 / 粘贴 AI 作品", "New / Paste AI Work"), "Ctrl+Shift+N", "new create paste capture 新建 粘贴 html svg markdown 代码", a.quickCapture],
    ["import_local", tr("导入本地全模态文件", "Import Local Files of Any Kind"), undefined, "import local file 导入 本地 文件 ppt pdf mp4 png svg html", a.importFiles],
    ["triage", tr("60 秒极速速筛", "60-Second Triage"), "Shift+T", "triage 速筛 挑片 盲选 整理", a.triage],
    ["quick_export", tr("导出到电脑…（原文件 / PNG / JPG / WebP）", "Export to Computer… (original / PNG / JPG / WebP)"), "Ctrl+E", "export save computer 导出 另存 电脑 本地 下载", a.quickExport],
    ["delivery", tr("商业交付打包…（甲方去隐私审片包 / 社媒发稿包）", "Delivery Package… (redacted client review / social posting)"), "Ctrl+Shift+E", "deliver delivery export 商业 安全 交付 打包 脱敏 甲方 社媒", a.batchDelivery],
    ["client_review", tr("导入甲方审片回执 · 一键回流审批", "Import Client Review Receipt · Apply the Verdicts"), undefined, "client review receipt 甲方 审批 审片 回执 回流 意见", a.clientReview],
    ["pitch", tr("情绪板 / 现场提案演示台", "Moodboard / Live Pitch Stage"), "Shift+P", "pitch moodboard present 提案 演示 情绪板 汇报", a.pitchMode],
    ["insights", tr("资产 ROI 洞察看板", "Asset ROI Insights"), undefined, "insights roi analytics 洞察 报表 统计 复盘", a.insights],
    ["library", tr("切换 / 管理资源库…", "Switch / Manage Libraries…"), "Ctrl+L", "library vault switch manage 资源库 资产库 切换 管理 最近", a.librarySwitcher],
    ["plugins", tr("插件中心与引擎性能设置", "Plug-in Centre and Engine Settings"), "P", "plugin plugins center extension cli cache 插件 扩展 中心 缓存 性能", a.pluginCenter],
  ];
  for (const [id, label, hint, keywords, action] of commands) {
    add({ id: `cmd:${id}`, group: cmds, label, hint, icon: id, keywords }, action);
  }

  for (const command of a.pluginCommands ?? []) {
    add(
      {
        id: `plugin:${command.id}`,
        group: tr("插件命令", "Plug-in Commands"),
        label: command.title,
        hint: command.shortcut || command.pluginName,
        icon: "plugin",
        keywords: `plugin 插件 ${command.pluginName} ${command.title}`,
      },
      command.onRun,
    );
  }

  add(
    { id: "cmd:shortcuts", group: cmds, label: tr("键盘快捷键速查", "Keyboard Shortcuts"), hint: "?", icon: "keyboard", keywords: "shortcuts keyboard help 快捷键 键盘 帮助" },
    a.shortcutHelp,
  );

  for (const folder of overview.smart_folders ?? []) {
    const { id, name, query } = folder;
    add(
      { id: `smart:${id}`, group: tr("智能文件夹", "Smart Folders"), label: name, hint: query, icon: "smart", dotColor: optionalColor(folder.color), keywords: `smart 智能 ${name} ${query}` },
      a.openSmartFolder ? () => a.openSmartFolder!({ id, name, query }) : undefined,
    );
  }
  for (const project of overview.projects ?? []) {
    const { id, name } = project;
    const autoTags = project.auto_tags.join(" ");
    add(
      { id: `proj:${id}`, group: tr("项目", "Projects"), label: name, hint: items(project.asset_count), icon: "project", dotColor: optionalColor(project.color), keywords: `project 项目 ${name} ${autoTags}` },
      scope({ mode: "project", value: id, label: name }),
    );
  }
  for (const category of overview.categories ?? []) {
    const { id, name } = category;
    add(
      { id: `cat:${id}`, group: tr("类别", "Categories"), label: name, hint: items(category.asset_count), icon: "category", keywords: `category 分类 类别 ${name}` },
      scope({ mode: "category", value: id, label: name }),
    );
  }
  const tagGroups = overview.tag_groups ?? [];
  for (const tag of overview.tags ?? []) {
    const id = tag.id || tag.name;
    const name = tag.name;
    const groupColor = tagGroups.filter((g) => g.tags.includes(name)).at(-1)?.color;
    add(
      { id: `tag:${id}`, group: tr("标签", "Tags"), label: `#${name}`, hint: items(tag.asset_count), icon: "tag", dotColor: optionalColor(groupColor), keywords: `tag 标签 #${name} ${name}` },
      scope({ mode: "tag", value: name, label: `#${name}` }),
    );
  }

  add(
    {
      id: "action:theme",
      group: cmds,
      label: theme === "dark" ? tr("切换为「晨雾玻璃」浅色主题", "Switch to the Light Mist Glass Theme") : tr("切换为「曜石玻璃」深色主题", "Switch to the Dark Obsidian Glass Theme"),
      icon: "theme",
      keywords: "theme 主题 曜石 晨雾 玻璃 暗房 宣纸 light dark mist obsidian paper",
    },
    a.toggleTheme,
  );
  add(
    { id: "action:tag_mgr", group: cmds, label: tr("管理标签分组与重命名/合并标签", "Manage Tag Groups, Rename or Merge Tags"), icon: "tag", keywords: "tag group merge rename 标签 分组 合并 重命名" },
    a.openTagManager,
  );
  add(
    { id: "action:auto", group: cmds, label: tr("自动化路由与一键交付预设（含沙盒试运行）", "Automation Routes and Delivery Presets (with a sandbox trial run)"), icon: "auto", keywords: "automation rules preset workflow trial 智能 自动化 规则 预设 交付 试运行 路由" },
    a.openAutomation,
  );
  return out;
}

/** The rows shown for a query: every whitespace-separated term must occur; at most 36, in entry order. */
export function filterPaletteEntries(entries: readonly PaletteEntry[], query: string): PaletteEntry[] {
  const terms = query.trim().toLowerCase().split(/\s+/u).filter((term) => term !== "");
  if (terms.length === 0) return entries.slice(0, PALETTE_MAX_ROWS);
  const matches: PaletteEntry[] = [];
  for (const entry of entries) {
    const text = `${entry.label} ${entry.hint ?? ""} ${entry.keywords}`.toLowerCase();
    if (terms.every((term) => text.includes(term))) matches.push(entry);
    if (matches.length === PALETTE_MAX_ROWS) break;
  }
  return matches;
}
