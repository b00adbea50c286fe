import type { AssetListItem, LineageNodeItem } from "../bridge/records.ts";
import type { OfflineGalleryArgs } from "../bridge/nativeApi.ts";
import type { StudioBranding } from "./deliveryPlan.ts";

export type ShareOutput = "recipe_card" | "contact_sheet" | "offline_html";
export type CardAspect = "3:4" | "16:9" | "1:1";
export type ImageTheme = "darkroom" | "paper";
export type SheetSource = "selected" | "lineage";
export type GalleryScope = "selected" | "canvas" | "project";

export const PRODUCT_SIGNATURE = "翠隼 · Brevonix 4.2";
export const EMPTY_SCOPE_MESSAGE = "当前所选范围暂无可打包作品，请切换范围后重试";

export interface ShareInputs {
  hasDetail: boolean;
  selectedCount: number;
  activeProjectId: string | null;
  projectCount: number;
  canvasCount: number;
  theme: string;
}

export function initialOutput(i: ShareInputs): ShareOutput {
  if (i.selectedCount >= 2) return "offline_html";
  return i.hasDetail ? "recipe_card" : "offline_html";
}
export const initialImageTheme = (theme: string): ImageTheme => (theme === "light" || theme === "paper" ? "paper" : "darkroom");
export const initialSheetSource = (selectedCount: number): SheetSource => (selectedCount >= 2 ? "selected" : "lineage");
export function initialGalleryScope(i: ShareInputs): GalleryScope {
  if (i.selectedCount > 0) return "selected";
  if (i.activeProjectId && i.projectCount > 0) return "project";
  if (i.canvasCount > 0) return "canvas";
  return "selected";
}
export function initialGalleryTitle(b: StudioBranding): string {
  const name = b.studio_name.trim();
  return b.enabled && name !== "" ? `${name} · 全模态创意提案审阅包` : "翠隼 · Brevonix 4.2 客户离线提案画廊";
}

/** The signature printed on cards and sheets, whether the product's badge shows, and the accent. */
export function shareLook(b: StudioBranding, theme: ImageTheme) {
  const name = b.studio_name.trim();
  return {
    signature: b.enabled && name !== "" ? name : PRODUCT_SIGNATURE,
    badgeHidden: b.enabled && !b.show_vex_badge,
    accent: b.enabled && b.accent_hex ? b.accent_hex : theme === "paper" ? "#0e7c86" : "#5ac8cc",
    logo: b.enabled && b.logo_data_url ? b.logo_data_url : "/brev-mark.png",
  };
}

/** Columns by count: all in one row up to 3, 3 up to 6, else 4; tiles 368 × 388, 24 apart. */
export function contactSheetLayout(count: number) {
  const columns = count <= 3 ? Math.max(1, count) : count <= 6 ? 3 : 4;
  const rows = Math.max(1, Math.ceil(count / columns));
  const tileW = 368;
  const tileH = 388;
  const gap = 24;
  const margin = 56;
  const header = 88;
  const footer = 40;
  return {
    columns,
    rows,
    tileW,
    tileH,
    gap,
    margin,
    header,
    width: margin * 2 + columns * tileW + (columns - 1) * gap,
    height: margin * 2 + header + footer + rows * tileH + (rows - 1) * gap,
  };
}

export interface SheetItem {
  id: string;
  label: string;
  title: string;
  rating: number;
  kind: string;
  picture: string | null;
  cover: boolean;
}

