import type { DiscoveredResource, ExtensionHubStatus, VaultOverviewState } from "../bridge/records.ts";

/** The interface language of these views: English only when the language is "en". */
export type Lang = "zh" | "en";
export const viewLang = (language: unknown): Lang => (language === "en" ? "en" : "zh");
export const pick = (lang: Lang, zh: string, en: string) => (lang === "en" ? en : zh);

export const str = (value: unknown) => (typeof value === "string" ? value : "");
export const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
/** The loopback channel as shown; port 0 means the studio holds none (another program has the ports). */
export const channelLabel = (port: unknown, lang: Lang) =>
  num(port) > 0 ? `127.0.0.1:${num(port)}` : pick(lang, "本地通道未启动（端口被占用）", "local channel not running (ports taken)");

// ---- Modalities of the discovered list -------------------------------------

export type DiscoveredModality = "all" | "image" | "video" | "document" | "web_vector" | "audio_code";

export const MODALITY_TABS: ReadonlyArray<{ id: DiscoveredModality; zh: string; en: string }> = [
  { id: "all", zh: "全部", en: "All" },
  { id: "image", zh: "图像", en: "Images" },
  { id: "video", zh: "视频", en: "Videos" },
  { id: "document", zh: "文档文章", en: "Docs & Decks" },
  { id: "web_vector", zh: "网页矢量", en: "Web & Vector" },
  { id: "audio_code", zh: "音频代码", en: "Audio & Code" },
];

const DOCUMENT_TYPES = new Set(["document", "presentation", "spreadsheet", "subtitle"]);
const WEB_VECTOR_TYPES = new Set(["html", "svg", "diagram", "model3d"]);

/** The tab a discovered entry belongs to, from its media type (case and blanks ignored). */
export function modalityOf(mediaType: unknown): Exclude<DiscoveredModality, "all"> {
  const kind = str(mediaType).trim().toLowerCase();
  if (kind === "image" || kind === "video") return kind;
  if (DOCUMENT_TYPES.has(kind)) return "document";
  if (WEB_VECTOR_TYPES.has(kind)) return "web_vector";
  return "audio_code";
}

export function modalityCounts(entries: readonly DiscoveredResource[]): Record<DiscoveredModality, number> {
  const counts: Record<DiscoveredModality, number> = {
    all: entries.length,
    image: 0,
    video: 0,
    document: 0,
    web_vector: 0,
    audio_code: 0,
  };
  for (const entry of entries) counts[modalityOf(entry.media_type)] += 1;
  return counts;
}

export const inModality = (entry: DiscoveredResource, tab: DiscoveredModality) =>
  tab === "all" || modalityOf(entry.media_type) === tab;

// ---- Entry states --------------------------------------------------------------

export const isSaved = (entry: DiscoveredResource) => (entry.ingested_asset_id ?? "") !== "";
export const isFetching = (entry: DiscoveredResource) => entry.fetch_status === "fetching";
/** Saved entries and those the extension is fetching cannot be picked for a batch. */
export const isSelectable = (entry: DiscoveredResource) => !isSaved(entry) && !isFetching(entry);

/** The selection without the ids that are no longer selectable entries of the list. */
export function pruneSelection(selected: readonly string[], entries: readonly DiscoveredResource[]): string[] {
  const open = new Set(entries.filter(isSelectable).map((entry) => entry.id));
  return selected.filter((id) => open.has(id));
}

// ---- Relative times --------------------------------------------------------------

/** How long ago `ms` was, counted down to whole units. */
export function relativeTime(ms: unknown, now: number, lang: Lang): string {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return pick(lang, "尚未心跳", "No heartbeat yet");
  const seconds = Math.max(0, Math.floor((now - ms) / 1000));
  if (seconds < 30) return pick(lang, "刚刚打过招呼", "just checked in");
  if (seconds < 60) return pick(lang, `${seconds} 秒前`, `${seconds}s ago`);
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return pick(lang, `${minutes} 分钟前`, `${minutes}m ago`);
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return pick(lang, `${hours} 小时前`, `${hours}h ago`);
  return pick(lang, `${Math.floor(hours / 24)} 天前`, `${Math.floor(hours / 24)}d ago`);
}

