import type { AssetFilterQueryInput, VaultOverviewState } from "../bridge/records.ts";
import { isMediaKind, MEDIA_KIND_DESCRIPTORS } from "../media/mediaKinds.ts";
import { tr } from "../i18n/language.ts";

export const SCOPE_MODES = [
  "cockpit",
  "all",
  "extension",
  "conversations",
  "conversation_detail",
  "trails",
  "templates",
  "favorites",
  "unassigned",
  "trash",
  "smart_folder",
  "project",
  "category",
  "tag",
  "provider",
] as const;

export type ScopeMode = (typeof SCOPE_MODES)[number];

/** What the workbench shows: a mode and, for some modes, the id or name it is about. */
export interface Scope {
  mode: ScopeMode;
  value?: string;
  label?: string;
}

export const ALL_SCOPE: Scope = { mode: "all" };

/** Modes with views of their own: no asset list, no gallery controls, no inspector. */
export const SPECIAL_MODES: ReadonlySet<ScopeMode> = new Set([
  "cockpit",
  "conversations",
  "trails",
  "templates",
  "extension",
]);

export function isSpecialMode(mode: ScopeMode): boolean {
  return SPECIAL_MODES.has(mode);
}

export function scopesEqual(a: Scope, b: Scope): boolean {
  return a.mode === b.mode && (a.value ?? "") === (b.value ?? "");
}

export const SCOPE_HISTORY_LIMIT = 32;

/** The history after leaving `current` for `next`; an equal scope leaves it as it is. */
export function pushScopeHistory(history: readonly Scope[], current: Scope, next: Scope): Scope[] {
  if (scopesEqual(current, next)) return [...history];
  const out = [...history, current];
  return out.length > SCOPE_HISTORY_LIMIT ? out.slice(out.length - SCOPE_HISTORY_LIMIT) : out;
}

/** The per-tab filter inputs of the gallery. */
export interface GalleryFilters {
  mediaTypeFilter: string;
  aspectFilter: string;
  colorFilter: string;
  colorHex: string;
  sortBy: string;
  minRating: number;
  hasPsdOnly: boolean;
  hasAnnotationsOnly: boolean;
  untaggedOnly: boolean;
}

export const DEFAULT_FILTERS: Readonly<GalleryFilters> = {
  mediaTypeFilter: "all",
  aspectFilter: "all",
  colorFilter: "all",
  colorHex: "",
  sortBy: "newest",
  minRating: 0,
  hasPsdOnly: false,
  hasAnnotationsOnly: false,
  untaggedOnly: false,
};

/** The filters with everything but the sort back at "all". */
export function resetFilters(filters: GalleryFilters): GalleryFilters {
  return { ...DEFAULT_FILTERS, sortBy: filters.sortBy };
}

/** Whether any filter control (not the sort) narrows the list. */
export function anyFilterActive(filters: GalleryFilters): boolean {
  return (
    filters.mediaTypeFilter !== "all" ||
    filters.aspectFilter !== "all" ||
    filters.colorFilter !== "all" ||
    filters.colorHex !== "" ||
    filters.minRating > 0 ||
    filters.hasPsdOnly ||
    filters.hasAnnotationsOnly ||
    filters.untaggedOnly
  );
}

/** The number the filter button shows: media type, aspect, colour (one), rating and each toggle. */
export function activeFilterCount(filters: GalleryFilters): number {
  return [
    filters.mediaTypeFilter !== "all",
    filters.aspectFilter !== "all",
    filters.colorFilter !== "all" || filters.colorHex !== "",
    filters.minRating > 0,
    filters.hasPsdOnly,
    filters.hasAnnotationsOnly,
    filters.untaggedOnly,
  ].filter(Boolean).length;
}

export interface FilterInputs {
  scope: Scope;
  appliedSearch: string;
  filters: GalleryFilters;
  collapseLineage: boolean;
}

/** The `AssetFilterQueryInput` the list commands receive; absent values are left out. */
/** Rows of one gallery page. */
export const PAGE_SIZE = 200;

export function buildAssetFilter(
  { scope, appliedSearch, filters, collapseLineage }: FilterInputs,
  limit: number,
  offset: number,
  options: { withMediaType?: boolean } = {},
): AssetFilterQueryInput {
  const filter: AssetFilterQueryInput = {};
  if (appliedSearch !== "") filter.search = appliedSearch;
  if (options.withMediaType !== false && filters.mediaTypeFilter !== "all") filter.media_type = filters.mediaTypeFilter;
  const value = scope.value ?? "";
  switch (scope.mode) {
    case "project":
      filter.project_id = value;
      break;
    case "unassigned":
      filter.project_id = "__unassigned__";
      break;
    case "category":
      filter.category_id = value;
      break;
    case "conversation_detail":
      filter.conversation_id = value;
      break;
    case "tag":
      filter.tag = value;
      break;
    case "provider":
      filter.provider = value;
      break;
    default:
      break;
  }
  if (filters.aspectFilter !== "all") filter.aspect = filters.aspectFilter;
  if (filters.colorFilter !== "all") filter.color_family = filters.colorFilter;
  if (filters.colorHex !== "") filter.color_hex = filters.colorHex;
  filter.sort_by = filters.sortBy || "newest";
  if (filters.minRating > 0) filter.min_rating = filters.minRating;
  if (scope.mode === "favorites") filter.favorites_only = true;
  if (scope.mode === "trash") filter.archived_only = true;
  if (filters.hasPsdOnly) filter.has_psd_only = true;
  if (filters.hasAnnotationsOnly) filter.has_annotations_only = true;
  if (filters.untaggedOnly) filter.untagged_only = true;
  filter.collapse_lineage = collapseLineage;
  filter.limit = limit;
  filter.offset = offset;
  return filter;
}

