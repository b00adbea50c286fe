import { describe, expect, it } from "vitest";
import { createDemoBridge } from "./index.ts";
import type { DemoAsset } from "./types.ts";

type Item = Record<string, unknown>;
const ids = (items: Item[]) => items.map((item) => String(item.id)).sort();

async function search(text: string) {
  const { api } = createDemoBridge();
  return ids(await api.listAssets({ search: text }));
}

describe("asset search emulation", () => {
  it("keeps the rated presentations without the draft tag for 类型:幻灯片 -#draft stars:4", async () => {
    // The training deck is rated 5 but tagged "Draft"; the competitor notes are rated 2.
    expect(await search("类型:幻灯片 -#draft stars:4")).toEqual(["ast_demo_launch_deck", "ast_demo_pitch_deck"]);
  });

  it.each([
    ["#主视", ["ast_demo_kv_v1", "ast_demo_kv_v2", "ast_demo_kv_v3"]],
    ["ext:.SVG", ["ast_demo_logo_v1", "ast_demo_logo_v2"]],
    ["格式：srt", ["ast_demo_teaser_srt"]],
    ["status:待审", ["ast_demo_kv_v2", "ast_demo_landing_page", "ast_demo_pitch_deck"]],
    ["hit:是", ["ast_demo_kv_v3"]],
    ["published:抖音", ["ast_demo_teaser_video"]],
    ["PROVIDER:Sora", ["ast_demo_teaser_video"]],
    ["时长:4 type:video", ["ast_demo_teaser_video"]],
    ["has:psd", ["ast_demo_kv_v3"]],
    ["页数:3 类型:ppt", ["ast_demo_launch_deck", "ast_demo_pitch_deck"]],
    // Full texts are searched too: the brief and the flow chart mention the teaser.
    ["预告片 -#短视频", ["ast_demo_funnel_mmd", "ast_demo_launch_brief", "ast_demo_teaser_srt"]],
  ])("%s", async (text, expected) => {
    expect(await search(text)).toEqual(expected);
  });

  it("does not narrow for an unknown status or channel, and excludes words with a dash", async () => {
    expect(await search("status:someday")).toHaveLength(25);
    expect(await search("published:myspace")).toHaveLength(25);
    expect(await search("-published:xhs")).not.toContain("ast_demo_kv_v3");
    const withoutKv = await search("-主视觉");
    expect(withoutKv).not.toContain("ast_demo_kv_v1");
    expect(withoutKv).not.toContain("ast_demo_launch_brief");
    expect(withoutKv).toContain("ast_demo_jingle");
  });
});

describe("asset list filter and paging", () => {
  it("filters by project subtree, unassigned, aspect and archive state", async () => {
    const { api } = createDemoBridge();
    const brand = ids(await api.listAssets({ project_id: "prj_demo_lime_brand" }));
    // The brand project includes its child project's key visuals.
    expect(brand).toEqual(expect.arrayContaining(["ast_demo_kv_v1", "ast_demo_logo_v1", "ast_demo_ambassador"]));
    expect(ids(await api.listAssets({ project_id: "__unassigned__" }))).toEqual(["ast_demo_summer_a", "ast_demo_summer_b"]);
    expect(ids(await api.listAssets({ aspect: "portrait", media_type: "image" }))).toEqual([
      "ast_demo_ambassador",
      "ast_demo_summer_a",
      "ast_demo_summer_b",
    ]);
    await api.batchUpdateAssets({ asset_ids: ["ast_demo_jingle"], is_archived: true });
    expect(ids(await api.listAssets({ archived_only: true }))).toEqual(["ast_demo_jingle"]);
    expect(ids(await api.listAssets({}))).not.toContain("ast_demo_jingle");
  });

  it("collapses a lineage chain to its cover, or with a search to the newest matching member", async () => {
    const { api } = createDemoBridge();
    const chainA = (items: Item[]) =>
      items.filter((item) => item.root_asset_id === "ast_demo_kv_v1").map((item) => item.id);
    // The cover is the newest member here, so make an older member the cover to tell the rules apart.
    await api.setLineageCover("ast_demo_kv_v1");
    expect(chainA(await api.listAssets({ collapse_lineage: true }))).toEqual(["ast_demo_kv_v1"]);
    expect(chainA(await api.listAssets({ collapse_lineage: true, search: "主视觉" }))).toEqual(["ast_demo_kv_v3"]);
    expect(chainA(await api.listAssets({ collapse_lineage: true, search: "初稿" }))).toEqual(["ast_demo_kv_v2"]);
    const all = await api.listAssets({ collapse_lineage: true });
    expect(all).toHaveLength(18);
  });

  it("sorts and pages", async () => {
    const { api } = createDemoBridge();
    const page = await api.listAssetsPage({ sort_by: "largest", offset: 2, limit: 3 });
    const sizes = (page.items as Array<{ file_size: number }>).map((item) => item.file_size);
    expect(sizes).toEqual([...sizes].sort((a, b) => b - a));
    expect(page).toMatchObject({ total_matched: 25, has_more: true });
    const last = await api.listAssetsPage({ offset: 24, limit: 5 });
    expect(last).toMatchObject({ total_matched: 25, has_more: false });
    expect(last.items).toHaveLength(1);
    const rated = (await api.listAssets({ sort_by: "rating" })) as Array<{ rating: number }>;
    expect(rated[0]!.rating).toBe(5);
    expect(rated[rated.length - 1]!.rating).toBe(0);
  });
});

