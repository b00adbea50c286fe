import type {
  AiJobRecord,
  BrevonixAccountSummary,
  BrevonixUserProfile,
  ComputeModelOption,
  PresetStepResult,
  WorkbenchSessionRecord,
  WorkflowPresetRunReport,
} from "../records.ts";
import type { DemoContext } from "./context.ts";
import { base36Now, clone, delay, lastPathSegment, newId, nonBlank, textList, textOrNull } from "./helpers.ts";
import type { DemoMethodGroup } from "./methodTypes.ts";
import { RELEASE_FEED_URL } from "./serviceState.ts";
import { assetDetail, findAsset, mediaKindOf } from "./vaultModel.ts";
import { DEMO_APP_VERSION } from "./vaultIdentity.ts";

export const UPDATE_PROGRESS_EVENT = "app://update-progress";
export const PRESET_STEP_EVENT = "vault://preset-trial-step";
export const ACCOUNT_UPDATED_EVENT = "account://updated";

const UPDATE_PHASE_DELAY_MS = 120;
const PRESET_STEP_MS = 90;
const BROWSER_LOGIN_DELAY_MS = 350;
const BROWSER_LOGIN_PORT = 49210;
const MIN_PASSWORD_LENGTH = 8;
const WORKBENCH_SESSION_LIMIT = 12;
const AI_JOB_LIMIT = 20;
const TRIAL_ASSET_LIMIT = 3;
const DEFAULT_DELIVERY_DIR = "/Users/demo/Desktop/Brevonix-Delivery";
/** Runs in progress; a cancel takes the run out, and the run stops before its next step. */
const activePresetRuns = new Set<string>();
const MASKED_TOKEN = "••••••••demo";

const STEP_CATALOG: ReadonlyArray<readonly [kind: string, zh: string, en: string]> = [
  ["auto_organize", "智能补全分类与风格标签", "Auto-tag & categorize assets"],
  ["deep_sanitize_deliver", "全模态深度脱敏导出（位图/SVG/文档/视频）", "Deep-sanitize & export clean client package"],
  ["proposal_gallery", "生成单文件离线客户提案画廊 HTML", "Generate single-file offline client proposal HTML"],
  ["social_kit_export", "导出社媒高清配图与《发布文案与话题.md》", "Export numbered social kit & copywriting Markdown"],
  ["mark_workflow_ready", "批量将资产状态设为「待发 (ready)」", "Set workflow status to Ready"],
  ["mark_workflow_review", "批量将资产状态设为「待审 (review)」", "Set workflow status to In Review"],
  ["build_ai_context", "打包跨模态血缘与 AI 协作上下文 (context.md)", "Build multimodal AI context pack"],
];

const CLOUD_MODELS: ComputeModelOption[] = (
  [
    ["kv-image-pro", "Kavrino Image Pro", "Kavrino", 10, true, true],
    ["kv-image-fast", "Kavrino Image Fast", "Kavrino", 4, true, false],
    ["flux-dev", "FLUX.1 dev", "Black Forest Labs", 8, true, false],
    ["sdxl-refiner", "SDXL Refiner", "Stability AI", 6, true, true],
    ["seedream-3", "Seedream 3.0", "ByteDance", 9, false, false],
  ] as const
).map(([id, name, providerLabel, credits, supportsRefs, supportsMask]) => ({
  id,
  name,
  provider_label: providerLabel,
  media_type: "image",
  credits_estimate: credits,
  supports_refs: supportsRefs,
  supports_mask: supportsMask,
  channel: "kavrino_cloud",
  available: true,
}));

type MockUpdate = { version?: unknown; notes?: unknown };

function pendingMockUpdate(): { version: string; notes: string | null } | null {
  if (typeof window === "undefined") return null;
  const update = (window as unknown as { __BREVONIX_MOCK_UPDATE__?: MockUpdate }).__BREVONIX_MOCK_UPDATE__;
  if (typeof update !== "object" || update === null || typeof update.version !== "string") return null;
  return { version: update.version, notes: typeof update.notes === "string" ? update.notes : null };
}

function isWebAddress(url: string): boolean {
  return /^https?:\/\//i.test(url.trim());
}

