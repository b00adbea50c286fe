import type {
  AutomationConfig,
  AutomationConfigInput,
  PromptTemplateRecord,
  PromptTemplateRecordInput,
  StudioBrandingConfig,
  StyleKitRecord,
  StyleKitRecordInput,
} from "../records.ts";
import type { DemoContext } from "./context.ts";
import { clone, newId, nonBlank, textList, textOrNull, unique } from "./helpers.ts";
import type { DemoMethodGroup } from "./methodTypes.ts";
import { buildSampleVault } from "./sampleVault.ts";
import type { DemoAsset, MockVault } from "./types.ts";
import { assetDetail, buildOverview, findAsset, projectSubtree, pushUndo, stepHistory } from "./vaultModel.ts";

const has = (record: object, key: string) => Object.prototype.hasOwnProperty.call(record, key);
/** The status the core gives a publish record that names none. */
const PUBLISH_STATUS_DEFAULT = "todo";

const BRANDING_KEYS: Readonly<Record<string, string>> = {
  enabled: "studio_branding_enabled",
  brand_name: "studio_brand_name",
  brand_tagline: "studio_brand_tagline",
  accent_hex: "studio_accent_hex",
  contact_info: "studio_contact_info",
  show_vex_badge: "studio_show_vex_badge",
  logo_data_url: "studio_logo_data_url",
};

/** Makes the asset the only cover of its lineage chain. */
export function setCover(vault: MockVault, asset: DemoAsset): void {
  for (const { item } of vault.assets) {
    if (item.root_asset_id === asset.item.root_asset_id) item.is_cover = item.id === asset.item.id;
  }
}

function cleanProjectIds(value: unknown): string[] {
  return unique(textList(value).map((id) => id.trim()).filter((id) => id !== ""));
}

function upsertById<T extends { id: string }>(list: T[], record: T, insertAtFront: boolean): T[] {
  const index = list.findIndex((entry) => entry.id === record.id);
  if (index >= 0) return list.map((entry, i) => (i === index ? record : entry));
  return insertAtFront ? [record, ...list] : [...list, record];
}

/** The automation settings as the core stores them: a rule's missing targets are null. */
function savedAutomationConfig(input: AutomationConfigInput): AutomationConfig {
  return {
    auto_tag: input.auto_tag,
    auto_categorize: input.auto_categorize,
    rules: input.rules.map((rule) => ({
      id: rule.id,
      name: rule.name,
      enabled: rule.enabled,
      keywords: [...rule.keywords],
      target_project_id: rule.target_project_id ?? null,
      target_category_id: rule.target_category_id ?? null,
      add_tags: [...rule.add_tags],
    })),
  };
}

/**
 * The recipe the core saves: its defaults for what the editor left out, a new id and
 * creation time for a new one, the save time, and no picture link (it is rebuilt for
 * every display).
 */
function savedPromptTemplate(input: PromptTemplateRecordInput, now: number): PromptTemplateRecord {
  const given = clone(input);
  const isNew = given.id.trim() === "";
  return {
    id: isNew ? newId("tpl") : given.id,
    title: given.title,
    description: given.description ?? null,
    content: given.content,
    negative_prompt: given.negative_prompt ?? null,
    tags: given.tags ?? [],
    source_asset_id: given.source_asset_id ?? null,
    reference_asset_id: given.reference_asset_id?.trim() ? given.reference_asset_id : null,
    reference_thumb_url: null,
    preferred_ratio: given.preferred_ratio ?? null,
    preferred_model: given.preferred_model ?? null,
    cover_asset_id: given.cover_asset_id ?? null,
    ref_asset_ids: given.ref_asset_ids ?? [],
    target_provider: given.target_provider ?? null,
    modality: given.modality ?? null,
    channels: given.channels ?? [],
    performance_note: given.performance_note ?? null,
    style_kit_id: given.style_kit_id ?? null,
    requires_subject_input: given.requires_subject_input ?? false,
    variable_presets: (given.variable_presets ?? []).map((preset) => ({
      id: preset.id,
      name: preset.name,
      values: preset.values ?? {},
    })),
    post_steps: (given.post_steps ?? []).map((step) => ({
      id: step.id,
      kind: step.kind,
      label: step.label ?? null,
      params: step.params ?? null,
    })),
    usage_count: given.usage_count ?? 0,
    approved_output_count: given.approved_output_count ?? 0,
    created_at: isNew ? now : given.created_at,
    updated_at: now,
  };
}