// ---- Hub status --------------------------------------------------------------------

/**
 * What the extension view shows until the hub's own status has been read: everything the
 * vault overview knows, with one paired extension counted as online.
 */
export function provisionalStatus(
  overview: Partial<VaultOverviewState>,
  discovered: readonly DiscoveredResource[],
): ExtensionHubStatus {
  const paired = overview.paired_extensions ?? [];
  const distPath = overview.extension_dist_path || null;
  return {
    rpc_port: overview.rpc_port ?? 0,
    vault_configured: overview.vault_configured === true,
    extension_dist_path: distPath,
    bundle_ready: distPath !== null,
    paired_count: paired.length,
    online_count: paired.length > 0 ? 1 : 0,
    last_seen_ms: null,
    primary_browser_name: paired[0]?.browser_name || null,
    primary_extension_version: null,
    capture_mode: "auto",
    sessions: [],
    paired_extensions: paired,
    pending_pair_requests: overview.pending_pair_requests ?? [],
    browsers: [],
    discovered_un_ingested_count: discovered.filter((entry) => !isSaved(entry)).length,
  };
}

export interface BrowserChoice {
  id: string;
  name: string;
  installed: boolean;
  appPath: string | null;
  extensionsUrl: string;
  hint: string;
}

const DEFAULT_BROWSER: BrowserChoice = {
  id: "chrome",
  name: "Google Chrome",
  installed: false,
  appPath: null,
  extensionsUrl: "chrome://extensions",
  hint: "",
};

/** The browsers to choose from: installed ones first; Chrome alone when the hub lists none. */
export function browserChoices(status: ExtensionHubStatus, lang: Lang): BrowserChoice[] {
  const listed = status.browsers.map((row) => ({
    id: row.id,
    name: row.name || row.id,
    installed: row.installed,
    appPath: row.app_path || null,
    extensionsUrl: row.extensions_url,
    hint: row.short_hint,
  }));
  if (listed.length === 0) return [{ ...DEFAULT_BROWSER, hint: pick(lang, "推荐 · 生态最稳", "Recommended") }];
  return [...listed.filter((b) => b.installed), ...listed.filter((b) => !b.installed)];
}

/** The user's pick while it is still listed, else the first browser. */
export function targetBrowser(choices: BrowserChoice[], picked: string | null): BrowserChoice {
  return choices.find((b) => b.id === picked) ?? choices[0] ?? DEFAULT_BROWSER;
}

export interface HubHeader {
  connected: boolean;
  paired: boolean;
  title: string;
  subtitle: string;
}

export function hubHeader(status: ExtensionHubStatus, now: number, lang: Lang): HubHeader {
  const connected = status.online_count > 0;
  const paired = status.paired_count > 0;
  const channel = channelLabel(status.rpc_port, lang);
  if (connected) {
    const version = status.primary_extension_version;
    const title = [
      pick(lang, "已连上", "Connected"),
      status.primary_browser_name || "Chromium",
      ...(version ? [`v${version}`] : []),
      relativeTime(status.last_seen_ms, now, lang),
    ].join(" · ");
    const mode =
      status.capture_mode === "discover" ? pick(lang, "发现箱待选", "Discovery Tray") : pick(lang, "自动归档", "Auto Archive");
    const where = status.rpc_port > 0 ? `${pick(lang, "本地通道", "Local channel")} ${channel}` : channel;
    return { connected, paired, title, subtitle: `${mode} · ${where}` };
  }
  if (paired) {
    const count = status.paired_count;
    return {
      connected,
      paired,
      title: pick(lang, "已配对但浏览器未活跃", "Paired · browser extension currently idle"),
      subtitle: pick(
        lang,
        `已配对 ${count} 个浏览器扩展 · 打开浏览器或按 Ctrl+Shift+K 唤醒副驾`,
        `${count} paired extension(s) · open your browser or press Ctrl+Shift+K to wake it`,
      ),
    };
  }
  return {
    connected,
    paired,
    title: pick(lang, "尚未连接浏览器副驾", "Browser copilot not connected yet"),
    subtitle:
      status.rpc_port > 0
        ? pick(lang, `本地通道正在监听 ${channel}`, `Local channel listening on ${channel}`)
        : channel,
  };
}
