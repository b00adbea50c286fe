import type { AssetListItem, ProjectRecord, WorkspaceInsightsReport } from "../bridge/records.ts";
import { MEDIA_KIND_DESCRIPTORS, MEDIA_KINDS, isMediaKind } from "../media/mediaKinds.ts";
import { providerLabel } from "../media/assetDisplay.ts";
import { kindOf } from "./AssetPreview.tsx";

const DAY_MS = 86_400_000;
const ratio = (part: number, whole: number) => (whole === 0 ? 0 : part / whole);
const PROVIDER_ROWS = 16;

/** The insights report worked out in the page from listed assets, for when the core's is not available. */
export function buildWorkspaceInsightsReport(
  assets: readonly AssetListItem[],
  projects: readonly ProjectRecord[],
  totalBytesOverride: number,
  now = Date.now(),
): WorkspaceInsightsReport {
  const live = assets.filter((a) => !a.is_archived);
  const covers = (group: AssetListItem[]) => group.filter((a) => a.is_cover).length;
  const high = (group: AssetListItem[]) => group.filter((a) => a.rating >= 4).length;
  const bytes = (group: AssetListItem[]) => group.reduce((sum, a) => sum + Math.max(0, a.file_size), 0);
  const kinds = new Map(live.map((a) => [a, kindOf(a)]));
  const total = live.length;
  const byKind = MEDIA_KINDS.map((kind) => {
    const group = live.filter((a) => kinds.get(a) === kind);
    return { media_type: kind, count: group.length, total_bytes: bytes(group), share_ratio: ratio(group.length, total) };
  }).sort((a, b) => b.count - a.count || b.total_bytes - a.total_bytes);
  const providers = new Map<string, AssetListItem[]>();
  for (const a of live) {
    const key = a.provider.trim().toLowerCase() || "manual";
    providers.set(key, [...(providers.get(key) ?? []), a]);
  }
  const byProvider = [...providers]
    .map(([provider, group]) => ({
      provider,
      count: group.length,
      share_ratio: ratio(group.length, total),
      cover_count: covers(group),
      high_rated_count: high(group),
      finalization_rate: ratio(covers(group), group.length),
    }))
    .sort((a, b) => b.count - a.count)
    .slice(0, PROVIDER_ROWS);
  const byProject = projects
    .map((p) => {
      const group = live.filter((a) => a.project_id === p.id);
      const totalAssets = group.length > 0 ? group.length : p.asset_count;
      return {
        project_id: p.id,
        project_name: p.name,
        color: p.color || null,
        total_assets: totalAssets,
        cover_assets: covers(group),
        favorite_assets: group.filter((a) => a.is_favorite).length,
        high_rated_assets: high(group),
        completion_ratio: Math.min(1, ratio(covers(group), totalAssets)),
        total_bytes: bytes(group),
      };
    })
    .sort((a, b) => b.total_assets - a.total_assets);
  // As the core counts them: the words the index holds for each asset.
  const words = live.reduce((sum, a) => sum + (a.word_count ?? 0), 0);
  const slides = live
    .filter((a) => kinds.get(a) === "presentation")
    .reduce((sum, a) => sum + (a.page_count || (a.preview_meta?.slides?.length ?? 0)), 0);
  return {
    generated_at: now,
    total_assets: total,
    total_bytes: Math.max(bytes(live), totalBytesOverride),
    favorite_assets: live.filter((a) => a.is_favorite).length,
    cover_assets: covers(live),
    high_rated_assets: high(live),
    unassigned_assets: live.filter((a) => !a.project_id).length,
    // The lineage, template and workflow figures need the whole index: the page shows none.
    total_lineage_chains: 0,
    total_iterations: 0,
    cross_modal_edges: 0,
    recent_7d_count: live.filter((a) => a.source_created_at >= now - 7 * DAY_MS).length,
    recent_30d_count: live.filter((a) => a.source_created_at >= now - 30 * DAY_MS).length,
    template_count: 0,
    total_words: words,
    total_duration_ms: live.reduce((sum, a) => sum + Math.max(0, a.duration_ms ?? 0), 0),
    total_slides: slides,
    total_pages: live.filter((a) => kinds.get(a) === "document").reduce((sum, a) => sum + (a.page_count ?? 0), 0),
    by_media_type: byKind,
    by_provider: byProvider,
    by_project: byProject,
    workflow_counts: {},
    vault_health: { vault_path: "", is_cache_isolated: true, is_cloud_or_nas: false, storage_hint: "本地缓存 .local-cache 已隔离" },
  };
}

