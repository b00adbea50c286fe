import { tokenizeSearch } from "../../search/searchChips.ts";
import type { AssetFilterQueryInput } from "../records.ts";
import { nonBlank } from "./helpers.ts";
import type { AssetListItem, DemoAsset, MockVault } from "./types.ts";
import { hasProject, inProjects, mediaKindOf, projectSubtree } from "./vaultModel.ts";

function synonymTable(rows: Record<string, string[]>): Map<string, string> {
  return new Map(Object.entries(rows).flatMap(([canonical, words]) => words.map((word) => [word, canonical] as const)));
}

const KIND_SYNONYMS = synonymTable({
  image: ["image", "img", "pic", "图片", "图像"],
  video: ["video", "vid", "mp4", "视频"],
  presentation: ["ppt", "pptx", "slide", "slides", "presentation", "演示", "幻灯片"],
  document: ["doc", "docs", "document", "pdf", "md", "markdown", "docx", "文档"],
  svg: ["svg", "vector", "矢量"],
  html: ["html", "web", "artifact", "网页", "原型"],
  code: ["code", "ts", "js", "py", "代码"],
  audio: ["audio", "mp3", "wav", "音频"],
});

const STATUS_SYNONYMS = synonymTable({
  draft: ["draft", "草稿"],
  review: ["review", "待审", "审阅"],
  ready: ["ready", "待发", "就绪"],
  published: ["published", "已发", "已发布"],
});

const CHANNEL_SYNONYMS = synonymTable({
  xhs: ["xhs", "xiaohongshu", "小红书"],
  wechat: ["wechat", "wx", "gzh", "公众号", "微信公众号"],
  bilibili: ["bilibili", "bili", "b站", "哔哩哔哩"],
  douyin: ["douyin", "dy", "抖音", "视频号"],
  zhihu: ["zhihu", "zh", "知乎"],
  x: ["x", "twitter"],
});

const TRUTHY = new Set(["true", "yes", "1", "是"]);

function digits(value: string): number | null {
  const only = value.replace(/\D/g, "");
  return only === "" ? null : Number(only);
}

function haystack(asset: DemoAsset): string {
  const { item } = asset;
  return [
    item.title,
    item.file_name,
    item.user_prompt,
    item.revised_prompt,
    item.text_excerpt,
    item.extracted_text,
    asset.notes,
    item.provider,
    ...item.tags,
  ]
    .filter((part): part is string => typeof part === "string" && part !== "")
    .join("\n")
    .toLowerCase();
}

function publishedOn(item: AssetListItem, value: string): boolean | null {
  const channel = CHANNEL_SYNONYMS.get(value.toLowerCase());
  if (channel === undefined) return null;
  return item.publish_records.some((record) => record.channel === channel && record.status === "published");
}

type Field = { prefix: string[]; test(asset: DemoAsset, value: string): boolean };

/** Prefixed forms, tried in this order after the tag forms. */
const FIELDS: Field[] = [
  {
    prefix: ["type", "类型"],
    test: ({ item }, value) => {
      const word = value.toLowerCase();
      return mediaKindOf(item) === (KIND_SYNONYMS.get(word) ?? word);
    },
  },
  {
    prefix: ["ext", "格式"],
    test: ({ item }, value) =>
      (item.file_name ?? "").toLowerCase().endsWith(`.${value.toLowerCase().replace(/^\./, "")}`),
  },
  {
    prefix: ["star", "stars", "评分"],
    test: ({ item }, value) => {
      const n = digits(value);
      return n === null || item.rating >= n;
    },
  },
  {
    prefix: ["provider", "来源"],
    test: ({ item }, value) => item.provider.toLowerCase() === value.toLowerCase(),
  },
  {
    prefix: ["page", "pages", "页数"],
    test: ({ item }, value) => (item.page_count ?? 0) >= (digits(value) ?? 0),
  },
  {
    prefix: ["duration", "时长"],
    test: ({ item }, value) => (item.duration_ms ?? 0) / 1000 >= (digits(value) ?? 0),
  },
  {
    prefix: ["status", "状态"],
    test: ({ item }, value) => {
      const status = STATUS_SYNONYMS.get(value.toLowerCase());
      return status === undefined || (item.workflow_status || "draft") === status;
    },
  },
  {
    prefix: ["published", "已发"],
    test: ({ item }, value) => publishedOn(item, value) ?? true,
  },
  {
    prefix: ["hit", "爆款"],
    test: ({ item }, value) => {
      const anyHit = item.publish_records.some((record) => record.is_hit);
      return TRUTHY.has(value.toLowerCase()) ? anyHit : !anyHit;
    },
  },
];

