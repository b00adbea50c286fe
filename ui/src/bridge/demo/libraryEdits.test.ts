import { describe, expect, it, vi } from "vitest";
import { createDemoBridge } from "./index.ts";
import { UNDO_LIMIT } from "./vaultModel.ts";

type Detail = { item: { title: string; is_cover: boolean; workflow_status: string | null } };

describe("undo history", () => {
  it("drops the oldest step when one more undoable edit than the limit is made", async () => {
    const { api } = createDemoBridge();
    for (let n = 1; n <= UNDO_LIMIT + 1; n++) {
      await api.updateAssetMeta({ asset_id: "ast_demo_jingle", title: `t${n}` });
    }
    const labels: Array<string | null> = [];
    for (let n = 0; n < UNDO_LIMIT; n++) labels.push((await api.undo())[1]);
    expect(labels.every((label) => label === "更新资产属性")).toBe(true);
    const [overview, none] = await api.undo();
    expect(none).toBeNull();
    expect(overview.undo_state).toMatchObject({ can_undo: false, can_redo: true });
    // The first edit can no longer be undone.
    expect(((await api.getAssetDetail("ast_demo_jingle")) as Detail).item.title).toBe("t1");
  });

  it("restores assets and edges but not the projects made in between, and redoes", async () => {
    const { api, context } = createDemoBridge();
    await api.updateAssetMeta({ asset_id: "ast_demo_kv_v2", title: "改名", tags: ["新标签"] });
    await api.reparentAssetInLineage("ast_demo_jingle", "ast_demo_kv_v2");
    await api.createProject("撤销后仍在");
    await api.setLineageCover("ast_demo_kv_v2");
    const edgesBefore = context.vault.edges.length;

    const [overview, label] = await api.undo();
    expect(label).toBe("设为定稿封面");
    expect(overview.undo_state).toMatchObject({ can_undo: true, undo_label: "更新资产属性", redo_label: "设为定稿封面" });
    await api.undo();
    const kv2 = (await api.getAssetDetail("ast_demo_kv_v2")) as Detail & { item: { tags: string[] } };
    expect(kv2.item).toMatchObject({ title: "青柠气泡水主视觉 · 初稿迭代", tags: ["主视觉", "清新"] });
    // The reparent came after the restored snapshot, so its edge goes too.
    expect(context.vault.edges).toHaveLength(edgesBefore - 1);
    expect(context.vault.projects.map((project) => project.name)).toContain("撤销后仍在");

    expect((await api.redo())[1]).toBe("更新资产属性");
    expect(((await api.getAssetDetail("ast_demo_kv_v2")) as Detail).item.title).toBe("改名");
    await api.updateAssetMeta({ asset_id: "ast_demo_kv_v2", rating: 1 });
    expect((await api.getOverview()).undo_state).toMatchObject({ can_redo: false, redo_label: null });
  });
});

