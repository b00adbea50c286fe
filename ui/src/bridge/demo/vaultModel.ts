import { assetMediaKind, type MediaKind } from "../../media/mediaKinds.ts";
import type { DemoContext } from "./context.ts";
import { clone, unique } from "./helpers.ts";
import type { AssetDetail, UndoStateView, VaultOverviewState } from "../records.generated.ts";
import type { AssetListItem, DemoAsset, LineageEdge, MockVault } from "./types.ts";
import {
  DEMO_EXTENSION_DIR,
  DEMO_RECENT_VAULTS,
  DEMO_RPC_PORT,
  DEMO_VAULT_NAME,
  DEMO_VAULT_PATH,
} from "./vaultIdentity.ts";

/** The undo history keeps this many steps; one more drops the oldest. */
export const UNDO_LIMIT = 40;

export function mediaKindOf(item: AssetListItem): MediaKind {
  return assetMediaKind(item.media_type, item.mime_type, item.file_name);
}

export function liveAssets(vault: MockVault): DemoAsset[] {
  return vault.assets.filter((asset) => !asset.item.is_archived);
}

export function findAsset(vault: MockVault, assetId: unknown): DemoAsset | undefined {
  return typeof assetId === "string" ? vault.assets.find((asset) => asset.item.id === assetId) : undefined;
}

export function hasProject(item: AssetListItem): boolean {
  return item.project_id != null || item.project_ids.length > 0;
}

/** Every asset's version count becomes the number of live assets sharing its root. */
export function refreshVersionCounts(vault: MockVault): void {
  const counts = new Map<string, number>();
  for (const { item } of liveAssets(vault)) {
    counts.set(item.root_asset_id, (counts.get(item.root_asset_id) ?? 0) + 1);
  }
  for (const { item } of vault.assets) item.version_count = counts.get(item.root_asset_id) || 1;
}

/** A project and all its descendants, following parent links breadth first. */
export function projectSubtree(vault: MockVault, projectId: string): Set<string> {
  const subtree = new Set([projectId]);
  const queue = [projectId];
  while (queue.length > 0) {
    const parent = queue.shift();
    for (const project of vault.projects) {
      if (project.parent_id === parent && !subtree.has(project.id)) {
        subtree.add(project.id);
        queue.push(project.id);
      }
    }
  }
  return subtree;
}

export function inProjects(item: AssetListItem, projects: Set<string>): boolean {
  return (item.project_id != null && projects.has(item.project_id)) || item.project_ids.some((id) => projects.has(id));
}

/** Live members of the asset's lineage chain, oldest first. */
export function chainMembers(vault: MockVault, rootId: string): DemoAsset[] {
  return liveAssets(vault)
    .filter((asset) => asset.item.root_asset_id === rootId)
    .sort((a, b) => a.item.source_created_at - b.item.source_created_at);
}

export function edgesBetween(vault: MockVault, memberIds: Set<string>): LineageEdge[] {
  return vault.edges
    .filter((edge) => memberIds.has(edge.parent_asset_id) && memberIds.has(edge.child_asset_id))
    .map((edge) => ({ ...edge }));
}

/** One asset seen as a node of its lineage chain. */
export function lineageNode(item: AssetListItem) {
  return {
    id: item.id,
    media_type: item.media_type || "image",
    mime_type: item.mime_type,
    file_name: item.file_name,
    title: item.title,
    origin_type: item.origin_type,
    provider: item.provider,
    user_prompt: item.user_prompt,
    revised_prompt: item.revised_prompt,
    is_cover: item.is_cover,
    has_psd_source: item.has_psd_source,
    source_created_at: item.source_created_at,
    thumb_url: item.thumb_url,
    original_url: item.original_url,
    width: item.width,
    height: item.height,
    duration_ms: item.duration_ms,
    page_count: item.page_count,
    word_count: item.word_count,
    code_language: item.code_language,
    text_excerpt: item.text_excerpt,
    preview_meta: clone(item.preview_meta),
  };
}

/** The asset detail record; throws "Asset not found: <id>" for an unknown id. */
export function assetDetail(vault: MockVault, assetId: string) {
  refreshVersionCounts(vault);
  const asset = findAsset(vault, assetId);
  if (!asset) throw new Error(`Asset not found: ${assetId}`);
  const { item } = asset;
  const members = chainMembers(vault, item.root_asset_id);
  const memberIds = new Set(members.map((member) => member.item.id));
  const { extracted_text: _fullText, ...row } = clone(item);
  const detail: AssetDetail = {
    item: row,
    root_user_prompt: members[0]?.item.user_prompt ?? null,
    thread_context: asset.thread_context,
    notes: asset.notes,
    annotations: clone(asset.annotations ?? []),
    sha256: asset.sha256,
    mime_type: item.mime_type || "image/webp",
    file_name: item.file_name,
    duration_ms: item.duration_ms,
    page_count: item.page_count,
    word_count: item.word_count,
    code_language: item.code_language,
    extracted_text: asset.textContent ?? item.extracted_text ?? null,
    preview_meta: clone(item.preview_meta),
    file_abs_path: asset.file_abs_path,
    palette: [...asset.palette],
    lineage_nodes: members.map((member) => lineageNode(member.item)),
    lineage_edges: edgesBetween(vault, memberIds),
  };
  if (asset.stage_overlay) detail.stage_overlay = clone(asset.stage_overlay);
  return detail;
}