/** Adds `count` two-member chains, each its own family. */
function addChains(assets: DemoAsset[], count: number): void {
  const template = assets.find((asset) => asset.item.id === "ast_demo_summer_a")!;
  for (let i = 0; i < count; i++) {
    for (const member of ["a", "b"]) {
      const copy = structuredClone(template);
      copy.item.id = `ast_bulk_${i}_${member}`;
      copy.item.root_asset_id = `ast_bulk_${i}_a`;
      copy.item.batch_id = null;
      assets.push(copy);
    }
  }
}

describe("lineage chains", () => {
  it("lists each chain with its cover, modalities and edges", async () => {
    const { api } = createDemoBridge();
    const chains = await api.listLineageChains();
    expect(chains).toHaveLength(5);
    const launch = chains.find((chain) => chain.root_asset_id === "ast_demo_launch_brief")!;
    expect(launch).toMatchObject({
      title: "发布会主讲 Deck",
      cover_asset_id: "ast_demo_launch_deck",
      node_count: 3,
      edge_count: 2,
      is_cross_modal: true,
      modalities: ["document", "presentation", "html"],
      providers: ["claude"],
    });
    expect(await api.getLineageChainDetail("ast_demo_jingle")).toBeNull();
  });

  it("gives at most 300 headers for a limit of 1000", async () => {
    const { api, context } = createDemoBridge();
    addChains(context.vault.assets, 320);
    const page = await api.listLineageChainHeaders({ limit: 1000 });
    expect(page.items).toHaveLength(300);
    expect(page).toMatchObject({ total_all: 325, total_matched: 325, has_more: true });
    expect(await api.listLineageChainHeaders({ limit: 0 })).toMatchObject({ items: [expect.anything()] });
  });

  it("counts chains per project with their ancestors and filters by project, search and kind", async () => {
    const { api } = createDemoBridge();
    const all = await api.listLineageChainHeaders(null);
    // The key-visual chain lives in the child project; its parent counts it too.
    expect(all.project_counts).toMatchObject({ prj_demo_spring_kv: 1, prj_demo_lime_brand: 3 });
    expect(all.unassigned_count).toBe(0);
    const brand = await api.listLineageChainHeaders({ project_id: "prj_demo_lime_brand" });
    expect(ids((brand.items as Array<{ root_asset_id: string }>).map((h) => ({ id: h.root_asset_id })))).toEqual([
      "ast_demo_kv_v1",
      "ast_demo_logo_v1",
      "ast_demo_product_still",
    ]);
    const searched = await api.listLineageChainHeaders({ search: "Sora", filter_kind: "single_modal" });
    expect(searched).toMatchObject({ total_matched: 0, cross_modal_count: 1, single_modal_count: 0 });
  });
});

describe("asset detail", () => {
  it("rejects a missing asset with its id", async () => {
    const { api } = createDemoBridge();
    await expect(api.getAssetDetail("ast_nowhere")).rejects.toThrow("Asset not found: ast_nowhere");
  });

  it("lists the chain oldest first with the edges between its members", async () => {
    const { api } = createDemoBridge();
    const detail = await api.getAssetDetail("ast_demo_kv_v2");
    expect((detail.lineage_nodes as Item[]).map((node) => node.id)).toEqual([
      "ast_demo_kv_v1",
      "ast_demo_kv_v2",
      "ast_demo_kv_v3",
    ]);
    expect(detail.lineage_edges).toHaveLength(3);
    expect(detail).toMatchObject({ root_user_prompt: expect.stringContaining("青柠气泡水主视觉"), item: { version_count: 3 } });
    expect(await api.getAssetTextContent("ast_demo_countdown_v2")).toContain("padStart");
    expect(await api.getAssetTextContent("ast_nowhere")).toBe("");
  });
});