export const KIND_TOTAL = 8;

export interface Figures {
  total: number;
  covers: number;
  activeKinds: number;
  finalPercent: number;
  hoursSaved: number;
  value: number;
  persona: string;
}

export function persona(report: WorkspaceInsightsReport): string {
  const rows = report.by_media_type;
  if (rows.filter((r) => r.count > 0).length >= 5) return "全模态创意导演";
  // The leading kind among those with assets: an empty vault has none.
  switch (rows.find((r) => r.count > 0)?.media_type) {
    case "video":
      return "AI 动态影像制片人";
    case "presentation":
    case "document":
      return "AI 策略与内容架构师";
    case "html":
    case "code":
      return "AI 交互原型工程师";
    case "svg":
      return "矢量系统视觉设计师";
    case "image":
      return "AI 视觉艺术总监";
    default:
      return "全能 AI 资产主理人";
  }
}

export function figures(report: WorkspaceInsightsReport, hoursPerAsset: number, hourlyRate: number): Figures {
  const total = report.total_assets;
  const covers = report.cover_assets;
  const hoursSaved = Math.round(total * hoursPerAsset * 10) / 10;
  return {
    total,
    covers,
    activeKinds: report.by_media_type.filter((r) => r.count > 0).length,
    finalPercent: Math.round(ratio(covers, total) * 100),
    hoursSaved,
    value: Math.round(hoursSaved * hourlyRate),
    persona: persona(report),
  };
}

/** A typed value within its accepted range, else the value before. */
export function acceptTyped(text: string, previous: number, min: number, max: number): number {
  const value = Number(text);
  return text.trim() !== "" && Number.isFinite(value) && value >= min && value <= max ? value : previous;
}