describe("library edits", () => {
  it("edits one asset's organisation and reports a missing one", async () => {
    const { api } = createDemoBridge();
    const detail = await api.updateAssetMeta({
      asset_id: "ast_demo_summer_a",
      project_ids: [" prj_demo_launch ", "", "prj_demo_proto_lab", "prj_demo_launch"],
      category_id: "",
      annotations: [
        { id: "a", x: 0, y: 0, w: 0.5, h: 0.5, text: "a", created_at: 1 },
        { id: "b", x: 0.5, y: 0.5, w: 0.5, h: 0.5, text: "b", created_at: 2 },
      ],
      workflow_status: "review",
    });
    expect(detail.item).toMatchObject({
      project_id: "prj_demo_launch",
      project_ids: ["prj_demo_launch", "prj_demo_proto_lab"],
      category_id: null,
      annotation_count: 2,
      workflow_status: "review",
    });
    await expect(api.updateAssetMeta({ asset_id: "ast_nowhere", title: "x" })).rejects.toThrow("Asset not found");
    await expect(api.setLineageCover("ast_nowhere")).rejects.toThrow("Asset not found");
  });

  it("applies a batch to the assets that exist", async () => {
    const { api } = createDemoBridge();
    const count = await api.batchUpdateAssets({
      asset_ids: ["ast_demo_kv_v1", "ast_nowhere", "ast_demo_kv_v2"],
      add_tags: ["夏日", "清新"],
      remove_tags: ["初稿"],
      rating: 5,
    });
    expect(count).toBe(2);
    const [v1] = await api.listAssets({ search: "lime-kv-draft" });
    expect(v1).toMatchObject({ tags: ["主视觉", "清新", "夏日"], rating: 5 });
    expect((await api.getOverview()).undo_state).toMatchObject({ undo_label: "批量更新 2 项" });
  });

  it("keeps one winner of a batch and archives the others", async () => {
    const { api } = createDemoBridge();
    const [archived, overview] = await api.pickBatchWinner("ast_demo_summer_b");
    expect(archived).toBe(1);
    expect(overview).toMatchObject({ archived_assets: 1, undo_state: { undo_label: "同批留 1 汰 1" } });
    expect(((await api.getAssetDetail("ast_demo_summer_b")) as { item: object }).item).toMatchObject({
      is_favorite: true,
      is_cover: true,
    });
    expect(await api.pickBatchWinner("ast_demo_jingle")).toEqual([0, expect.anything()]);
  });

  it("merges, detaches and reparents lineage", async () => {
    const { api, context } = createDemoBridge();
    expect(await api.mergeAssetsIntoLineage(["ast_demo_summer_a", "ast_demo_summer_b"], "ast_demo_kv_v1")).toBe(2);
    expect((await api.getLineageChainDetail("ast_demo_kv_v1"))!.node_count).toBe(5);
    expect(await api.mergeAssetsIntoLineage(["ast_demo_jingle"], "ast_nowhere")).toBe(0);
    expect(await api.detachAssetsFromLineage(["ast_demo_summer_b"])).toBe(1);
    expect((await api.getLineageChainDetail("ast_demo_kv_v1"))!.node_count).toBe(4);
    expect(await api.reparentAssetInLineage("ast_demo_kv_v3", "ast_demo_product_still")).toBe(1);
    const incoming = context.vault.edges.filter((edge) => edge.child_asset_id === "ast_demo_kv_v3");
    expect(incoming).toEqual([
      { parent_asset_id: "ast_demo_product_still", child_asset_id: "ast_demo_kv_v3", edge_type: "ai_iterate" },
    ]);
    expect(await api.reparentAssetInLineage("ast_demo_kv_v3", "ast_nowhere")).toBe(0);
  });

  it("renames and merges a tag, and edits projects", async () => {
    const { api } = createDemoBridge();
    const [overview, changed] = await api.renameOrMergeTag("初稿", "清新");
    expect(changed).toBe(1);
    const [v1] = await api.listAssets({ search: "lime-kv-draft" });
    expect((v1 as { tags: string[] }).tags).toEqual(["主视觉", "清新"]);
    expect((overview.tags as Array<{ name: string }>).map((tag) => tag.name)).not.toContain("初稿");

    await expect(
      api.updateProject({ projectId: "prj_demo_lime_brand", name: "新名", parentId: "prj_demo_spring_kv" }),
    ).rejects.toThrow("不能将项目移动到自身或子项目内部");
    await api.updateProject({ projectId: "prj_demo_spring_kv", name: "", autoTags: [], parentId: "", description: "" });
    const projects = (await api.deleteProject("prj_demo_launch")).projects as Array<Record<string, unknown>>;
    expect(projects.find((project) => project.id === "prj_demo_spring_kv")).toMatchObject({
      name: "夏季新品 KV",
      auto_tags: [],
      parent_id: null,
      description: null,
    });
    expect(projects.find((project) => project.id === "prj_demo_lime_brand")).toMatchObject({ name: "青柠气泡水品牌视觉" });
    expect(projects.map((project) => project.id)).not.toContain("prj_demo_launch");
    const [deck] = await api.listAssets({ search: "q3-channel-pitch" });
    expect(deck).toMatchObject({ project_id: null });
  });

  it("takes a client review receipt back into statuses and notes", async () => {
    const { api } = createDemoBridge();
    const result = await api.applyClientReviewReceipt([
      { asset_id: "ast_demo_kv_v2", decision: "APPROVED", comment: "就用这版" },
      { asset_id: "ast_demo_summer_a", decision: "revise", comment: "  " },
      { asset_id: "ast_demo_summer_b", decision: "reject", comment: "色调太冷" },
      { asset_id: "ast_gone", decision: "approved" },
    ]);
    expect(result).toEqual({
      updated_count: 3,
      approved_count: 1,
      revision_count: 1,
      rejected_count: 1,
      missing_ids: ["ast_gone"],
      undo_state: { can_undo: true, undo_label: "回流客户提案审批 (3 项)", can_redo: false, redo_label: null },
    });
    const kv2 = await api.getAssetDetail("ast_demo_kv_v2");
    expect(kv2).toMatchObject({ notes: "[甲方定稿备注] 就用这版", item: { workflow_status: "ready" } });
    expect(await api.getAssetDetail("ast_demo_summer_b")).toMatchObject({
      notes: "[甲方未采用说明] 色调太冷",
      item: { workflow_status: "draft" },
    });
  });

  it("reseeds and clears the sample project", async () => {
    const { api } = createDemoBridge();
    await api.updateAssetMeta({ asset_id: "ast_demo_kv_v2", title: "改名" });
    const [removed, cleared] = await api.clearSampleProject();
    expect(removed).toBe(25);
    expect(cleared).toMatchObject({ total_assets: 0, has_sample_project: false, lineage_chain_count: 0 });
    const [added, seeded] = await api.seedSampleProject();
    expect(added).toBe(25);
    expect(seeded).toMatchObject({ total_assets: 25, has_sample_project: true, undo_state: { can_undo: false } });
  });
});