/** Updater, account and generation gateway, workbench and presets, caches, folders, clipboard and system calls. */
export function appServiceMethods(ctx: DemoContext) {
  const services = () => ctx.services;
  const assetCount = () => ctx.vault.assets.length;
  const activeEndpoint = () => services().updaterEndpointOverride ?? RELEASE_FEED_URL;

  const accountBase = () => String(services().gateway.kavrino_base_url ?? "").replace(/\/+$/u, "");
  const accountSummary = (): BrevonixAccountSummary => {
    const user = services().signedInUser;
    return {
      connected: user !== null,
      base_url: accountBase(),
      user: user ? { ...user } : null,
      credits: user ? 1280 : 0,
      status_note: null,
    };
  };
  const accountRecord = () => ({ summary: accountSummary(), gateway: clone(services().gateway) });
  const signIn = (user: BrevonixUserProfile) => {
    services().signedInUser = user;
    Object.assign(services().gateway, {
      kavrino_connected: true,
      kavrino_token_masked: MASKED_TOKEN,
      kavrino_account_label: user.email,
    });
    ctx.emit(ACCOUNT_UPDATED_EVENT, accountSummary());
    return accountRecord();
  };
  const emailUser = (email: string, name: string | null): BrevonixUserProfile => ({
    id: "usr_demo_creator",
    name: name ?? (email.split("@")[0] || "演示创作者"),
    email,
    image: null,
  });

  const perfStats = () => {
    const config = services().perfCacheConfig;
    const used = services().thumbCacheUsedBytes;
    const n = assetCount();
    return {
      volume_kind: "local_ssd",
      active_thumb_threads: config.ssd_thumb_threads,
      memory_budget_bytes: config.memory_budget_mb * 1024 * 1024,
      used_bytes: used,
      entry_count: used > 0 ? n : 0,
      hit_count: used > 0 ? 128 : 0,
      miss_count: used > 0 ? n : 0,
      eviction_count: 0,
      config: clone(config),
    };
  };

  const detailOfFirst = (assetId: unknown) => {
    const id = typeof assetId === "string" && assetId !== "" ? assetId : ctx.vault.assets[0]?.item.id ?? "";
    return assetDetail(ctx.vault, id);
  };

  return {
    getUpdaterConfig: async () => ({
      current_version: DEMO_APP_VERSION,
      default_endpoint: RELEASE_FEED_URL,
      active_endpoint: activeEndpoint(),
      endpoint_override: services().updaterEndpointOverride,
    }),
    setUpdaterEndpoint: async (endpointOverride) => {
      services().updaterEndpointOverride = nonBlank(endpointOverride);
      return {
        current_version: DEMO_APP_VERSION,
        default_endpoint: RELEASE_FEED_URL,
        active_endpoint: activeEndpoint(),
        endpoint_override: services().updaterEndpointOverride,
      };
    },
    checkAppUpdate: async () => {
      const update = pendingMockUpdate();
      return {
        available: update !== null,
        current_version: DEMO_APP_VERSION,
        latest_version: update?.version ?? null,
        notes: update ? (update.notes ?? "性能优化与问题修复。") : null,
        pub_date: update ? new Date().toISOString() : null,
        endpoint: activeEndpoint(),
        error: null,
      };
    },
    installAppUpdate: async () => {
      ctx.emit(UPDATE_PROGRESS_EVENT, {
        downloaded_bytes: 5_000_000,
        total_bytes: 16_000_000,
        percent: 32,
        phase: "downloading",
      });
      await delay(UPDATE_PHASE_DELAY_MS);
      ctx.emit(UPDATE_PROGRESS_EVENT, {
        downloaded_bytes: 16_000_000,
        total_bytes: 16_000_000,
        percent: 100,
        phase: "installing",
      });
      return pendingMockUpdate()?.version ?? DEMO_APP_VERSION;
    },

    getAccountSummary: async () => accountRecord(),
    accountSignInEmail: async (email, password) => {
      if (email.trim() === "" || password === "") throw new Error("请输入邮箱和密码");
      return signIn(emailUser(email.trim(), null));
    },
    accountSignUpEmail: async (name, email, password) => {
      if (!email.includes("@")) throw new Error("请输入有效的邮箱地址");
      if (Array.from(password).length < MIN_PASSWORD_LENGTH) throw new Error("密码长度至少需要 8 位字符");
      return signIn(emailUser(email.trim(), nonBlank(name)));
    },
    accountStartBrowserLogin: async () => {
      const state = `bvs_${base36Now()}`;
      const callback = `http://127.0.0.1:${BROWSER_LOGIN_PORT}/auth/callback?state=${state}`;
      setTimeout(() => {
        signIn({ id: "usr_demo_creator", name: "演示创作者", email: "creator@demo.example", image: null });
      }, BROWSER_LOGIN_DELAY_MS);
      return {
        auth_url: `${accountBase()}/auth-callback?${new URLSearchParams({ redirect: callback, brand: "brevonix" })}`,
        callback_port: BROWSER_LOGIN_PORT,
        state_nonce: state,
      };
    },
    accountSignOut: async () => {
      services().signedInUser = null;
      Object.assign(services().gateway, { kavrino_connected: false, kavrino_token_masked: "", kavrino_account_label: null });
      ctx.emit(ACCOUNT_UPDATED_EVENT, accountSummary());
      return accountRecord();
    },

    getComputeGatewayConfig: async () => clone(services().gateway),
    updateComputeGatewayConfig: async (patch) => {
      const gateway = services().gateway;
      for (const key of ["default_channel", "local_base_url", "local_model_name", "kavrino_base_url"] as const) {
        const value = nonBlank(patch[key]);
        if (value) gateway[key] = value;
      }
      if (typeof patch.local_model_enabled === "boolean") gateway.local_model_enabled = patch.local_model_enabled;
      if (nonBlank(patch.local_api_key)) Object.assign(gateway, { has_local_api_key: true, local_api_key_masked: MASKED_TOKEN });
      if (patch.clear_local_api_key === true) Object.assign(gateway, { has_local_api_key: false, local_api_key_masked: "" });
      if (nonBlank(patch.kavrino_session_token)) {
        Object.assign(gateway, { kavrino_connected: true, kavrino_token_masked: MASKED_TOKEN });
      }
      if (patch.clear_kavrino_token === true) {
        Object.assign(gateway, { kavrino_connected: false, kavrino_token_masked: "", kavrino_account_label: null });
      }
      return clone(gateway);
    },
    fetchKavrinoSnapshot: async () => {
      const connected = services().gateway.kavrino_connected === true;
      return {
        connected,
        base_url: String(services().gateway.kavrino_base_url ?? ""),
        balance: connected ? 1280 : 0,
        models: CLOUD_MODELS.map((model) => ({ ...model })),
        recent_history: [],
        status_note: connected ? null : "未连接云端账号（演示模式）",
      };
    },
    workbenchGenerateAi: async (req) => {
      const primaryId = findAsset(ctx.vault, req.primary_asset_id) ? (req.primary_asset_id as string) : null;
      const detail = detailOfFirst(primaryId);
      const now = Date.now();
      const channel = nonBlank(req.channel) ?? "kavrino_cloud";
      const job: AiJobRecord = {
        id: newId("job"),
        idempotency_key: `bv5_${base36Now()}`,
        channel,
        remote_task_id: null,
        capability: nonBlank(req.capability) ?? "img2img",
        model_id: req.model_id,
        prompt: req.prompt,
        negative_prompt: textOrNull(req.negative_prompt),
        aspect_ratio: nonBlank(req.aspect_ratio) ?? "1:1",
        primary_asset_id: primaryId,
        ref_asset_ids: textList(req.ref_asset_ids),
        style_kit_id: textOrNull(req.style_kit_id),
        recipe_id: textOrNull(req.recipe_id),
        workbench_session_id: textOrNull(req.workbench_session_id),
        quoted_credits: channel === "kavrino_cloud" ? 10 : 0,
        status: "done",
        error_message: null,
        result_asset_ids: [detail.item.id],
        created_at: now,
        updated_at: now,
      };
      services().aiJobs = [job, ...services().aiJobs].slice(0, AI_JOB_LIMIT);
      return { job: clone(job), derived_assets: [detail], post_steps_summary: [] };
    },
    listAiJobs: async (limit = 20) => clone(services().aiJobs.slice(0, Math.max(0, limit ?? 20))),

    listWorkflowPresets: async () => clone(services().workflowPresets),
    saveWorkflowPresets: async (presets) => {
      services().workflowPresets = presets.map((preset) => ({
        ...clone(preset),
        builtin: preset.builtin === true,
        default_dest_dir: textOrNull(preset.default_dest_dir),
        export_format: nonBlank(preset.export_format) ?? "png",
      }));
      return clone(services().workflowPresets);
    },
    listPresetStepCatalog: async () =>
      STEP_CATALOG.map(([kind, zh, en]) => ({ id: kind, kind, label_zh: zh, label_en: en })),
    runWorkflowPreset: async (request) => {
      const presets = services().workflowPresets;
      const wanted = request.preset_id.trim();
      const preset = presets.find((entry) => entry.id === wanted || entry.name.toLowerCase() === wanted.toLowerCase());
      if (!preset) throw new Error(`未找到工作流预设 \`${request.preset_id}\``);
      const runId = `prun_mock_${base36Now()}`;
      const trial = request.is_trial === true;
      const assetIds = (request.asset_ids ?? []).map((id) => id.trim()).filter((id) => id.length > 0);
      const processed =
        assetIds.length > 0 ? assetIds.length : trial ? Math.min(TRIAL_ASSET_LIMIT, assetCount()) : assetCount();
      const outputDir = trial ? null : (nonBlank(request.dest_dir) ?? DEFAULT_DELIVERY_DIR);
      const steps = preset.steps;
      const done: PresetStepResult[] = [];
      activePresetRuns.add(runId);
      let cancelled = false;
      try {
        for (const [index, step] of steps.entries()) {
          const base = {
            run_id: runId,
            preset_id: preset.id,
            step_index: index,
            total_steps: steps.length,
            step_id: step.id,
            label: step.label_zh,
          };
          if (!activePresetRuns.has(runId)) {
            const detail = "用户已取消运行";
            ctx.emit(PRESET_STEP_EVENT, { ...base, status: "cancelled", detail, elapsed_ms: 0 });
            done.push({ step_index: index, step_id: step.id, kind: step.kind, label: step.label_zh, status: "cancelled", detail, elapsed_ms: 0 });
            cancelled = true;
            break;
          }
          ctx.emit(PRESET_STEP_EVENT, { ...base, status: "running", detail: null, elapsed_ms: 0 });
          await delay(PRESET_STEP_MS);
          const detail = `${step.label_zh} · 已完成 (${processed} 项)`;
          ctx.emit(PRESET_STEP_EVENT, { ...base, status: "done", detail, elapsed_ms: PRESET_STEP_MS });
          done.push({ step_index: index, step_id: step.id, kind: step.kind, label: step.label_zh, status: "done", detail, elapsed_ms: PRESET_STEP_MS });
        }
      } finally {
        activePresetRuns.delete(runId);
      }
      const hasStep = (kind: string) => steps.some((step) => step.kind === kind);
      const report: WorkflowPresetRunReport = {
        run_id: runId,
        preset_id: preset.id,
        preset_name: preset.name,
        ok: !cancelled,
        cancelled,
        is_trial: trial,
        processed_count: processed,
        output_dir: cancelled ? null : outputDir,
        proposal_gallery_path:
          !cancelled && !trial && outputDir && hasStep("proposal_gallery") ? `${outputDir}/00_客户全模态提案画廊.html` : null,
        context_md_path: !cancelled && outputDir && hasStep("build_ai_context") ? `${outputDir}/context.md` : null,
        steps: done,
      };
      return report;
    },
    cancelPresetRun: async (runId) => activePresetRuns.delete(runId),

    workbenchCutoutSubject: async (req) => {
      // Only the exact word "preview" previews; any other mode stores a version.
      const preview = req.mode === "preview";
      return {
        mode: preview ? "preview" : "new_version",
        vision_supported: true,
        preview_data_url: preview ? (findAsset(ctx.vault, req.asset_id)?.item.thumb_url ?? null) : null,
        mask_path: null,
        derived_asset: preview ? null : assetDetail(ctx.vault, String(req.asset_id ?? "")),
        elapsed_ms: 94,
      };
    },
    composeReferenceSheet: async (req) => detailOfFirst(textList(req.asset_ids)[0]),
    reframeAndPadAsset: async (req) => ({
      derived_asset: assetDetail(ctx.vault, String(req.asset_id ?? "")),
      outpaint_mask_path: null,
    }),
    gradeImageAdjustments: async (req) => assetDetail(ctx.vault, String(req.asset_id ?? "")),
    saveInpaintMaskComposite: async (req) => ({
      mask_abs_path: `/tmp/mock_mask_${String(req.asset_id ?? "")}.png`,
      derived_composite_asset: null,
    }),
    distillRecipeFromAsset: async (assetId) => {
      const item = findAsset(ctx.vault, assetId)?.item;
      const now = Date.now();
      return {
        id: "",
        title: `${item?.title || item?.file_name || assetId} · 复用提示词`,
        description: null,
        content: item?.user_prompt || "主体{{主体}}，{{风格}}风格，{{光线}}光线，商业级质感",
        negative_prompt: null,
        tags: [...(item?.tags ?? [])],
        source_asset_id: assetId,
        reference_asset_id: assetId,
        reference_thumb_url: item?.thumb_url || null,
        preferred_ratio: "1:1",
        preferred_model: item?.model ?? null,
        cover_asset_id: assetId,
        ref_asset_ids: [],
        target_provider: item && item.provider !== "manual" ? item.provider : null,
        modality: item ? mediaKindOf(item) : "image",
        channels: [],
        performance_note: item && item.rating >= 4 ? `源自 ${item.rating}★ 高分作品` : null,
        style_kit_id: null,
        requires_subject_input: false,
        variable_presets: [],
        post_steps: [],
        usage_count: 0,
        approved_output_count: 0,
        created_at: now,
        updated_at: now,
      };
    },
    saveWorkbenchSession: async (session) => {
      const record: WorkbenchSessionRecord = {
        id: nonBlank(session.id) ?? newId("wbs"),
        title: session.title,
        primary_asset_id: session.primary_asset_id,
        compare_asset_id: session.compare_asset_id ?? null,
        ref_asset_ids: [...(session.ref_asset_ids ?? [])],
        draft_prompt: session.draft_prompt ?? null,
        negative_prompt: session.negative_prompt ?? null,
        style_kit_id: session.style_kit_id ?? null,
        recipe_id: session.recipe_id ?? null,
        active_tool: session.active_tool ?? null,
        compute_channel: session.compute_channel ?? null,
        model_id: session.model_id ?? null,
        aspect_ratio: session.aspect_ratio ?? null,
        updated_at: Date.now(),
        primary_thumb_url: session.primary_thumb_url ?? null,
      };
      services().workbenchSessions = [
        record,
        ...services().workbenchSessions.filter((entry) => entry.id !== record.id),
      ].slice(0, WORKBENCH_SESSION_LIMIT);
      return clone(record);
    },
    listWorkbenchSessions: async (limit = 8) =>
      clone(services().workbenchSessions.slice(0, Math.max(0, limit ?? 8))),

    getPerfCacheStats: async () => perfStats(),
    updatePerfCacheConfig: async (config) => {
      services().perfCacheConfig = { ...services().perfCacheConfig, ...clone(config) };
      return perfStats();
    },
    clearThumbCache: async () => {
      services().thumbCacheUsedBytes = 0;
      return perfStats();
    },
    listWatchFolders: async () => [],
    upsertWatchFolder: async ({ path, label, enabled, defaultProjectId, autoTrashSource }) => [
      {
        id: "wf_mock",
        path,
        label: nonBlank(label) ?? (lastPathSegment(path) || "监听目录"),
        enabled: enabled ?? true,
        default_project_id: defaultProjectId ?? null,
        auto_trash_source: autoTrashSource ?? false,
        created_at: Date.now(),
      },
    ],
    removeWatchFolder: async () => [],
    ingestWatchFolderBatch: async ({ paths }) => paths.length,
    setClipboardWatchEnabled: async (enabled) => enabled,
    ingestClipboardCandidate: async () => ctx.vault.assets[0]?.item.id ?? "",
    checkClipboardOnReady: async () => null,

    checkVaultHealth: async () => ({
      sqlite_integrity_ok: true,
      total_db_assets: assetCount(),
      total_disk_sidecars: assetCount(),
      missing_original_files: [],
      missing_thumbnails: 0,
      orphan_disk_sidecars: 0,
      repaired_thumbnails: 0,
      repaired_index_count: 0,
      unindexable_sidecars: [],
    }),
    rebuildIndex: async () => assetCount(),
    revealInFinder: async () => null,
    openVaultInFinder: async () => null,
    openExternalUrl: async (url) => {
      if (isWebAddress(url)) window.open(url.trim(), "_blank", "noopener,noreferrer");
      return null;
    },
    locateInConversation: async (canonicalUrl) => {
      if (isWebAddress(canonicalUrl)) window.open(canonicalUrl.trim(), "_blank", "noopener,noreferrer");
      return null;
    },
    openInEditor: async () => "opened",
    setWindowAlwaysOnTop: async (pinned) => pinned,
  } satisfies DemoMethodGroup;
}