/** The sheet's tiles: the first 16 selected, labelled #01…, or the first 12 versions V1…. */
export function contactSheetItems(source: SheetSource, selected: readonly AssetListItem[], lineage: readonly LineageNodeItem[]): SheetItem[] {
  const two = (n: number) => String(n).padStart(2, "0");
  if (source === "selected" && selected.length >= 2) {
    return selected.slice(0, 16).map((item, i) => ({
      id: item.id,
      label: `#${two(i + 1)}`,
      title: (item.title ?? "").trim() || (item.user_prompt ?? "").slice(0, 26) || item.file_name || item.id,
      rating: typeof item.rating === "number" ? item.rating : 0,
      kind: item.media_type,
      picture: item.thumb_url || item.original_url || null,
      cover: false,
    }));
  }
  return lineage.slice(0, 12).map((node, i) => ({
    id: node.id,
    label: `V${i + 1}`,
    title: (node.title ?? "").trim() || (node.user_prompt ?? "").slice(0, 26) || `版本 V${i + 1}`,
    rating: node.is_cover ? 5 : 0,
    kind: node.media_type,
    picture: node.thumb_url || node.original_url || null,
    cover: node.is_cover,
  }));
}

/** The proposed gallery file: the client name, else the title, made safe, then "-gallery.html". */
export function galleryFileName(clientName: string, title: string): string {
  const base = (clientName.trim() || title.trim()).replace(/(\s|[\\/:*?"<>|])+/g, "-").slice(0, 36);
  return `${base || "vex3-proposal"}-gallery.html`;
}

/** The card's default file name: the aspect with its colon as the letter x. */
export const cardFileName = (aspect: CardAspect) => `vex3_recipe_${aspect.replace(":", "x")}.png`;
export const sheetFileName = (source: SheetSource) => (source === "lineage" ? "vex3_version_evolution.png" : "vex3_contact_sheet.png");

/**
 * The ids a gallery packs for a scope. A project's listed assets (or, when the list fails, the
 * gallery's rows of that project) are kept to covers when asked, unless none is a cover.
 */
export async function galleryAssetIds(
  scope: GalleryScope,
  input: {
    selectedIds: readonly string[];
    lineageIds: readonly string[];
    canvas: readonly AssetListItem[];
    projectId: string;
    coversOnly: boolean;
    listProject(projectId: string): Promise<AssetListItem[]>;
  },
): Promise<string[]> {
  if (scope === "selected") return input.selectedIds.length > 0 ? [...input.selectedIds] : [...input.lineageIds];
  if (scope === "canvas") return input.canvas.map((item) => item.id);
  let listed: AssetListItem[];
  try {
    listed = await input.listProject(input.projectId);
  } catch {
    listed = input.canvas.filter((item) => item.project_id === input.projectId);
  }
  const covers = listed.filter((item) => item.is_cover === true);
  return (input.coversOnly && covers.length > 0 ? covers : listed).map((item) => item.id);
}

export interface GalleryChoice {
  title: string;
  includePrompts: boolean;
  theme: "paper" | "dark";
  hideAiProvider: boolean;
  reviewWatermark: boolean;
  clientName: string;
  proposalVersion: string;
  galleryLang: "zh" | "en";
}

export function offlineGalleryArgs(ids: string[], destPath: string, c: GalleryChoice, b: StudioBranding, appVersion: string): OfflineGalleryArgs {
  const on = b.enabled;
  const badgeHidden = on && !b.show_vex_badge;
  return {
    assetIds: ids,
    destPath,
    title: c.title.trim() || `翠隼 · Brevonix ${appVersion} 客户离线提案画廊`,
    includePrompts: c.includePrompts,
    brandName: on ? b.studio_name : null,
    brandTagline: on ? b.tagline : null,
    theme: c.theme,
    accentHex: on && b.accent_hex ? b.accent_hex : c.theme === "paper" ? "#0e7c86" : "#5ac8cc",
    contactInfo: on ? b.contact_info : null,
    showVexBadge: badgeHidden ? false : b.show_vex_badge,
    logoDataUrl: on ? b.logo_data_url : null,
    hideAiProvider: c.hideAiProvider,
    reviewWatermark: c.reviewWatermark,
    clientName: c.clientName.trim() || null,
    proposalVersion: c.proposalVersion.trim() || null,
    galleryLang: c.galleryLang,
  };
}
