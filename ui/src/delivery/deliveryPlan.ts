/**
 * The choices of the delivery dialog and what they send: presets, platforms, the assets of the
 * chosen scope, the post text preview and the options of `batchDeliverAssets`.
 */
import type { AssetListItem, BatchDeliverOptionsInput, JsonObject } from "../bridge/records.ts";

export type DeliveryMode = "client" | "social";
export type DeliveryScope = "selected" | "visible" | "project";
export type DeliveryFormat = "png" | "webp" | "jpg" | "original";

export interface ImageChoice {
  format: DeliveryFormat;
  quality: number;
  maxEdge: number | null;
}

export const CLIENT_PRESETS: ReadonlyArray<{ id: string; label: string } & ImageChoice> = [
  { id: "clean_png", label: "无损商业交稿 (PNG)", format: "png", quality: 100, maxEdge: null },
  { id: "web_webp", label: "超轻高清提案 (WebP)", format: "webp", quality: 85, maxEdge: 1920 },
  { id: "ecom", label: "电商详情规格 (JPG)", format: "jpg", quality: 86, maxEdge: 1200 },
  { id: "original_clean", label: "全模态原格式脱敏", format: "original", quality: 100, maxEdge: null },
];

export const SOCIAL_PLATFORMS: ReadonlyArray<{ id: string; label: string; topics: readonly string[] } & ImageChoice> = [
  { id: "xhs", label: "小红书图文包", format: "jpg", quality: 90, maxEdge: 2048, topics: ["AI创作", "视觉设计", "作品集", "效率工作流"] },
  { id: "wechat", label: "微信公众号包", format: "jpg", quality: 88, maxEdge: 1920, topics: ["视觉提案", "创意复盘", "数字资产"] },
  { id: "video", label: "抖音 / 视频号 / B站", format: "original", quality: 100, maxEdge: null, topics: ["AI视频", "视觉短片", "创意幕后"] },
  { id: "x", label: "X / Twitter 串文包", format: "webp", quality: 86, maxEdge: 2048, topics: ["AICreative", "VisualDesign", "CreativeWorkflow"] },
];

/** The studio branding as the main window holds it. */
export interface StudioBranding {
  enabled: boolean;
  studio_name: string;
  tagline: string;
  accent_hex: string;
  contact_info: string;
  show_vex_badge: boolean;
  logo_data_url: string | null;
}

export const DEFAULT_BRANDING: StudioBranding = {
  enabled: true,
  studio_name: "翠隼创意工作室",
  tagline: "精选全模态创意提案 · 仅供客户内部审阅",
  accent_hex: "#0e7c86",
  contact_info: "",
  show_vex_badge: false,
  logo_data_url: null,
};

/** The persisted branding keys (as the branding command answers them) over the defaults. */
export function brandingFrom(config: JsonObject | null | undefined): StudioBranding {
  const c = config ?? {};
  const str = (v: unknown, d: string) => (typeof v === "string" ? v : d);
  return {
    enabled: typeof c.enabled === "boolean" ? c.enabled : DEFAULT_BRANDING.enabled,
    studio_name: str(c.brand_name, DEFAULT_BRANDING.studio_name),
    tagline: str(c.brand_tagline, DEFAULT_BRANDING.tagline),
    accent_hex: str(c.accent_hex, DEFAULT_BRANDING.accent_hex),
    contact_info: str(c.contact_info, DEFAULT_BRANDING.contact_info),
    show_vex_badge: typeof c.show_vex_badge === "boolean" ? c.show_vex_badge : DEFAULT_BRANDING.show_vex_badge,
    logo_data_url: typeof c.logo_data_url === "string" ? c.logo_data_url : null,
  };
}

export interface ProjectChoice {
  id: string;
  name: string;
  asset_count: number;
}

export function initialScope(defaultProjectId: string | null, selectedCount: number): DeliveryScope {
  if (defaultProjectId) return "project";
  return selectedCount > 0 ? "selected" : "visible";
}