/** Splits "prefix:value" (ASCII or full-width colon); null when the token has no colon. */
function splitField(token: string): [prefix: string, value: string] | null {
  const match = /^([^:：]+)[:：](.*)$/u.exec(token);
  return match ? [match[1]!.toLowerCase(), match[2]!] : null;
}

/** Whether one token of the search text admits the asset. */
export function matchesToken(asset: DemoAsset, token: string): boolean {
  const { item } = asset;
  const lowerTags = () => item.tags.map((tag) => tag.toLowerCase());
  if (token.startsWith("#") && token.length > 1) {
    const word = token.slice(1).toLowerCase();
    return lowerTags().some((tag) => tag.includes(word));
  }
  if (token.startsWith("-#") && token.length > 2) {
    const word = token.slice(2).toLowerCase();
    return !lowerTags().includes(word);
  }
  const negated = token.startsWith("-");
  const field = splitField(negated ? token.slice(1) : token);
  if (field) {
    const [prefix, value] = field;
    if (negated && (prefix === "published" || prefix === "已发")) {
      const isPublished = publishedOn(item, value);
      return isPublished === null ? true : !isPublished;
    }
    if (!negated) {
      const known = FIELDS.find((candidate) => candidate.prefix.includes(prefix));
      if (known) return known.test(asset, value);
    }
  }
  const lower = token.toLowerCase();
  if (lower === "has:psd") return item.has_psd_source;
  if (lower === "has:annotation") return item.annotation_count > 0;
  if (lower === "untagged:yes") return item.tags.length === 0;
  if (negated && token.length > 1) return !haystack(asset).includes(token.slice(1).toLowerCase());
  return haystack(asset).includes(lower);
}

/** The search text's tokens without their quotes: a quoted phrase is one token. */
export function searchTokens(search: unknown): string[] {
  const text = nonBlank(search);
  return text === null ? [] : tokenizeSearch(text).map((token) => token.text).filter((token) => token !== "");
}

const ASPECT_TESTS: Record<string, (ratio: number) => boolean> = {
  square: (r) => Math.abs(r - 1) <= 0.15,
  landscape: (r) => r > 1.1,
  portrait: (r) => r < 0.9,
};

/**
 * The asset-list filter as a test of one asset. Everything the filter fixes
 * (search tokens, project subtree) is worked out once, not once per asset.
 */
export function assetFilter(vault: MockVault, filter: AssetFilterQueryInput): (asset: DemoAsset) => boolean {
  const archivedOnly = filter.archived_only === true;
  const mediaType = nonBlank(filter.media_type);
  const projectId = nonBlank(filter.project_id);
  const subtree = projectId && projectId !== "__unassigned__" ? projectSubtree(vault, projectId) : null;
  const categoryId = nonBlank(filter.category_id);
  const conversationId = nonBlank(filter.conversation_id);
  const tag = nonBlank(filter.tag);
  const provider = nonBlank(filter.provider);
  const aspectTest = typeof filter.aspect === "string" ? ASPECT_TESTS[filter.aspect] : undefined;
  const tokens = searchTokens(filter.search);
  return (asset) => {
    const { item } = asset;
    if (item.is_archived !== archivedOnly) return false;
    if (mediaType && mediaType !== "all" && mediaKindOf(item) !== mediaType) return false;
    if (projectId === "__unassigned__") {
      if (hasProject(item)) return false;
    } else if (subtree && !inProjects(item, subtree)) {
      return false;
    }
    if (categoryId && item.category_id !== categoryId) return false;
    if (conversationId && item.canonical_url !== conversationId) return false;
    if (tag && !item.tags.includes(tag)) return false;
    if (provider && item.provider !== provider) return false;
    if (filter.favorites_only === true && !item.is_favorite) return false;
    if (typeof filter.min_rating === "number" && item.rating < filter.min_rating) return false;
    if (filter.has_psd_only === true && !item.has_psd_source) return false;
    if (filter.has_annotations_only === true && item.annotation_count <= 0) return false;
    if (filter.untagged_only === true && item.tags.length > 0) return false;
    if (aspectTest && !(item.width && item.height && aspectTest(item.width / item.height))) return false;
    return tokens.every((token) => matchesToken(asset, token));
  };
}

/** Whether the filter narrows the list beyond a scope, so lineage collapse shows the best match. */
export function filterNarrows(filter: AssetFilterQueryInput): boolean {
  const mediaType = nonBlank(filter.media_type);
  return (
    searchTokens(filter.search).length > 0 ||
    (mediaType !== null && mediaType !== "all") ||
    nonBlank(filter.tag) !== null ||
    nonBlank(filter.provider) !== null ||
    filter.favorites_only === true ||
    (typeof filter.min_rating === "number" && filter.min_rating > 0)
  );
}