/** The query a smart folder saved from the current filters holds. */
export function smartFolderQuery(search: string, filters: GalleryFilters): string {
  const parts = [search.trim()];
  if (filters.mediaTypeFilter !== "all") parts.push(`type:${filters.mediaTypeFilter}`);
  if (filters.aspectFilter !== "all") parts.push(`ratio:${filters.aspectFilter}`);
  if (filters.colorHex !== "") parts.push(`color:${filters.colorHex}`);
  else if (filters.colorFilter !== "all") parts.push(`color:${filters.colorFilter}`);
  if (filters.minRating > 0) parts.push(`stars:${filters.minRating}+`);
  if (filters.hasPsdOnly) parts.push("has:psd");
  if (filters.hasAnnotationsOnly) parts.push("has:annotation");
  if (filters.untaggedOnly) parts.push("untagged:yes");
  return parts.filter((part) => part !== "").join(" ");
}

/** The name field's first value: the query's first 18 characters, or a generic name. */
export function proposedSmartFolderName(query: string): string {
  const head = Array.from(query).slice(0, 18).join("");
  return head === "" ? tr("自定义筛选", "Custom Filter") : head;
}

function nameById(list: readonly { id: string; name: string }[] | undefined, id: string | undefined): string | null {
  if (!list || !id) return null;
  return list.find((entry) => entry.id === id)?.name || null;
}

export function mediaKindLabel(kind: string): string {
  return isMediaKind(kind) ? MEDIA_KIND_DESCRIPTORS[kind].label : kind;
}

/** The title of a scope for the title bar and the tab bar. */
export function scopeTitle(scope: Scope, mediaTypeFilter: string, overview: VaultOverviewState | null): string {
  const filtered = mediaTypeFilter !== "all" && mediaTypeFilter !== "";
  const suffix = filtered ? ` · ${mediaKindLabel(mediaTypeFilter)}` : "";
  const label = scope.label && scope.label !== "" ? scope.label : null;
  switch (scope.mode) {
    case "cockpit":
      return tr("创作驾驶舱", "Cockpit");
    case "all":
      return filtered ? mediaKindLabel(mediaTypeFilter) : tr("全部 AI 资产", "All AI Assets");
    case "extension":
      return tr("浏览器副驾", "Browser Copilot");
    case "conversations":
      return tr("按对话分组", "By Conversation");
    case "conversation_detail":
      return (label ?? tr("对话详情", "Conversation")) + suffix;
    case "trails":
      return tr("创作脉络", "Creative Trails");
    case "templates":
      return tr("提示词与风格库", "Prompts & Styles");
    case "favorites":
      return tr("星标收藏", "Favourites") + suffix;
    case "unassigned":
      return tr("待整理", "Unsorted") + suffix;
    case "trash":
      return tr("回收站", "Trash");
    case "smart_folder":
      return label ?? nameById(overview?.smart_folders, scope.value) ?? tr("智能文件夹", "Smart Folder");
    case "project":
      return (label ?? nameById(overview?.projects, scope.value) ?? tr("项目资产", "Project")) + suffix;
    case "category":
      return (label ?? nameById(overview?.categories, scope.value) ?? tr("分类资产", "Category")) + suffix;
    case "tag":
      return (label ?? (scope.value ? `#${scope.value}` : tr("标签筛选", "Tag"))) + suffix;
    case "provider":
      return `${tr("来源", "Source")} · ${(scope.value ?? "").toUpperCase()}${suffix}`;
  }
}

const PLACEHOLDERS: Partial<Record<ScopeMode, readonly [string, string]>> = {
  cockpit: ["快速检索资产、提示词或点右侧「助手」下达批处理指令…", "Search assets and prompts, or ask the Assistant for batch work…"],
  extension: ["浏览或筛选扩展中发现的资源…", "Browse or filter what the extension found…"],
  trails: ["筛选脉络标题、提示词或模态…", "Filter trails by title, prompt or kind…"],
  conversations: ["筛选对话标题、平台或项目…", "Filter conversations by title, platform or project…"],
  templates: ["搜索提示词标题、风格套件或变量…", "Search prompt titles, style kits or variables…"],
};

export function searchPlaceholder(mode: ScopeMode): string {
  const [zh, en] = PLACEHOLDERS[mode] ?? ["搜正文、提示词或 #标签…", "Search text, prompts or #tags…"];
  return tr(zh, en);
}