export function scopeAssets(
  scope: DeliveryScope,
  selected: readonly AssetListItem[],
  visible: readonly AssetListItem[],
  projectId: string,
): AssetListItem[] {
  if (scope === "selected") return [...selected];
  if (scope === "visible") return [...visible];
  return visible.filter((item) => item.project_id === projectId);
}

export function effectiveTotal(scope: DeliveryScope, list: readonly AssetListItem[], project: ProjectChoice | undefined) {
  if (scope === "project" && list.length === 0) return project?.asset_count ?? 0;
  return list.length;
}

/** At most eight topic tags, the assets' own first, each once. */
export function topicTags(list: readonly AssetListItem[], platformId: string): string[] {
  const tags: string[] = [];
  const add = (raw: string) => {
    const tag = raw.trim().replace(/^#+/, "").replace(/\s+/g, "");
    if (tag !== "" && !tags.includes(tag)) tags.push(tag);
  };
  for (const item of list) for (const tag of item.tags ?? []) add(String(tag));
  const platform = SOCIAL_PLATFORMS.find((p) => p.id === platformId) ?? SOCIAL_PLATFORMS[0]!;
  for (const topic of platform.topics) {
    if (tags.length >= 8) break;
    add(topic);
  }
  return tags.slice(0, 8);
}

export function socialPostText(list: readonly AssetListItem[], platformId: string, projectName: string | null): string {
  const title = projectName || (list[0]?.title ?? "") || "本组视觉创作定稿";
  const line = topicTags(list, platformId).map((tag) => `#${tag}`).join(" ");
  if (platformId === "x") return `${title} — curated ${list.length} visual deliverables.\n\n${line}`;
  return `【${title}】精选 ${list.length} 组定稿作品分享 ✨\n\n${line}`;
}

export interface DialogChoices {
  mode: DeliveryMode;
  scope: DeliveryScope;
  projectId: string;
  coversOnly: boolean;
  platform: string;
  image: ImageChoice;
  anonymousNaming: boolean;
  gallery: boolean;
  galleryTheme: "paper" | "dark";
  hideAiProvider: boolean;
  reviewWatermark: boolean;
  byMediaType: boolean;
  promptsFile: boolean;
}

export function deliverOptions(
  c: DialogChoices,
  ids: readonly string[],
  destDir: string,
  branding: StudioBranding,
): BatchDeliverOptionsInput {
  const client = c.mode === "client";
  const brand = branding.enabled;
  return {
    asset_ids: [...ids],
    project_id: c.scope === "project" ? c.projectId || null : null,
    covers_only: c.scope === "project" ? c.coversOnly : false,
    dest_dir: destDir,
    format: c.image.format,
    quality: c.image.quality,
    max_edge: c.image.maxEdge,
    strip_metadata: true,
    safe_anonymous_naming: client ? c.anonymousNaming : true,
    naming_template: client ? (c.anonymousNaming ? "{index}_deliverable_{date}" : "{index}_{title}") : `{index}_${c.platform}`,
    export_prompts_md: client ? c.promptsFile : false,
    by_media_type: client ? c.byMediaType : false,
    delivery_mode: c.mode,
    social_platform: client ? null : c.platform,
    generate_proposal_gallery: client ? c.gallery : false,
    gallery_theme: c.galleryTheme,
    hide_ai_provider: c.hideAiProvider,
    review_watermark: c.reviewWatermark,
    brand_name: brand ? branding.studio_name : null,
    brand_tagline: brand ? branding.tagline : null,
    accent_hex: brand ? branding.accent_hex : null,
    contact_info: brand ? branding.contact_info : null,
    logo_data_url: brand ? branding.logo_data_url : null,
    show_vex_badge: brand ? branding.show_vex_badge : true,
  };
}

/** Whether every delivered file came out with a clean status. */
export function allClean(report: { sanitization_items: ReadonlyArray<{ status: string }> }): boolean {
  return report.sanitization_items.every((item) => item.status !== "unverified" && item.status !== "passthrough_non_raster");
}
