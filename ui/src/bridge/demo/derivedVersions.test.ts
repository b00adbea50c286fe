import { describe, expect, it } from "vitest";
import { quickEditSize } from "./derivedVersions.ts";
import { createDemoBridge } from "./index.ts";

type Detail = { item: Record<string, unknown>; notes?: unknown };

describe("quick image edit", () => {
  it("gives 384x1024 for a 1024x768 image rotated -90 with a half-width crop", async () => {
    const { api } = createDemoBridge();
    // The product still is 1024 x 768.
    const detail = (await api.quickEditImage({ asset_id: "ast_demo_product_still", rotate_deg: -90, crop_w: 0.5 })) as Detail;
    expect(detail.item).toMatchObject({
      width: 384,
      height: 1024,
      file_name: "bottle-still_384x1024.png",
      title: "瓶身产品静物 · 384×1024 PNG",
      mime_type: "image/png",
      root_asset_id: "ast_demo_product_still",
      is_cover: false,
    });
  });

  it.each([
    [{ rotate_deg: 450 }, { width: 768, height: 1024 }],
    [{ crop_w: 0.5, crop_h: 0.25 }, { width: 512, height: 192 }],
    [{ width: 512 }, { width: 512, height: 384 }],
    [{ width: 300, height: 100, crop_w: 2 }, { width: 300, height: 100 }],
    [{ crop_w: 0.0001 }, { width: 1, height: 768 }],
  ])("sizes %o", (request, size) => {
    expect(quickEditSize({ width: 1024, height: 768 }, request)).toEqual(size);
  });

  it("overwrites in place as one undoable step and rejects a missing image", async () => {
    const { api } = createDemoBridge();
    const detail = (await api.quickEditImage({ asset_id: "ast_demo_kv_v3", mode: "overwrite", width: 512, format: "webp" })) as Detail;
    expect(detail.item).toMatchObject({ id: "ast_demo_kv_v3", width: 512, height: 512, mime_type: "image/png" });
    const [, label] = await api.undo();
    expect(label).toBe("快捷修图 青柠气泡水主视觉 · 定稿");
    await expect(api.quickEditImage({ asset_id: "ast_nowhere" })).rejects.toThrow("图像资产不存在");
  });
});

