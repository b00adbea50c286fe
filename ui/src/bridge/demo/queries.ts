import { MEDIA_KINDS } from "../../media/mediaKinds.ts";
import type { AssetFilterQueryInput, LineageChainHeadersQueryInput } from "../records.ts";
import type { DemoContext } from "./context.ts";
import { clone, nonBlank, unique } from "./helpers.ts";
import { assetFilter, filterNarrows } from "./search.ts";
import type { AssetListItem, DemoAsset, MockVault } from "./types.ts";
import {
  buildOverview,
  chainMembers,
  edgesBetween,
  findAsset,
  hasProject,
  lineageNode,
  liveAssets,
  mediaKindOf,
  projectSubtree,
  refreshVersionCounts,
} from "./vaultModel.ts";
import { DEMO_VAULT_PATH } from "./vaultIdentity.ts";

const DAY = 86_400_000;
const DEFAULT_PAGE_LIMIT = 200;

const titleCollator = new Intl.Collator("zh-CN");

function shuffled<T>(list: T[]): T[] {
  const out = [...list];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(Math.random() * (i + 1));
    [out[i], out[j]] = [out[j]!, out[i]!];
  }
  return out;
}

function newestFirst(a: AssetListItem, b: AssetListItem): number {
  return b.source_created_at - a.source_created_at;
}

const SORTS: Record<string, (a: AssetListItem, b: AssetListItem) => number> = {
  newest: newestFirst,
  modified: newestFirst,
  oldest: (a, b) => a.source_created_at - b.source_created_at,
  title: (a, b) =>
    titleCollator.compare((a.title || a.file_name || a.id).toLowerCase(), (b.title || b.file_name || b.id).toLowerCase()),
  rating: (a, b) => b.rating - a.rating || newestFirst(a, b),
  largest: (a, b) => b.file_size - a.file_size,
  resolution: (a, b) =>
    (b.width ?? 0) * (b.height ?? 0) - (a.width ?? 0) * (a.height ?? 0) || b.file_size - a.file_size,
};

/** One asset per lineage chain: the newest match when the query narrows, else the cover. */
function collapseLineage(matches: DemoAsset[], narrows: boolean): DemoAsset[] {
  const best = new Map<string, DemoAsset>();
  const better = (a: DemoAsset, b: DemoAsset) => {
    if (!narrows && a.item.is_cover !== b.item.is_cover) return a.item.is_cover;
    return a.item.source_created_at > b.item.source_created_at;
  };
  for (const asset of matches) {
    const current = best.get(asset.item.root_asset_id);
    if (!current || better(asset, current)) best.set(asset.item.root_asset_id, asset);
  }
  const kept = new Set(best.values());
  return matches.filter((asset) => kept.has(asset));
}

function nonNegativeInt(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : fallback;
}

export function listAssetsPage(vault: MockVault, filter: AssetFilterQueryInput | null | undefined) {
  const query = filter ?? {};
  refreshVersionCounts(vault);
  let matches = vault.assets.filter(assetFilter(vault, query));
  if (query.collapse_lineage === true && query.archived_only !== true) {
    matches = collapseLineage(matches, filterNarrows(query));
  }
  const items = matches.map((asset) => asset.item);
  const sortBy = typeof query.sort_by === "string" ? query.sort_by : "newest";
  const sorted = sortBy === "random" ? shuffled(items) : [...items].sort(SORTS[sortBy] ?? newestFirst);
  const offset = nonNegativeInt(query.offset, 0);
  const limit = nonNegativeInt(query.limit, DEFAULT_PAGE_LIMIT);
  const page = sorted.slice(offset, offset + limit).map((item) => clone(item));
  return { items: page, total_matched: sorted.length, has_more: offset + page.length < sorted.length };
}

function chainTitle(cover: AssetListItem, first: AssetListItem): string {
  return (
    nonBlank(cover.title) ??
    nonBlank(first.title) ??
    nonBlank(Array.from(first.user_prompt ?? "").slice(0, 40).join("")) ??
    "未命名创作脉络"
  );
}

