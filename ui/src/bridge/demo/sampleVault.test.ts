import { describe, expect, it, vi } from "vitest";
import { MEDIA_KINDS } from "../../media/mediaKinds.ts";
import { nativeApi } from "../nativeApi.ts";
import { webMockApi } from "../webMockBridge.ts";
import { createDemoBridge } from "./index.ts";
import { mediaKindOf } from "./vaultModel.ts";

const LIST_ITEM_KEYS = [
  "id", "root_asset_id", "media_type", "mime_type", "file_name", "title", "origin_type", "provider", "model",
  "user_prompt", "revised_prompt", "conversation_title", "canonical_url", "external_msg_id", "batch_id",
  "batch_size", "project_id", "project_ids", "category_id", "tags", "width", "height", "duration_ms",
  "page_count", "word_count", "code_language", "text_excerpt", "extracted_text", "preview_meta", "file_size",
  "dominant_hex", "rating", "is_favorite", "is_archived", "is_cover", "workflow_status", "publish_records",
  "has_psd_source", "annotation_count", "source_created_at", "version_count", "thumb_url", "original_url",
];

const OVERVIEW_KEYS = [
  "vault_configured", "vault_path", "vault_name", "recent_vaults", "rpc_port", "total_assets", "total_bytes",
  "favorite_assets", "archived_assets", "unassigned_assets", "conversation_count", "lineage_chain_count",
  "provider_counts", "media_type_counts", "projects", "categories", "tags", "smart_folders", "tag_groups",
  "undo_state", "paired_extensions", "pending_pair_requests", "detected_editors", "detected_browsers",
  "has_sample_project", "automation", "prompt_templates", "style_kits", "extension_dist_path",
  "preferred_editor_app", "app_language", "close_to_tray",
];

const DETAIL_KEYS = [
  "item", "root_user_prompt", "thread_context", "notes", "annotations", "sha256", "mime_type", "file_name",
  "duration_ms", "page_count", "word_count", "code_language", "extracted_text", "preview_meta", "file_abs_path",
  "palette", "lineage_nodes", "lineage_edges",
];

describe("the sample vault", () => {
  it("holds the sample assets, lineage edges and nested project", () => {
    const { context } = createDemoBridge();
    const { assets, edges, projects, smart_folders } = context.vault;
    const items = assets.map((asset) => asset.item);

    expect(items).toHaveLength(25);
    expect(new Set(items.map(mediaKindOf))).toEqual(new Set(MEDIA_KINDS));
    expect(items.filter((item) => item.is_cover)).toHaveLength(18);
    expect(items.filter((item) => item.is_favorite)).toHaveLength(11);
    expect(items.filter((item) => item.is_archived)).toHaveLength(0);
    expect(items.filter((item) => item.canonical_url)).toHaveLength(20);
    const batch = items.filter((item) => item.batch_id);
    expect(batch.map((item) => [item.batch_id, item.batch_size])).toEqual([
      ["batch_demo_summer", 2],
      ["batch_demo_summer", 2],
    ]);

    const edgeTypes: Record<string, number> = {};
    for (const edge of edges) edgeTypes[edge.edge_type] = (edgeTypes[edge.edge_type] ?? 0) + 1;
    expect(edgeTypes).toEqual({
      cross_modal_derive: 3,
      local_edit: 2,
      ai_iterate: 1,
      ai_style_transfer: 1,
      ai_reference: 1,
    });
    // Every edge joins two members of one chain, so each shows in its chain's detail.
    const rootOf = new Map(items.map((item) => [item.id, item.root_asset_id]));
    for (const edge of edges) expect(rootOf.get(edge.parent_asset_id)).toBe(rootOf.get(edge.child_asset_id));

    expect(projects).toHaveLength(4);
    expect(projects.filter((project) => projects.some((parent) => parent.id === project.parent_id))).toHaveLength(1);
    expect(smart_folders.map((folder) => folder.query)).toEqual(["status:review", "status:ready", "hit:true", "stars:5"]);
  });

  it("derives the overview counts from the live assets", async () => {
    const { api, context } = createDemoBridge();
    const overview = await api.getOverview();
    expect(Object.keys(overview)).toEqual(OVERVIEW_KEYS);
    expect(overview).toMatchObject({
      vault_configured: true,
      vault_path: "/Users/demo/Pictures/QuonVault",
      rpc_port: 47831,
      total_assets: 25,
      favorite_assets: 11,
      archived_assets: 0,
      unassigned_assets: 2,
      lineage_chain_count: 5,
      has_sample_project: true,
    });
    expect(overview.conversation_count).toBe(new Set(context.vault.assets.map((a) => a.item.canonical_url).filter(Boolean)).size);
    expect(Object.values(overview.media_type_counts as Record<string, number>).reduce((a, b) => a + b)).toBe(25);

    const projects = overview.projects as Array<{ id: string; parent_id: string | null; asset_count: number }>;
    const child = projects.find((project) => project.parent_id !== null)!;
    const parent = projects.find((project) => project.id === child.parent_id)!;
    const direct = context.vault.assets.filter((a) => a.item.project_id === parent.id || a.item.project_ids.includes(parent.id));
    expect(child.asset_count).toBeGreaterThan(0);
    expect(parent.asset_count).toBe(direct.length + child.asset_count);

    const tags = overview.tags as Array<{ id: string; name: string; asset_count: number }>;
    expect(tags[0]).toMatchObject({ id: `tag_0_${tags[0]!.name}` });
    expect(tags.map((tag) => tag.asset_count)).toEqual([...tags.map((tag) => tag.asset_count)].sort((a, b) => b - a));

    // Archiving a favourite cover leaves the live counts.
    await api.updateAssetMeta({ asset_id: "ast_demo_kv_v3", is_archived: true });
    const after = await api.getOverview();
    expect(after).toMatchObject({ total_assets: 24, favorite_assets: 10, archived_assets: 1 });
    expect(after.total_bytes).toBe((overview.total_bytes as number) - 1_604_000);
  });

  it("answers records with the keys of the native records", async () => {
    const { api } = createDemoBridge();
    const [item] = await api.listAssets({ limit: 1 });
    expect(Object.keys(item!)).toEqual(LIST_ITEM_KEYS);
    expect(Object.keys(await api.getAssetDetail("ast_demo_kv_v2"))).toEqual(DETAIL_KEYS);
  });

  it("implements every bridge method", () => {
    const missing = Object.keys(nativeApi).filter((name) => typeof webMockApi[name] !== "function");
    expect(missing).toEqual([]);
  });

  it("gives records made within one millisecond distinct identifiers", async () => {
    const { api } = createDemoBridge();
    vi.spyOn(Date, "now").mockReturnValue(Date.now());
    await api.createProject("甲");
    const overview = await api.createProject("乙");
    const ids = (overview.projects as Array<{ id: string }>).map((project) => project.id);
    expect(new Set(ids).size).toBe(ids.length);
  });
});