export function formatBytes(bytes: number): string {
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(0)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

export function formatDuration(ms: number): string {
  const minutes = Math.round(ms / 60_000);
  return minutes >= 60 ? `${Math.floor(minutes / 60)} h ${minutes % 60} min` : `${minutes} min`;
}

export const kindLabel = (kind: string) => (isMediaKind(kind) ? MEDIA_KIND_DESCRIPTORS[kind].label : kind);
const pct = (value: number) => `${Math.round(value * 100)}%`;

/** Year-month-day of the UTC date, for the export file names. */
export function utcDate(now = new Date()): string {
  return now.toISOString().slice(0, 10);
}

export function reportFileName(now = new Date()) {
  return `vex3-weekly-report-${utcDate(now)}.md`;
}
export function ledgerFileName(now = new Date()) {
  return `vex3-asset-ledger-${utcDate(now)}.csv`;
}
export function recapFileName(now = new Date()) {
  return `vex3-ai-asset-recap-${utcDate(now)}.png`;
}

/** The weekly management report in Markdown. */
export function weeklyReport(report: WorkspaceInsightsReport, hoursPerAsset: number, hourlyRate: number, now = new Date()): string {
  const f = figures(report, hoursPerAsset, hourlyRate);
  const health = report.vault_health;
  const cell = (text: unknown) => String(text).replace(/\|/g, "\\|").replace(/\n/g, " ");
  const lines = [
    `# 翠隼工作室 AI 资产管理周报（${utcDate(now)}）`,
    "",
    "## 一、核心经营与 ROI 概览",
    "",
    `- 资产总量：${f.total} 件（近 7 日新增 ${report.recent_7d_count} 件），覆盖 ${f.activeKinds}/${KIND_TOTAL} 类创作形态`,
    `- 定稿情况：已定稿 ${f.covers} 件，定稿率 ${f.finalPercent}%，4★+ 候选 ${report.high_rated_assets} 件，待归类 ${report.unassigned_assets} 件`,
    `- 工时 ROI：按 ${hoursPerAsset} h/件 × ¥${hourlyRate}/h 估算，节省约 ${f.hoursSaved} h，折合 ¥${f.value}`,
    `- 全模态体量：${formatBytes(report.total_bytes)} · ${report.total_words} 字 · ${formatDuration(report.total_duration_ms)} · PPT ${report.total_slides} 页 · 文档 ${report.total_pages} 页`,
    `- 本地存储：${health.storage_hint || "本地索引正常"}`,
    "",
    "## 二、项目定稿与可交付进度",
    "",
    "| 项目名称 | 作品总数 | 已定稿 (Cover) | 4★+ 候选 | 定稿率 | 占用体积 |",
    "| --- | --- | --- | --- | --- | --- |",
    ...report.by_project.map(
      (p) =>
        `| ${cell(p.project_name)} | ${p.total_assets} | ${p.cover_assets} | ${p.high_rated_assets} | ${pct(p.completion_ratio)} | ${formatBytes(p.total_bytes)} |`,
    ),
    "",
    "## 三、AI 创作平台产出与定稿 ROI 排行",
    "",
    "| 平台 | 产出件数 | 占比 | 已定稿 | 4★+ 候选 | 定稿率 |",
    "| --- | --- | --- | --- | --- | --- |",
    ...report.by_provider.map(
      (p) =>
        `| ${cell(providerLabel(p.provider))} | ${p.count} | ${pct(p.share_ratio)} | ${p.cover_count} | ${p.high_rated_count} | ${pct(p.finalization_rate)} |`,
    ),
    "",
    "## 四、八大模态资产分布",
    "",
    "| 模态 | 数量 | 占比 | 体积 |",
    "| --- | --- | --- | --- |",
    ...report.by_media_type
      .filter((k) => k.count > 0)
      .map((k) => `| ${kindLabel(k.media_type)} | ${k.count} | ${pct(k.share_ratio)} | ${formatBytes(k.total_bytes)} |`),
    "",
    "> 本报告由翠隼（Brevonix）本地离线实时核算生成，未上传任何云端数据。",
    "",
  ];
  return lines.join("\n");
}

const csvCell = (value: unknown) => `"${String(value ?? "").replace(/"/g, '""')}"`;

/** The asset ledger: a byte-order mark, then every cell quoted, rows joined by LF. */
export function ledgerCsv(report: WorkspaceInsightsReport): string {
  const rows: unknown[][] = [["维度", "名称", "总件数", "已定稿(Cover)", "4★+候选", "定稿率%", "体积(Bytes)"]];
  for (const p of report.by_project) {
    rows.push(["项目空间", p.project_name, p.total_assets, p.cover_assets, p.high_rated_assets, Math.round(p.completion_ratio * 100), p.total_bytes]);
  }
  for (const p of report.by_provider) {
    rows.push(["AI平台", providerLabel(p.provider), p.count, p.cover_count, p.high_rated_count, Math.round(p.finalization_rate * 100), 0]);
  }
  for (const k of report.by_media_type) {
    rows.push(["创作模态", kindLabel(k.media_type), k.count, "", "", Math.round(k.share_ratio * 100), k.total_bytes]);
  }
  return `\uFEFF${rows.map((row) => row.map(csvCell).join(",")).join("\n")}`;
}

/** Base64 of the UTF-8 bytes of a text. */
export function utf8Base64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