/** Every lineage chain of at least two live assets, newest activity first. */
export function listLineageChains(vault: MockVault) {
  const roots = unique(liveAssets(vault).map((asset) => asset.item.root_asset_id));
  const chains = roots.flatMap((rootId) => {
    const members = chainMembers(vault, rootId).map((asset) => asset.item);
    if (members.length < 2) return [];
    const nodes = members.map(lineageNode);
    const edges = edgesBetween(vault, new Set(members.map((item) => item.id)));
    const modalities = unique(nodes.map((node) => node.media_type));
    const newest = (list: AssetListItem[]) =>
      list.reduce<AssetListItem | undefined>(
        (best, item) => (!best || item.source_created_at >= best.source_created_at ? item : best),
        undefined,
      );
    const cover = newest(members.filter((item) => item.is_cover)) ?? newest(members)!;
    return [
      {
        root_asset_id: rootId,
        title: chainTitle(cover, members[0]!),
        project_id: members.find((item) => item.project_id != null)?.project_id ?? null,
        cover_asset_id: cover.id,
        node_count: nodes.length,
        edge_count: edges.length,
        is_cross_modal: modalities.length >= 2,
        modalities,
        providers: unique(members.map((item) => item.provider).filter((provider) => provider.trim() !== "")),
        latest_updated_at: Math.max(...members.map((item) => item.source_created_at)),
        nodes,
        edges,
      },
    ];
  });
  return chains.sort((a, b) => b.latest_updated_at - a.latest_updated_at);
}

const HEADER_LIMIT_DEFAULT = 60;
const HEADER_LIMIT_MAX = 300;
const PROJECT_ANCESTOR_STEPS = 16;

export function listLineageChainHeaders(vault: MockVault, query: LineageChainHeadersQueryInput | null | undefined) {
  const q = query ?? {};
  const parents = new Map(vault.projects.map((project) => [project.id, project.parent_id]));
  const projectCounts: Record<string, number> = {};
  let unassignedCount = 0;
  const chains = listLineageChains(vault).map((chain) => {
    const projectSet = new Set<string>();
    if (chain.project_id) projectSet.add(chain.project_id);
    for (const node of chain.nodes) {
      const item = findAsset(vault, node.id)!.item;
      if (item.project_id) projectSet.add(item.project_id);
      for (const id of item.project_ids) if (id) projectSet.add(id);
    }
    if (projectSet.size === 0) unassignedCount += 1;
    const counted = new Set<string>();
    for (const projectId of projectSet) {
      let current: string | null | undefined = projectId;
      for (let step = 0; current && step <= PROJECT_ANCESTOR_STEPS; step++) {
        counted.add(current);
        current = parents.get(current);
      }
    }
    for (const id of counted) projectCounts[id] = (projectCounts[id] ?? 0) + 1;

    const cover = chain.nodes.find((node) => node.id === chain.cover_asset_id)!;
    const thumbs = unique(
      [cover.thumb_url, ...[...chain.nodes].reverse().map((node) => node.thumb_url)].filter((url) => url),
    ).slice(0, 4);
    const searchText = [
      chain.title,
      ...chain.modalities,
      ...chain.providers,
      ...chain.nodes.flatMap((node) => [node.title ?? "", node.user_prompt ?? ""]),
    ]
      .join(" ")
      .toLowerCase();
    const header = {
      root_asset_id: chain.root_asset_id,
      title: chain.title,
      project_id: chain.project_id,
      project_ids: [...projectSet].sort(),
      cover_asset_id: chain.cover_asset_id,
      cover_thumb_url: cover.thumb_url || "",
      cover_media_type: cover.media_type || "image",
      node_count: chain.node_count,
      edge_count: chain.edge_count,
      is_cross_modal: chain.is_cross_modal,
      modalities: chain.modalities,
      providers: chain.providers,
      latest_updated_at: chain.latest_updated_at,
      preview_thumbs: thumbs,
    };
    return { header, projectSet, searchText };
  });

  const projectId = nonBlank(q.project_id);
  const subtree = projectId && projectId !== "__unassigned__" ? projectSubtree(vault, projectId) : null;
  const search = (nonBlank(q.search) ?? "").toLowerCase();
  const searched = chains.filter(({ projectSet, searchText }) => {
    if (projectId === "__unassigned__" && projectSet.size > 0) return false;
    if (subtree && ![...projectSet].some((id) => subtree.has(id))) return false;
    return search === "" || searchText.includes(search);
  });
  const crossModalCount = searched.filter((chain) => chain.header.is_cross_modal).length;
  const kind = q.filter_kind;
  const matched = searched.filter(
    ({ header }) =>
      (kind !== "cross_modal" || header.is_cross_modal) && (kind !== "single_modal" || !header.is_cross_modal),
  );
  const offset = nonNegativeInt(q.offset, 0);
  const requested = nonNegativeInt(q.limit, HEADER_LIMIT_DEFAULT);
  const limit = Math.min(HEADER_LIMIT_MAX, Math.max(1, requested));
  const items = matched.slice(offset, offset + limit).map((chain) => chain.header);
  return {
    items,
    total_all: chains.length,
    total_matched: matched.length,
    cross_modal_count: crossModalCount,
    single_modal_count: searched.length - crossModalCount,
    has_more: offset + items.length < matched.length,
    project_counts: projectCounts,
    unassigned_count: unassignedCount,
  };
}