function undoStateView(vault: MockVault): UndoStateView {
  return {
    can_undo: vault.undo_stack.length > 0,
    undo_label: vault.undo_stack[vault.undo_stack.length - 1]?.label ?? null,
    can_redo: vault.redo_stack.length > 0,
    redo_label: vault.redo_stack[vault.redo_stack.length - 1]?.label ?? null,
  };
}

function countBy<K>(values: Iterable<K>): Map<K, number> {
  const counts = new Map<K, number>();
  for (const value of values) counts.set(value, (counts.get(value) ?? 0) + 1);
  return counts;
}

/** Tags with their live counts, most used first. */
export function tagCounts(vault: MockVault): Array<[string, number]> {
  const counts = countBy(liveAssets(vault).flatMap((asset) => unique(asset.item.tags)));
  return [...counts].sort((a, b) => b[1] - a[1]);
}

export interface VaultIdentity {
  vault_path: string;
  vault_name: string;
  recent_vaults: string[];
}

const FIXED_IDENTITY: VaultIdentity = {
  vault_path: DEMO_VAULT_PATH,
  vault_name: DEMO_VAULT_NAME,
  recent_vaults: DEMO_RECENT_VAULTS,
};

/** The vault overview, computed afresh over the live assets. */
export function buildOverview(ctx: DemoContext, identity: VaultIdentity = FIXED_IDENTITY): VaultOverviewState {
  const { vault } = ctx;
  refreshVersionCounts(vault);
  const live = liveAssets(vault).map((asset) => asset.item);
  const rootCounts = countBy(live.map((item) => item.root_asset_id));
  return {
    vault_configured: true,
    vault_path: identity.vault_path,
    vault_name: identity.vault_name,
    recent_vaults: [...identity.recent_vaults],
    rpc_port: DEMO_RPC_PORT,
    total_assets: live.length,
    total_bytes: live.reduce((sum, item) => sum + item.file_size, 0),
    favorite_assets: live.filter((item) => item.is_favorite).length,
    archived_assets: vault.assets.length - live.length,
    unassigned_assets: live.filter((item) => !hasProject(item)).length,
    conversation_count: new Set(live.map((item) => item.canonical_url).filter((url) => url)).size,
    lineage_chain_count: [...rootCounts.values()].filter((count) => count >= 2).length,
    provider_counts: Object.fromEntries(countBy(live.map((item) => item.provider))),
    media_type_counts: Object.fromEntries(countBy(live.map(mediaKindOf))),
    projects: vault.projects.map((project) => {
      const subtree = projectSubtree(vault, project.id);
      return { ...project, auto_tags: [...project.auto_tags], asset_count: live.filter((item) => inProjects(item, subtree)).length };
    }),
    categories: vault.categories.map((category) => ({
      ...category,
      asset_count: live.filter((item) => item.category_id === category.id).length,
    })),
    tags: tagCounts(vault).map(([name, count], rank) => ({ id: `tag_${rank}_${name}`, name, asset_count: count })),
    smart_folders: clone(vault.smart_folders),
    tag_groups: clone(vault.tag_groups),
    undo_state: undoStateView(vault),
    paired_extensions: [
      { extension_id: "demo-chrome-extension", browser_name: "Google Chrome", paired_at: ctx.loadedAt - 2 * 86_400_000 },
    ],
    pending_pair_requests: [],
    detected_editors: [
      {
        id: "photoshop",
        name: "Adobe Photoshop 2025",
        app_path: "/Applications/Adobe Photoshop 2025/Adobe Photoshop 2025.app",
        kind: "native",
      },
      { id: "pixelmator", name: "Pixelmator Pro", app_path: "/Applications/Pixelmator Pro.app", kind: "native" },
      { id: "vscode", name: "Visual Studio Code", app_path: "/Applications/Visual Studio Code.app", kind: "native" },
    ],
    detected_browsers: [],
    has_sample_project: vault.has_sample_project,
    automation: clone(vault.automation),
    prompt_templates: clone(vault.prompt_templates),
    style_kits: clone(ctx.services.styleKits),
    extension_dist_path: DEMO_EXTENSION_DIR,
    preferred_editor_app: ctx.prefs.preferred_editor_app,
    app_language: ctx.prefs.app_language,
    close_to_tray: ctx.prefs.close_to_tray,
  };
}

/** The part of the vault an undo step restores: the assets and the lineage edges. */
function snapshotOf(vault: MockVault): string {
  return JSON.stringify({ assets: vault.assets, edges: vault.edges });
}

function restore(vault: MockVault, snapshot: string): void {
  const { assets, edges } = JSON.parse(snapshot) as { assets: DemoAsset[]; edges: LineageEdge[] };
  vault.assets = assets;
  vault.edges = edges;
}

/** Records the state before an undoable change. */
export function pushUndo(vault: MockVault, label: string): void {
  vault.undo_stack.push({ label, snapshot: snapshotOf(vault) });
  if (vault.undo_stack.length > UNDO_LIMIT) vault.undo_stack.splice(0, vault.undo_stack.length - UNDO_LIMIT);
  vault.redo_stack = [];
}

/** Moves one step from one stack to the other; the label of the step, or null when there was none. */
export function stepHistory(vault: MockVault, direction: "undo" | "redo"): string | null {
  const [from, to] = direction === "undo" ? [vault.undo_stack, vault.redo_stack] : [vault.redo_stack, vault.undo_stack];
  const entry = from.pop();
  if (!entry) return null;
  to.push({ label: entry.label, snapshot: snapshotOf(vault) });
  restore(vault, entry.snapshot);
  return entry.label;
}