/** The core keeps this many palette colours and anchor assets of a style kit. */
const STYLE_KIT_LIST_LIMIT = 8;

/** A colour as the core keeps it: "#" and three or six lower-case hex digits, or nothing. */
function normalizedHex(entry: string): string | null {
  const digits = entry.trim().replace(/^#/, "");
  return /^(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(digits) ? `#${digits.toLowerCase()}` : null;
}

/** The style kit the core saves: as for recipes, plus its palette normalised and both lists capped. */
function savedStyleKit(input: StyleKitRecordInput, now: number): StyleKitRecord {
  const isNew = input.id.trim() === "";
  const palette = (input.palette_hexes ?? []).map(normalizedHex).filter((hex): hex is string => hex !== null);
  return {
    id: isNew ? newId("stk") : input.id,
    name: input.name,
    tagline: input.tagline ?? null,
    palette_hexes: palette.slice(0, STYLE_KIT_LIST_LIMIT),
    positive_directives: [...(input.positive_directives ?? [])],
    negative_guardrails: [...(input.negative_guardrails ?? [])],
    anchor_asset_ids: (input.anchor_asset_ids ?? []).slice(0, STYLE_KIT_LIST_LIMIT),
    linked_studio_branding: input.linked_studio_branding ?? false,
    created_at: isNew ? now : input.created_at,
    updated_at: now,
  };
}

const REVIEW_PREFIXES: Record<string, string> = {
  approved: "[甲方定稿备注]",
  revision: "[甲方修改意见]",
};

function reviewDecision(decision: string): { status: string | null; kind: "approved" | "revision" | "rejected" | null } {
  switch (decision) {
    case "approved":
      return { status: "ready", kind: "approved" };
    case "revision":
    case "revise":
      return { status: "review", kind: "revision" };
    case "rejected":
    case "reject":
      return { status: "draft", kind: "rejected" };
    default:
      return { status: null, kind: null };
  }
}

export function libraryEditMethods(ctx: DemoContext) {
  const overview = () => buildOverview(ctx);
  const vault = () => ctx.vault;
  const requireAsset = (assetId: unknown) => {
    const asset = findAsset(ctx.vault, assetId);
    if (!asset) throw new Error("Asset not found");
    return asset;
  };
  // The branding as stored, as the native commands answer it.
  const storedBranding = (): StudioBrandingConfig => {
    const stored = vault().studio_branding;
    return {
      enabled: stored.studio_branding_enabled,
      brand_name: stored.studio_brand_name,
      brand_tagline: stored.studio_brand_tagline,
      accent_hex: stored.studio_accent_hex,
      contact_info: stored.studio_contact_info,
      show_vex_badge: stored.studio_show_vex_badge,
      logo_data_url: stored.studio_logo_data_url,
    };
  };

  return {
    undo: async () => {
      const label = stepHistory(vault(), "undo");
      return [overview(), label];
    },
    redo: async () => {
      const label = stepHistory(vault(), "redo");
      return [overview(), label];
    },

    updateAssetMeta: async (patch) => {
      const asset = requireAsset(patch.asset_id);
      pushUndo(vault(), "更新资产属性");
      const { item } = asset;
      if (has(patch, "title")) item.title = textOrNull(patch.title);
      if (Array.isArray(patch.project_ids)) {
        item.project_ids = cleanProjectIds(patch.project_ids);
        item.project_id = item.project_ids[0] ?? null;
      } else if (has(patch, "project_id")) {
        item.project_id = nonBlank(patch.project_id);
        item.project_ids = item.project_id ? [item.project_id] : [];
      }
      if (has(patch, "category_id")) item.category_id = nonBlank(patch.category_id);
      if (Array.isArray(patch.tags)) item.tags = textList(patch.tags);
      if (typeof patch.rating === "number") item.rating = patch.rating;
      if (typeof patch.is_favorite === "boolean") item.is_favorite = patch.is_favorite;
      if (typeof patch.is_archived === "boolean") item.is_archived = patch.is_archived;
      if (has(patch, "notes")) asset.notes = textOrNull(patch.notes);
      if (Array.isArray(patch.annotations)) item.annotation_count = patch.annotations.length;
      if (has(patch, "workflow_status")) item.workflow_status = textOrNull(patch.workflow_status);
      // Kept as the core keeps them: a missing status is "todo", a missing hit flag false.
      if (Array.isArray(patch.publish_records))
        item.publish_records = patch.publish_records.map((record) => ({
          channel: record.channel,
          status: record.status ?? PUBLISH_STATUS_DEFAULT,
          published_at: record.published_at ?? null,
          post_url: record.post_url ?? null,
          is_hit: record.is_hit ?? false,
          metrics_note: record.metrics_note ?? null,
        }));
      return assetDetail(vault(), item.id);
    },

    batchUpdateAssets: async (batch) => {
      const targets = textList(batch.asset_ids)
        .map((id) => findAsset(vault(), id))
        .filter((asset): asset is DemoAsset => asset !== undefined);
      if (targets.length === 0) return 0;
      pushUndo(vault(), `批量更新 ${targets.length} 项`);
      const addTags = textList(batch.add_tags);
      const removeTags = new Set(textList(batch.remove_tags));
      for (const { item } of targets) {
        if (has(batch, "project_id") && batch.project_id !== null) item.project_id = nonBlank(batch.project_id);
        if (has(batch, "category_id") && batch.category_id !== null) item.category_id = nonBlank(batch.category_id);
        if (typeof batch.rating === "number") item.rating = batch.rating;
        if (typeof batch.is_favorite === "boolean") item.is_favorite = batch.is_favorite;
        if (typeof batch.is_archived === "boolean") item.is_archived = batch.is_archived;
        item.tags = unique([...item.tags, ...addTags]).filter((tag) => !removeTags.has(tag));
      }
      return targets.length;
    },

    permanentlyDeleteAssets: async (assetIds) => {
      const doomed = new Set(assetIds);
      const before = vault().assets.length;
      vault().assets = vault().assets.filter((asset) => !doomed.has(asset.item.id));
      return before - vault().assets.length;
    },

    detachAssetsFromLineage: async (assetIds) => {
      for (const id of assetIds) {
        const asset = findAsset(vault(), id);
        if (asset) asset.item.root_asset_id = asset.item.id;
      }
      return assetIds.length;
    },

    mergeAssetsIntoLineage: async (assetIds, targetAssetId) => {
      const target = findAsset(vault(), targetAssetId);
      if (!target) return 0;
      for (const id of assetIds) {
        const asset = findAsset(vault(), id);
        if (!asset || asset === target) continue;
        asset.item.root_asset_id = target.item.root_asset_id;
        vault().edges.push({ parent_asset_id: target.item.id, child_asset_id: asset.item.id, edge_type: "ai_iterate" });
      }
      return assetIds.length;
    },

    reparentAssetInLineage: async (childAssetId, newParentAssetId) => {
      const child = findAsset(vault(), childAssetId);
      const parent = findAsset(vault(), newParentAssetId);
      if (!child || !parent) return 0;
      if (child === parent) throw new Error("不能将节点拖拽连接到自身");
      // A parent among the child's descendants would close a loop: refused as the core does.
      const below = new Set([child.item.id]);
      for (let grew = true; grew; ) {
        grew = false;
        for (const edge of vault().edges) {
          if (below.has(edge.parent_asset_id) && !below.has(edge.child_asset_id)) {
            below.add(edge.child_asset_id);
            grew = true;
          }
        }
      }
      if (below.has(parent.item.id)) throw new Error("禁止环形依赖：目标父节点已是当前节点的子孙版本");
      child.item.root_asset_id = parent.item.root_asset_id;
      vault().edges = vault().edges.filter((edge) => edge.child_asset_id !== child.item.id);
      vault().edges.push({ parent_asset_id: parent.item.id, child_asset_id: child.item.id, edge_type: "ai_iterate" });
      return 1;
    },

    setLineageCover: async (assetId) => {
      const asset = requireAsset(assetId);
      pushUndo(vault(), "设为定稿封面");
      setCover(vault(), asset);
      return assetDetail(vault(), asset.item.id);
    },

    pickBatchWinner: async (assetId) => {
      const winner = findAsset(vault(), assetId);
      const batchId = winner?.item.batch_id;
      if (!winner || !batchId) return [0, overview()];
      const losers = vault().assets.filter(
        (asset) => asset !== winner && asset.item.batch_id === batchId && !asset.item.is_archived,
      );
      pushUndo(vault(), `同批留 1 汰 ${losers.length}`);
      for (const { item } of losers) item.is_archived = true;
      winner.item.is_favorite = true;
      setCover(vault(), winner);
      return [losers.length, overview()];
    },

    renameOrMergeTag: async (oldName, newName) => {
      let changed = 0;
      for (const { item } of vault().assets) {
        if (!item.tags.includes(oldName)) continue;
        item.tags = unique(item.tags.map((tag) => (tag === oldName ? newName : tag)));
        changed += 1;
      }
      return [overview(), changed];
    },

    assignConversationToProject: async (conversationId, projectId) => {
      const matching = vault().assets.filter((asset) => asset.item.canonical_url === conversationId);
      for (const { item } of matching) item.project_id = projectId;
      return matching.length;
    },

    saveAutomationConfig: async (config) => {
      vault().automation = savedAutomationConfig(config);
      return overview();
    },
    runAutoOrganizeAll: async () => vault().assets.length,

    upsertSmartFolder: async (folder) => {
      const record = {
        id: nonBlank(folder.id) ?? newId("sf"),
        name: textOrNull(folder.name)?.trim() ?? "",
        color: textOrNull(folder.color),
        query: textOrNull(folder.query)?.trim() ?? "",
        created_at: typeof folder.created_at === "number" ? folder.created_at : Date.now(),
      };
      vault().smart_folders = upsertById(vault().smart_folders, record, false);
      return overview();
    },
    deleteSmartFolder: async (folderId) => {
      vault().smart_folders = vault().smart_folders.filter((folder) => folder.id !== folderId);
      return overview();
    },
    saveTagGroups: async (groups) => {
      vault().tag_groups = clone(groups) as MockVault["tag_groups"];
      return overview();
    },

    createProject: async (name, color, parentId, description) => {
      vault().projects.push({
        id: newId("prj"),
        name,
        color: color || "#5ac8cc",
        sort_order: vault().projects.length,
        asset_count: 0,
        created_at: Date.now(),
        auto_tags: [],
        parent_id: nonBlank(parentId),
        description: nonBlank(description),
      });
      return overview();
    },
    updateProject: async ({ projectId, name, color, autoTags, parentId, description }) => {
      const project = vault().projects.find((entry) => entry.id === projectId);
      if (project) {
        const parent = nonBlank(parentId);
        // A project under itself or under one of its own sub-projects would drop out of the tree.
        if (parent && projectSubtree(vault(), project.id).has(parent)) {
          throw new Error("不能将项目移动到自身或子项目内部");
        }
        if (nonBlank(name)) project.name = name!;
        if (nonBlank(color)) project.color = color!;
        if (Array.isArray(autoTags)) project.auto_tags = [...autoTags];
        if (parentId != null) project.parent_id = parent;
        if (description != null) project.description = nonBlank(description);
      }
      return overview();
    },
    deleteProject: async (projectId) => {
      vault().projects = vault().projects.filter((project) => project.id !== projectId);
      for (const { item } of vault().assets) if (item.project_id === projectId) item.project_id = null;
      return overview();
    },
    createCategory: async (name) => {
      vault().categories.push({
        id: newId("cat"),
        parent_id: null,
        name,
        sort_order: vault().categories.length,
        asset_count: 0,
      });
      return overview();
    },
    deleteCategory: async (categoryId) => {
      vault().categories = vault().categories.filter((category) => category.id !== categoryId);
      return overview();
    },

    upsertPromptTemplate: async (template) => {
      vault().prompt_templates = upsertById(vault().prompt_templates, savedPromptTemplate(template, Date.now()), true);
      return overview();
    },
    deletePromptTemplate: async (templateId) => {
      vault().prompt_templates = vault().prompt_templates.filter((template) => template.id !== templateId);
      return overview();
    },
    incrementTemplateUsage: async (templateId, approvedDelta = 0) => {
      const template = vault().prompt_templates.find((entry) => entry.id === templateId);
      if (template) {
        template.usage_count += 1;
        template.approved_output_count += approvedDelta ?? 0;
        template.updated_at = Date.now();
      }
      return overview();
    },
    upsertStyleKit: async (kit) => {
      ctx.services.styleKits = upsertById(ctx.services.styleKits, savedStyleKit(kit, Date.now()), true);
      return overview();
    },
    deleteStyleKit: async (styleKitId) => {
      ctx.services.styleKits = ctx.services.styleKits.filter((kit) => kit.id !== styleKitId);
      return overview();
    },

    applyClientReviewReceipt: async (items) => {
      const known = items.filter((entry) => findAsset(vault(), entry.asset_id));
      const missingIds = items.filter((entry) => !findAsset(vault(), entry.asset_id)).map((entry) => String(entry.asset_id));
      if (known.length > 0) pushUndo(vault(), `回流客户提案审批 (${known.length} 项)`);
      const counts = { approved: 0, revision: 0, rejected: 0 };
      for (const entry of known) {
        const asset = findAsset(vault(), entry.asset_id)!;
        const { status, kind } = reviewDecision(String(entry.decision ?? "").toLowerCase());
        if (kind) counts[kind] += 1;
        if (status) asset.item.workflow_status = status;
        const comment = nonBlank(entry.comment);
        if (comment) {
          const prefix = (kind && REVIEW_PREFIXES[kind]) ?? "[甲方未采用说明]";
          asset.notes = asset.notes ? `${asset.notes}\n${prefix} ${comment}` : `${prefix} ${comment}`;
        }
      }
      const undo = buildOverview(ctx).undo_state;
      return {
        updated_count: known.length,
        approved_count: counts.approved,
        revision_count: counts.revision,
        rejected_count: counts.rejected,
        missing_ids: missingIds,
        undo_state: { can_undo: undo.can_undo, undo_label: undo.undo_label, can_redo: false, redo_label: null },
      };
    },

    seedSampleProject: async () => {
      ctx.vault = buildSampleVault(Date.now());
      return [ctx.vault.assets.length, overview()];
    },
    clearSampleProject: async () => {
      const removed = vault().assets.length;
      vault().assets = [];
      vault().edges = [];
      vault().has_sample_project = false;
      return [removed, overview()];
    },

    getStudioBranding: async () => storedBranding(),
    updateStudioBranding: async (branding) => {
      const target = vault().studio_branding as Record<string, unknown>;
      for (const [key, field] of Object.entries(BRANDING_KEYS)) if (has(branding, key)) target[field] = branding[key as keyof typeof branding];
      return storedBranding();
    },
  } satisfies DemoMethodGroup;
}