export function listConversations(vault: MockVault) {
  const groups = new Map<string, AssetListItem[]>();
  for (const { item } of liveAssets(vault)) {
    if (!item.canonical_url) continue;
    const group = groups.get(item.canonical_url) ?? [];
    group.push(item);
    groups.set(item.canonical_url, group);
  }
  return [...groups].map(([url, items]) => {
    const first = items[0]!;
    return {
      id: url,
      provider: first.provider,
      external_conv_id: url,
      title: first.conversation_title || first.title || "AI 对话",
      canonical_url: url,
      asset_count: items.length,
      unassigned_count: items.filter((item) => !item.project_id).length,
      project_ids: unique(items.map((item) => item.project_id).filter((id): id is string => !!id)),
      last_captured_at: Math.max(...items.map((item) => item.source_created_at)),
      sample_thumbs: items.map((item) => item.thumb_url).filter((url) => url).slice(0, 6),
      sample_prompt: first.user_prompt,
    };
  });
}

const ratio = (part: number, whole: number) => (whole === 0 ? 0 : part / whole);

function slideCount(item: AssetListItem): number {
  return item.page_count ?? item.preview_meta?.slides?.length ?? 0;
}

export function workspaceInsights(ctx: DemoContext) {
  const { vault } = ctx;
  const now = Date.now();
  const live = liveAssets(vault).map((asset) => asset.item);
  const total = live.length;
  const roots = new Set(live.map((item) => item.root_asset_id));
  const kinds = new Map(live.map((item) => [item.id, mediaKindOf(item)]));
  const liveIds = new Set(live.map((item) => item.id));
  const sum = (list: AssetListItem[], pick: (item: AssetListItem) => number) =>
    list.reduce((acc, item) => acc + pick(item), 0);
  const byKind = MEDIA_KINDS.map((kind) => {
    const group = live.filter((item) => kinds.get(item.id) === kind);
    return {
      media_type: kind,
      count: group.length,
      total_bytes: sum(group, (item) => item.file_size),
      share_ratio: ratio(group.length, total),
    };
  }).sort((a, b) => b.count - a.count);
  const providers = new Map<string, AssetListItem[]>();
  for (const item of live) {
    const key = item.provider.trim().toLowerCase() || "manual";
    providers.set(key, [...(providers.get(key) ?? []), item]);
  }
  const byProvider = [...providers]
    .map(([provider, group]) => {
      const covers = group.filter((item) => item.is_cover).length;
      return {
        provider,
        count: group.length,
        share_ratio: ratio(group.length, total),
        cover_count: covers,
        high_rated_count: group.filter((item) => item.rating >= 4).length,
        finalization_rate: ratio(covers, group.length),
      };
    })
    .sort((a, b) => b.count - a.count);
  const workflowCounts = { draft: 0, review: 0, ready: 0, published: 0 };
  for (const item of live) {
    const status = (item.workflow_status || "draft") as keyof typeof workflowCounts;
    if (status in workflowCounts) workflowCounts[status] += 1;
  }
  return {
    generated_at: now,
    total_assets: total,
    total_bytes: sum(live, (item) => item.file_size),
    favorite_assets: live.filter((item) => item.is_favorite).length,
    cover_assets: live.filter((item) => item.is_cover).length,
    high_rated_assets: live.filter((item) => item.rating >= 4).length,
    unassigned_assets: live.filter((item) => !item.project_id).length,
    total_lineage_chains: roots.size,
    total_iterations: Math.max(0, total - roots.size),
    cross_modal_edges: vault.edges.filter(
      (edge) =>
        liveIds.has(edge.parent_asset_id) &&
        liveIds.has(edge.child_asset_id) &&
        kinds.get(edge.parent_asset_id) !== kinds.get(edge.child_asset_id),
    ).length,
    recent_7d_count: live.filter((item) => item.source_created_at >= now - 7 * DAY).length,
    recent_30d_count: live.filter((item) => item.source_created_at >= now - 30 * DAY).length,
    template_count: vault.prompt_templates.length,
    total_words: sum(live, (item) => item.word_count ?? 0),
    total_duration_ms: sum(live, (item) => item.duration_ms ?? 0),
    total_slides: sum(
      live.filter((item) => kinds.get(item.id) === "presentation"),
      slideCount,
    ),
    total_pages: sum(
      live.filter((item) => kinds.get(item.id) !== "presentation"),
      (item) => item.page_count ?? 0,
    ),
    by_media_type: byKind,
    by_provider: byProvider,
    by_project: vault.projects.map((project) => {
      const group = live.filter((item) => item.project_id === project.id);
      const covers = group.filter((item) => item.is_cover).length;
      return {
        project_id: project.id,
        project_name: project.name,
        color: project.color,
        total_assets: group.length,
        cover_assets: covers,
        favorite_assets: group.filter((item) => item.is_favorite).length,
        high_rated_assets: group.filter((item) => item.rating >= 4).length,
        completion_ratio: ratio(covers, group.length),
        total_bytes: sum(group, (item) => item.file_size),
      };
    }),
    workflow_counts: workflowCounts,
    vault_health: {
      vault_path: DEMO_VAULT_PATH,
      is_cache_isolated: true,
      is_cloud_or_nas: false,
      storage_hint: "资产库位于本机磁盘，索引与缓存独立存放，读写性能最佳。",
    },
  };
}

