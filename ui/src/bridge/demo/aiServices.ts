import type { DemoContext } from "./context.ts";
import { nonBlank, textList } from "./helpers.ts";
import type { DemoMethodGroup } from "./methodTypes.ts";
import type { AssetListItem } from "./types.ts";
import { buildOverview, liveAssets } from "./vaultModel.ts";

const MASKED_KEY = "sk-••••••••demo";

function titleOf(item: AssetListItem): string {
  return item.title || item.file_name || item.id;
}

/** AI organising, duplicate and tag triage, and the assistant's batch plans. */
export function aiServiceMethods(ctx: DemoContext) {
  const assets = () => ctx.vault.assets.map((asset) => asset.item);
  const smartAiView = (patch: Record<string, unknown> = {}) => {
    const apiKeySet = nonBlank(patch.api_key) !== null && patch.clear_api_key !== true;
    const maxTags = typeof patch.max_tags_per_asset === "number" ? patch.max_tags_per_asset : 5;
    return {
      enabled: typeof patch.enabled === "boolean" ? patch.enabled : false,
      provider: nonBlank(patch.provider)?.toLowerCase() ?? "ollama",
      base_url: nonBlank(patch.base_url)?.replace(/\/+$/, "") || "http://127.0.0.1:11434/v1",
      model: nonBlank(patch.model) ?? "qwen2.5vl:7b",
      has_api_key: apiKeySet,
      api_key_masked: apiKeySet ? MASKED_KEY : "",
      auto_ocr_on_import: typeof patch.auto_ocr_on_import === "boolean" ? patch.auto_ocr_on_import : true,
      max_tags_per_asset: Math.min(10, Math.max(1, maxTags)),
      vision_ocr_supported: true,
    };
  };

  return {
    getSmartAiConfig: async () => smartAiView(),
    updateSmartAiConfig: async (patch) => smartAiView(patch),
    testSmartAiConnection: async () => "连接成功：本地视觉模型已就绪（演示模式）",
    batchRunVisionOcr: async () => {
      const list = assets();
      const n = list.length;
      return {
        scanned: Math.min(n, 12),
        extracted_count: Math.min(n, 6),
        total_images: n,
        remaining: 0,
        samples: list.slice(0, 3).map((item) => ({
          asset_id: item.id,
          title: titleOf(item),
          text_preview: Array.from((item.text_excerpt ?? item.title ?? "").replace(/\n/g, " ")).slice(0, 100).join(""),
        })),
      };
    },
    scanVisualClusters: async () => {
      const [first, second] = assets();
      if (!first || !second) {
        return { total_hashed: assets().length, newly_hashed: 0, cluster_count: 0, total_redundant_items: 0, clusters: [] };
      }
      const member = (item: AssetListItem, distance: number) => ({
        asset_id: item.id,
        root_asset_id: item.root_asset_id,
        title: titleOf(item),
        file_name: item.file_name ?? "",
        width: item.width,
        height: item.height,
        file_size: item.file_size,
        rating: item.rating,
        is_favorite: item.is_favorite,
        has_psd_source: item.has_psd_source,
        thumb_url: item.thumb_url,
        distance_to_best: distance,
        similarity_pct: Math.round((100 * (64 - distance)) / 64),
        is_recommended_keep: distance === 0,
      });
      return {
        total_hashed: assets().length,
        newly_hashed: 0,
        cluster_count: 1,
        total_redundant_items: 1,
        clusters: [
          {
            cluster_id: `cl_${first.id}`,
            kind: "near_duplicate",
            similarity_pct: 94,
            recommended_keep_id: first.id,
            already_same_lineage: first.root_asset_id === second.root_asset_id,
            members: [member(first, 0), member(second, 4)],
          },
        ],
      };
    },
    resolveVisualCluster: async ({ otherAssetIds }) => otherAssetIds.length,
    scanTagHygiene: async () => [
      { canonical_tag: "清新", merge_sources: ["清新风", "#清新"], total_assets: 5, reason: "同义标签碎片" },
    ],
    generateSmartOrganizePlan: async () => {
      const list = assets();
      const project = ctx.vault.projects[0];
      const category = ctx.vault.categories[0];
      return {
        scanned_count: Math.min(list.length, 6),
        ocr_enriched_count: 2,
        ai_enriched_count: 0,
        proposals: list.slice(0, 4).map((item) => ({
          asset_id: item.id,
          current_title: titleOf(item),
          file_name: item.file_name ?? "",
          media_type: item.media_type,
          thumb_url: item.thumb_url,
          suggested_title: null,
          suggested_project_id: project?.id ?? null,
          suggested_project_name: project?.name ?? null,
          suggested_category_id: category?.id ?? null,
          suggested_category_name: category?.name ?? null,
          suggested_tags: ["夏日", "品牌视觉"].filter((tag) => !item.tags.includes(tag)),
          ai_caption: null,
          ocr_snippet: null,
          source_engine: "ocr_heuristic",
          confidence: 84,
          reason: "结合画面 OCR 与规则分析",
        })),
        session_clusters: [],
      };
    },
    applySmartOrganizePlan: async (items) => items.length,

    previewAssistantBatchPlan: async (req) => {
      const selected = textList(req.selected_asset_ids);
      const matched = selected.length > 0 ? selected : liveAssets(ctx.vault).slice(0, 6).map((asset) => asset.item.id);
      const thumbs = matched
        .slice(0, 6)
        .map((id) => ctx.vault.assets.find((asset) => asset.item.id === id)?.item.thumb_url ?? "")
        .filter((url) => url);
      const action = (id: string, kind: string, label: string, detail: string, params: unknown) => ({
        id,
        kind,
        label,
        detail,
        checked_by_default: true,
        affected_count: matched.length,
        asset_ids: [...matched],
        params,
      });
      const actions = [
        action("act_add_tags", "add_tags", `为 ${matched.length} 项资产补充标签「夏日」`, "只追加标签，不删除已有标签", {
          tags: ["夏日"],
        }),
        action(
          "act_set_status",
          "set_workflow_status",
          `将 ${matched.length} 项资产流转到「待发」`,
          "可随时撤回",
          { status: "ready" },
        ),
      ];
      return {
        instruction: req.instruction.trim(),
        summary: `已解析你的指令，匹配 ${matched.length} 项资产，生成 ${actions.length} 项可勾选执行建议（全部本地安全执行且支持撤回）：`,
        suggested_search_dsl: "type:image",
        filter_chips: [{ key: "type", label: "图片", dsl_token: "type:image" }],
        matched_asset_ids: matched,
        matched_preview_thumbs: thumbs,
        actions,
      };
    },
    executeAssistantBatchPlan: async (actions) => [
      {
        executed_count: actions.length,
        results: actions.map((action) => ({
          action_id: String(action.id ?? ""),
          label: String(action.label ?? ""),
          ok: true,
          detail: "演示模式：已模拟执行",
        })),
        undoable: true,
      },
      buildOverview(ctx),
    ],
  } satisfies DemoMethodGroup;
}
