import type { PromptTemplateRecord } from "../records.ts";
import { derivedTextFacts, svgDataUrl } from "./helpers.ts";
import {
  CAT_CHARACTER,
  CAT_POSTER,
  CAT_PRODUCT,
  CAT_UI,
  DAY,
  HOUR,
  PRJ_BRAND,
  PRJ_LAB,
  PRJ_LAUNCH,
  PRJ_SPRING,
  SAMPLE_EDGES,
  sampleDefinitions,
  type SampleDefinition,
} from "./sampleAssets.ts";
import type { AssetListItem, CategoryRecord, DemoAsset, MockVault, ProjectRecord } from "./types.ts";
import { DEMO_MEDIA_ROOT, DEMO_VAULT_PATH } from "./vaultIdentity.ts";


/** A made-up but stable content hash, so the sample's hashes look like hashes. */
export function fakeSha256(seed: string): string {
  let hex = "";
  let h = 2166136261;
  for (let round = 0; hex.length < 64; round++) {
    for (const ch of `${seed}#${round}`) h = Math.imul(h ^ ch.charCodeAt(0), 16777619) >>> 0;
    hex += h.toString(16).padStart(8, "0");
  }
  return hex.slice(0, 64);
}

export function vaultFilePath(assetId: string, fileName: string | null): string {
  return `${DEMO_VAULT_PATH}/assets/${assetId}/${fileName ?? assetId}`;
}

function buildAsset(sample: SampleDefinition, loadedAt: number): DemoAsset {
  const {
    hoursAgo,
    media,
    thumb,
    svgText,
    textContent,
    notes,
    thread_context,
    palette,
    id,
    media_type,
    mime_type,
    file_name,
    title,
    ...fields
  } = sample;
  const text = textContent ?? svgText;
  const facts = text !== undefined ? derivedTextFacts(text) : null;
  const mediaUrl = svgText !== undefined ? svgDataUrl(svgText) : media ? `${DEMO_MEDIA_ROOT}${media}` : "";
  const thumbUrl = thumb ? `${DEMO_MEDIA_ROOT}${thumb}` : mediaUrl;
  // Written key by key so that the keys come in the order of the native list item.
  const item: AssetListItem = {
    id,
    root_asset_id: id,
    media_type,
    mime_type,
    file_name,
    title,
    origin_type: "ai_gen",
    provider: "chatgpt",
    model: null,
    user_prompt: null,
    revised_prompt: null,
    conversation_title: null,
    canonical_url: null,
    external_msg_id: null,
    batch_id: null,
    batch_size: 0,
    project_id: null,
    project_ids: [],
    category_id: null,
    tags: [],
    width: null,
    height: null,
    duration_ms: null,
    page_count: null,
    word_count: facts?.word_count ?? null,
    code_language: null,
    text_excerpt: facts?.text_excerpt ?? null,
    extracted_text: text ?? null,
    preview_meta: null,
    file_size: facts?.file_size ?? 0,
    dominant_hex: null,
    rating: 0,
    is_favorite: false,
    is_archived: false,
    is_cover: true,
    workflow_status: "draft",
    publish_records: [],
    has_psd_source: false,
    annotation_count: 0,
    source_created_at: loadedAt - hoursAgo * HOUR,
    version_count: 1,
    thumb_url: thumbUrl,
    original_url: mediaUrl,
    ...fields,
  };
  if (item.project_id && item.project_ids.length === 0) item.project_ids = [item.project_id];
  const asset: DemoAsset = {
    item,
    notes: notes ?? null,
    thread_context: thread_context ?? null,
    sha256: fakeSha256(sample.id),
    file_abs_path: vaultFilePath(sample.id, sample.file_name),
    palette: palette ?? (item.dominant_hex ? [item.dominant_hex] : []),
  };
  if (text !== undefined) asset.textContent = text;
  return asset;
}

function sampleProjects(loadedAt: number): ProjectRecord[] {
  const project = (
    id: string,
    name: string,
    color: string,
    sortOrder: number,
    daysAgo: number,
    parentId: string | null,
    description: string | null,
    autoTags: string[] = [],
  ): ProjectRecord => ({
    id,
    name,
    color,
    sort_order: sortOrder,
    asset_count: 0,
    created_at: loadedAt - daysAgo * DAY,
    auto_tags: autoTags,
    parent_id: parentId,
    description,
  });
  return [
    project(PRJ_BRAND, "青柠气泡水品牌视觉", "#5ac8cc", 0, 30, null, "品牌主视觉、标志、包装与代言人设定", ["品牌"]),
    project(PRJ_SPRING, "夏季新品 KV", "#f2a65a", 1, 12, PRJ_BRAND, "夏季上新主视觉的全部迭代"),
    project(PRJ_LAUNCH, "发布会内容包", "#8b7cf6", 2, 20, null, "发布会 Deck、预告片、字幕与渠道提案"),
    project(PRJ_LAB, "交互原型实验室", "#4caf7d", 3, 8, null, null),
  ];
}