const VISUAL_KINDS = new Set(["image", "video"]);

function displayTitle(item: AssetListItem): string {
  return item.title || item.file_name || item.id;
}

export function workspaceCockpit(ctx: DemoContext) {
  const { vault } = ctx;
  const overview = buildOverview(ctx);
  const live = liveAssets(vault).map((asset) => asset.item);
  const total = overview.total_assets;
  const visual = live.filter((item) => VISUAL_KINDS.has(mediaKindOf(item)));
  const visualWithThumbs = visual.filter((item) => item.thumb_url);
  const recipeSource = [...visual, ...live.filter((item) => !VISUAL_KINDS.has(mediaKindOf(item)))];
  const [parent, child] = visualWithThumbs;
  return {
    total_assets: total,
    recent_7d_assets: Math.min(total, 18),
    conversation_count: overview.conversation_count,
    recipe_count: vault.prompt_templates.length,
    style_kit_count: ctx.services.styleKits.length,
    project_count: vault.projects.length,
    active_sessions: clone(ctx.services.workbenchSessions),
    recent_projects: overview.projects.slice(0, 4).map((project) => {
      const members = live.filter((item) => item.project_id === project.id || item.project_ids.includes(project.id));
      const coverItem =
        members.find((item) => VISUAL_KINDS.has(mediaKindOf(item)) && item.thumb_url) ??
        members.find((item) => item.thumb_url);
      return {
        project_id: project.id,
        name: project.name,
        color: project.color,
        asset_count: project.asset_count,
        lineage_count: Math.max(1, Math.floor(project.asset_count / 2)),
        last_updated_at: Date.now() - 3_600_000,
        cover_thumb_url: coverItem?.thumb_url ?? null,
      };
    }),
    triage: {
      duplicate_cluster_count: 1,
      duplicate_redundant_items: 2,
      unlinked_lineage_count: 1,
      distillable_recipe_count: Math.min(3, visual.length > 0 ? visual.length : live.length),
      unassigned_count: live.filter((item) => !hasProject(item)).length,
      recent_ingested_24h: Math.min(6, total),
    },
    unlinked_candidates:
      parent && child
        ? [
            {
              candidate_id: `lin_${parent.id}_${child.id}`,
              parent_asset_id: parent.id,
              child_asset_id: child.id,
              parent_title: displayTitle(parent),
              child_title: displayTitle(child),
              parent_thumb_url: parent.thumb_url,
              child_thumb_url: child.thumb_url,
              reason: "提示词高度相似且生成时间接近，疑似同一创作脉络",
              similarity_pct: 78,
            },
          ]
        : [],
    recipe_candidates: recipeSource.slice(0, 3).map((item) => ({
      asset_id: item.id,
      root_asset_id: item.root_asset_id,
      title: displayTitle(item),
      thumb_url: item.thumb_url,
      version_count: item.version_count,
      rating: item.rating,
      prompt_preview: Array.from(item.user_prompt ?? "").slice(0, 80).join(""),
      reason: item.rating >= 4 ? `高分作品（${item.rating}★），提示词值得沉淀为配方` : "多次迭代的成熟提示词",
    })),
  };
}

export function assetTextContent(vault: MockVault, assetId: string): string {
  const asset = findAsset(vault, assetId);
  return asset?.textContent ?? asset?.item.extracted_text ?? "";
}