describe("vault calls", () => {
  it("shows a new vault once and keeps the fixed identity afterwards", async () => {
    const { api } = createDemoBridge();
    const created = await api.createNewVault({ parentDir: "/Volumes/Work/", vaultName: "  " });
    expect(created).toMatchObject({
      vault_name: "QuonVault",
      vault_path: "/Volumes/Work/QuonVault",
      recent_vaults: ["/Volumes/Work/QuonVault", "/Users/demo/Pictures/QuonVault", "/Users/demo/Pictures/StudioArchive"],
    });
    expect(await api.getOverview()).toMatchObject({ vault_path: "/Users/demo/Pictures/QuonVault" });
  });

  it("keeps the interface preferences it was given", async () => {
    const { api } = createDemoBridge();
    await api.updateAppPreferences({ app_language: "en" });
    const overview = await api.updateAppPreferences({ close_to_tray: false, preferred_editor_app: "" });
    expect(overview).toMatchObject({ app_language: "en", close_to_tray: false, preferred_editor_app: null });
    expect(await api.getOverview()).toMatchObject({ app_language: "en", close_to_tray: false });
  });
});

describe("recipes, style kits and automation", () => {
  const NOW = 1_700_000_000_000;

  it("saves a new recipe with the core's defaults and an edited one with its id and creation time", async () => {
    const { api } = createDemoBridge();
    vi.spyOn(Date, "now").mockReturnValue(NOW);
    try {
      const made = await api.upsertPromptTemplate({ id: " ", title: "夏日", content: "{{主体}}", reference_asset_id: "  ", created_at: 5, updated_at: 5 });
      const saved = made.prompt_templates[0]!;
      expect(saved.id).toMatch(/^tpl_/);
      expect(saved).toEqual({
        id: saved.id,
        title: "夏日",
        description: null,
        content: "{{主体}}",
        negative_prompt: null,
        tags: [],
        source_asset_id: null,
        reference_asset_id: null,
        reference_thumb_url: null,
        preferred_ratio: null,
        preferred_model: null,
        cover_asset_id: null,
        ref_asset_ids: [],
        target_provider: null,
        modality: null,
        channels: [],
        performance_note: null,
        style_kit_id: null,
        requires_subject_input: false,
        variable_presets: [],
        post_steps: [],
        usage_count: 0,
        approved_output_count: 0,
        created_at: NOW,
        updated_at: NOW,
      });

      const edited = await api.upsertPromptTemplate({
        id: saved.id,
        title: "夏日 2",
        content: "c",
        reference_thumb_url: "http://127.0.0.1:1/old.webp",
        post_steps: [{ id: "ps", kind: "smart_pad_ratio" }],
        variable_presets: [{ id: "vp", name: "默认" }],
        created_at: 5,
        updated_at: 5,
      });
      expect(edited.prompt_templates.filter((t) => t.id === saved.id)).toHaveLength(1);
      expect(edited.prompt_templates[0]).toMatchObject({
        id: saved.id,
        title: "夏日 2",
        reference_thumb_url: null,
        post_steps: [{ id: "ps", kind: "smart_pad_ratio", label: null, params: null }],
        variable_presets: [{ id: "vp", name: "默认", values: {} }],
        created_at: 5,
        updated_at: NOW,
      });

      const counted = await api.incrementTemplateUsage(saved.id, 2);
      expect(counted.prompt_templates[0]).toMatchObject({ usage_count: 1, approved_output_count: 2 });
    } finally {
      vi.restoreAllMocks();
    }
  });

  it("keeps a style kit's colours as the core does: lower case, valid ones only, eight at most", async () => {
    const { api } = createDemoBridge();
    const given = ["FF0000", " #AbC ", "#12345", "zzz", ...Array.from({ length: 8 }, (_, i) => `#00000${i}`)];
    const anchors = Array.from({ length: 10 }, (_, i) => `ast_${i}`);
    const overview = await api.upsertStyleKit({ id: "", name: "青瓷", palette_hexes: given, anchor_asset_ids: anchors, created_at: 1, updated_at: 1 });
    const kit = overview.style_kits[0]!;
    expect(kit.palette_hexes).toEqual(["#ff0000", "#abc", "#000000", "#000001", "#000002", "#000003", "#000004", "#000005"]);
    expect(kit.anchor_asset_ids).toEqual(anchors.slice(0, 8));
    expect(kit).toMatchObject({ tagline: null, positive_directives: [], negative_guardrails: [], linked_studio_branding: false });
    expect(kit.created_at).toBeGreaterThan(1);
  });

  it("stores an automation rule's missing targets as null", async () => {
    const { api } = createDemoBridge();
    const rule = { id: "r1", name: "海报", enabled: true, keywords: ["poster"], add_tags: ["海报"] };
    const overview = await api.saveAutomationConfig({ auto_tag: false, auto_categorize: true, rules: [rule] });
    expect(overview.automation).toEqual({
      auto_tag: false,
      auto_categorize: true,
      rules: [{ ...rule, target_project_id: null, target_category_id: null }],
    });
  });
});