function sampleCategories(): CategoryRecord[] {
  return [
    [CAT_PRODUCT, "产品与品牌视觉"],
    [CAT_POSTER, "概念插画与海报"],
    [CAT_CHARACTER, "角色与场景设定"],
    [CAT_UI, "UI 图标与素材"],
  ].map(([id, name], i) => ({ id: id!, parent_id: null, name: name!, sort_order: i + 1, asset_count: 0 }));
}

function sampleTemplate(
  id: string,
  title: string,
  content: string,
  tags: string[],
  sourceAssetId: string,
  modality: string,
  at: number,
): PromptTemplateRecord {
  return {
    id,
    title,
    description: null,
    content,
    negative_prompt: null,
    tags,
    source_asset_id: sourceAssetId,
    reference_asset_id: sourceAssetId,
    reference_thumb_url: null,
    preferred_ratio: "1:1",
    preferred_model: null,
    cover_asset_id: sourceAssetId,
    ref_asset_ids: [],
    target_provider: null,
    modality,
    channels: ["xhs"],
    performance_note: null,
    style_kit_id: null,
    requires_subject_input: false,
    variable_presets: [],
    post_steps: [],
    usage_count: 3,
    approved_output_count: 1,
    created_at: at,
    updated_at: at,
  };
}

/** The whole sample vault, its times counted back from `loadedAt`. */
export function buildSampleVault(loadedAt: number): MockVault {
  const assets = sampleDefinitions(loadedAt).map((sample) => buildAsset(sample, loadedAt));
  const cover = assets.find((asset) => asset.item.id === "ast_demo_kv_v3")!;
  cover.annotations = [
    {
      id: "ann_demo_title_area",
      x: 0.1,
      y: 0.04,
      w: 0.8,
      h: 0.16,
      text: "标题区保持留白，不要放气泡",
      created_at: loadedAt - 60 * HOUR,
      status: "open",
    },
  ];
  return {
    projects: sampleProjects(loadedAt),
    categories: sampleCategories(),
    smart_folders: [
      ["sf_demo_review", "待审阅", "#f2a65a", "status:review"],
      ["sf_demo_ready", "待发布", "#5ac8cc", "status:ready"],
      ["sf_demo_hits", "爆款作品", "#ff6b6b", "hit:true"],
      ["sf_demo_five_stars", "五星精选", "#ffd166", "stars:5"],
    ].map(([id, name, color, query], i) => ({
      id: id!,
      name: name!,
      color: color!,
      query: query!,
      created_at: loadedAt - (10 - i) * DAY,
    })),
    tag_groups: [
      { id: "tgp_demo_style", name: "风格", color: "#5ac8cc", tags: ["清新", "极简", "夏日"] },
      { id: "tgp_demo_stage", name: "阶段", color: "#8b7cf6", tags: ["初稿", "定稿", "Draft"] },
    ],
    prompt_templates: [
      sampleTemplate(
        "tpl_demo_product_kv",
        "饮品主视觉 · 清透商业摄影",
        "{{产品}}主视觉，清透玻璃瓶立于{{背景色}}背景中央，四周漂浮{{点缀}}与细密气泡，商业摄影质感",
        ["主视觉", "饮品"],
        "ast_demo_kv_v3",
        "image",
        loadedAt - 5 * DAY,
      ),
      sampleTemplate(
        "tpl_demo_launch_deck",
        "发布会 Deck 六页结构",
        "根据以下简报生成 6 页发布会 PPT：封面、市场、卖点、视觉、节奏、致谢。简报：{{简报}}",
        ["发布会", "PPT"],
        "ast_demo_launch_deck",
        "presentation",
        loadedAt - 4 * DAY,
      ),
    ],
    automation: { auto_tag: true, auto_categorize: true, rules: [] },
    assets,
    edges: SAMPLE_EDGES.map((edge) => ({ ...edge })),
    studio_branding: {
      studio_branding_enabled: false,
      studio_brand_name: "青柠创意工作室",
      studio_brand_tagline: "让每一次提案都清爽利落",
      studio_accent_hex: "#0e7c86",
      studio_contact_info: "hello@lime-studio.example",
      studio_show_vex_badge: true,
      studio_logo_data_url: null,
    },
    has_sample_project: true,
    undo_stack: [],
    redo_stack: [],
  };
}