describe("derived versions", () => {
  it("numbers a text revision without doubling the version suffix and makes it the only cover", async () => {
    const { api } = createDemoBridge();
    const detail = (await api.updateTextArtifactVersion({
      parentAssetId: "ast_demo_countdown_v2",
      content: "export const launch = 1;\n",
    })) as Detail & { lineage_nodes: Array<{ id: string; is_cover: boolean }>; lineage_edges: unknown[] };
    expect(detail.item).toMatchObject({
      title: "倒计时工具函数 (V3 在线修订)",
      is_cover: true,
      version_count: 3,
      word_count: 24,
      text_excerpt: "export const launch = 1;",
    });
    expect(detail.notes).toBe("从 V2 在线修订保存");
    expect(detail.lineage_nodes.filter((node) => node.is_cover).map((node) => node.id)).toEqual([detail.item.id]);
    expect(detail.lineage_edges).toContainEqual({
      parent_asset_id: "ast_demo_countdown_v2",
      child_asset_id: detail.item.id,
      edge_type: "local_edit",
    });
  });

  it("trims, refuses spans of 50 ms or less and converts to other kinds across modalities", async () => {
    const { api, context } = createDemoBridge();
    const trimmed = (await api.trimOrConvertMediaAsset({
      assetId: "ast_demo_teaser_video",
      action: "trim",
      mode: "new_version",
      startMs: 1500,
      endMs: 4200,
    })) as Detail;
    expect(trimmed.item).toMatchObject({ duration_ms: 2700, file_name: "teaser_trim.webm", title: "新品预告片 · 片段 1s-4s" });
    await expect(
      api.trimOrConvertMediaAsset({ assetId: "ast_demo_teaser_video", action: "trim", mode: "new_version", startMs: 1000, endMs: 1050 }),
    ).rejects.toThrow("裁切区间无效：结束时间必须大于开始时间至少 0.05 秒");
    const audio = (await api.trimOrConvertMediaAsset({
      assetId: "ast_demo_teaser_video",
      action: "extract_audio",
      mode: "new_version",
      startMs: 0,
      endMs: 4000,
    })) as Detail;
    expect(audio.item).toMatchObject({ media_type: "audio", mime_type: "audio/mp4", file_name: "teaser_audio.m4a" });
    const edgeTypes = context.vault.edges
      .filter((edge) => edge.parent_asset_id === "ast_demo_teaser_video")
      .map((edge) => edge.edge_type);
    expect(edgeTypes).toEqual(["local_edit", "cross_modal_derive"]);
  });

  it("saves an edit as a new version or over the asset", async () => {
    const { api } = createDemoBridge();
    const version = (await api.saveAssetEdit({
      assetId: "ast_demo_logo_v2",
      mode: "new_version",
      textContent: "<svg xmlns='http://www.w3.org/2000/svg'/>",
    })) as Detail;
    expect(version.item).toMatchObject({ title: "青柠标志 · 填色版 (V3)", is_cover: false });
    expect(String(version.item.thumb_url)).toMatch(/^data:image\/svg\+xml;charset=utf-8,%3Csvg/);
    expect(version.notes).toBe("在线修订保存为新版本");

    const overwritten = (await api.saveSpreadsheetEdit({
      assetId: "ast_demo_budget_csv",
      mode: "OVERWRITE",
      sheets: [{ name: "CSV", rows: [["渠道", "预算"], ["小红书", "50"]] }],
    })) as Detail;
    expect(overwritten).toMatchObject({ extracted_text: "渠道,预算\n小红书,50" });
    expect((await api.readSpreadsheetData("ast_demo_budget_csv")).sheets).toEqual([
      { name: "Sheet1", rows: [["渠道", "预算"], ["小红书", "50"]] },
    ]);
    const csvVersion = (await api.saveSpreadsheetEdit({
      assetId: "ast_demo_budget_csv",
      mode: "new_version",
      sheets: [{ name: "Sheet1", rows: [["渠道", "说明"], ["抖音", "短视频, 直播"]] }],
    })) as Detail;
    expect(csvVersion).toMatchObject({ extracted_text: '渠道,说明\n抖音,"短视频, 直播"', notes: "表格单元格在线修订" });
    expect((await api.undo())[1]).toBe("覆盖编辑 渠道投放预算");
  });

  it("edits slides in place or as a new deck version", async () => {
    const { api } = createDemoBridge();
    const edits = [{ index: 2, title: "市场窗口", bullets: ["增速 38%"] }];
    const version = (await api.patchPptxSlides({ assetId: "ast_demo_pitch_deck", mode: "new_version", edits })) as Detail;
    expect(version.item.title).toBe("Q3 渠道提案 (V2)");
    const inPlace = (await api.patchPptxSlides({ assetId: "ast_demo_pitch_deck", mode: "overwrite", edits })) as Detail & {
      extracted_text: string;
    };
    expect(inPlace.extracted_text).toContain("[Slide 2] 市场窗口\n增速 38%\n\n[Slide 3] KPI");
  });

  it("makes assets from an archive's entries, known or not", async () => {
    const { api } = createDemoBridge();
    const items = await api.extractArchiveEntries("ast_demo_component_zip", ["src/tokens.css", "docs/unknown.txt"]);
    expect(items.map((item) => [item.file_name, item.media_type])).toEqual([
      ["tokens.css", "code"],
      ["unknown.txt", "document"],
    ]);
    expect((await api.getAssetDetail(items[1]!.id)).extracted_text).toBe("// docs/unknown.txt (from brand-components.zip)\n");
  });

  it.each([
    ["updateTextArtifactVersion", (api: Api) => api.updateTextArtifactVersion({ parentAssetId: "x", content: "" }), "Parent asset not found"],
    ["extractVideoFrame", (api: Api) => api.extractVideoFrame({ videoAssetId: "x", frameBase64: "" }), "Video asset not found"],
    ["extractPptxImages", (api: Api) => api.extractPptxImages("x"), "PPT asset not found"],
    ["extractDocxImages", (api: Api) => api.extractDocxImages("x"), "文档资产不存在: x"],
    ["deriveProImagePng", (api: Api) => api.deriveProImagePng("x"), "Image asset not found"],
    ["saveAssetEdit", (api: Api) => api.saveAssetEdit({ assetId: "x", mode: "overwrite" }), "Asset not found"],
    ["patchPptxSlides", (api: Api) => api.patchPptxSlides({ assetId: "x", mode: "overwrite", edits: [] }), "演示文稿资产不存在: x"],
    [
      "trimOrConvertMediaAsset",
      (api: Api) => api.trimOrConvertMediaAsset({ assetId: "x", action: "trim", mode: "overwrite", startMs: 0, endMs: 100 }),
      "媒体资产不存在: x",
    ],
    ["extractArchiveEntries", (api: Api) => api.extractArchiveEntries("x", []), "Archive not found"],
    ["readSpreadsheetData", (api: Api) => api.readSpreadsheetData("x"), "表格资产不存在: x"],
  ])("%s rejects a missing source", async (_name, call, message) => {
    const { api, context } = createDemoBridge();
    await expect(call(api)).rejects.toThrow(message);
    expect(context.vault.assets).toHaveLength(25);
  });

  it("takes in a pasted image and a text artifact", async () => {
    const { api } = createDemoBridge();
    const clipId = await api.ingestClipboardImage({ imageBase64: "iVBORw0KGgo=", projectId: "prj_demo_launch" });
    expect(((await api.getAssetDetail(clipId)) as Detail).item).toMatchObject({
      title: "剪贴板粘贴图片",
      original_url: "data:image/png;base64,iVBORw0KGgo=",
      project_ids: ["prj_demo_launch"],
      is_cover: true,
    });
    const result = await api.ingestTextArtifact({
      parent_asset_id: "ast_demo_launch_deck",
      media_type: "code",
      content: "<script>run()</script>",
    });
    expect(result).toMatchObject({ root_asset_id: "ast_demo_launch_brief", deduplicated: false, vault_ready: true });
    const text = (await api.getAssetDetail(String(result.asset_id))) as Detail;
    expect(text.item).toMatchObject({
      tags: ["快速新建"],
      project_id: "prj_demo_launch",
      rating: 4,
      is_cover: false,
      preview_meta: { line_count: 1, has_scripts: true },
    });
  });
});

type Api = ReturnType<typeof createDemoBridge>["api"];
