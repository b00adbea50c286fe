import { Loader2, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type {
  BatchOcrReport,
  SmartAiConfigView,
  SmartOrganizePlan,
  SmartOrganizeProposal,
  TagHygieneSuggestion,
  VisualClusterGroup,
  VisualClusterScanReport,
} from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import "./organise.css";

export type SmartOrganizeTab = "triage" | "clusters" | "hygiene" | "ai_config";
type PlanScope = "unassigned" | "selected" | "recent";

export interface SmartOrganizeModalProps {
  initialTab?: SmartOrganizeTab;
  selectedAssetIds: string[];
  unassignedCount: number;
  onRefreshVault(): Promise<unknown>;
  onNotify(text: string): void;
  onClose(): void;
}

const TABS: readonly [SmartOrganizeTab, string][] = [
  ["triage", "收件箱整理提案"],
  ["clusters", "相似图聚类去重"],
  ["hygiene", "原生 OCR & 标签体检"],
  ["ai_config", "AI 视觉模型配置"],
];

const SENSITIVITIES: readonly [number, string][] = [
  [4, "严格去重 (≥94%)"],
  [8, "连拍 / 抽卡系列 (≥88%)"],
  [12, "宽容相近构图 (≥81%)"],
];

interface ModelPreset {
  id: string;
  label: string;
  badge: string;
  baseUrl: string;
  model: string;
}

export const MODEL_PRESETS: readonly ModelPreset[] = [
  { id: "ollama", label: "Ollama 本机", badge: "免费离线", baseUrl: "http://127.0.0.1:11434/v1", model: "qwen2.5vl:7b" },
  { id: "lmstudio", label: "LM Studio 本机", badge: "免费离线", baseUrl: "http://127.0.0.1:1234/v1", model: "qwen2.5-vl-7b-instruct" },
  { id: "gemini", label: "Gemini Flash", badge: "BYOK", baseUrl: "https://generativelanguage.googleapis.com/v1beta/openai", model: "gemini-2.5-flash" },
  { id: "openai", label: "OpenAI 4o-mini", badge: "BYOK", baseUrl: "https://api.openai.com/v1", model: "gpt-4o-mini" },
  { id: "custom", label: "自定义兼容接口", badge: "OpenAI 协议", baseUrl: "https://api.siliconflow.cn/v1", model: "Qwen/Qwen2.5-VL-7B-Instruct" },
];

interface SettingsForm {
  provider: string;
  baseUrl: string;
  model: string;
  apiKey: string;
  enabled: boolean;
  autoOcr: boolean;
  maxTags: number;
}

const INITIAL_FORM: SettingsForm = {
  provider: "ollama",
  baseUrl: "http://127.0.0.1:11434/v1",
  model: "qwen2.5vl:7b",
  apiKey: "",
  enabled: false,
  autoOcr: true,
  maxTags: 5,
};

export function clusterKindLabel(kind: string): string {
  if (kind === "exact_duplicate") return "完全重复";
  if (kind === "near_duplicate") return "高度相似";
  return "连拍 / 抽卡系列";
}

export function engineLabel(engine: string): string {
  if (engine === "vision_ai") return "视觉 AI";
  if (engine === "ocr_heuristic") return "OCR + 规则";
  return "规则引擎";
}

export function fileSizeLabel(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(2)} MB`;
}

function Thumb({ src, title }: { src: string | null | undefined; title: string }) {
  const [failed, setFailed] = useState(false);
  if (!src || failed) return <span className="org-thumb org-thumb--empty" title={title} />;
  return <img className="org-thumb" src={src} alt={title} title={title} loading="lazy" onError={() => setFailed(true)} />;
}

/** The AI organising workbench: organise plans, visual clusters, text recognition with tag hygiene, and the model settings. */
export default function SmartOrganizeModal(props: SmartOrganizeModalProps) {
  const { selectedAssetIds, unassignedCount, onRefreshVault, onNotify, onClose } = props;
  const [tab, setTab] = useState<SmartOrganizeTab>(props.initialTab ?? "triage");
  const [scope, setScope] = useState<PlanScope>(selectedAssetIds.length > 0 ? "selected" : "unassigned");
  const [useVision, setUseVision] = useState(false);
  const [plan, setPlan] = useState<SmartOrganizePlan | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [sensitivity, setSensitivity] = useState(8);
  const [clusters, setClusters] = useState<VisualClusterScanReport | null>(null);
  const [keepers, setKeepers] = useState<Record<string, string>>({});
  const [resolving, setResolving] = useState<string | null>(null);
  const [ocrReport, setOcrReport] = useState<BatchOcrReport | null>(null);
  const [suggestions, setSuggestions] = useState<TagHygieneSuggestion[]>([]);
  const [merging, setMerging] = useState<string | null>(null);
  const [settings, setSettings] = useState<SmartAiConfigView | null>(null);
  const [form, setForm] = useState<SettingsForm>(INITIAL_FORM);
  const [testResult, setTestResult] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState({ generating: false, applying: false, scanning: false, recognising: false, checking: false, saving: false, testing: false });
  const setFlag = (key: keyof typeof busy, on: boolean) => setBusy((b) => ({ ...b, [key]: on }));

  useEffect(() => {
    let live = true;
    bridgeApi
      .getSmartAiConfig()
      .then((view) => {
        if (!live) return;
        setSettings(view);
        setForm((f) => ({
          ...f,
          provider: view.provider,
          baseUrl: view.base_url,
          model: view.model,
          enabled: view.enabled,
          autoOcr: view.auto_ocr_on_import,
          maxTags: view.max_tags_per_asset,
        }));
        setUseVision(view.enabled);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  // ---- organise plans ----
  const visionOn = useVision && settings?.enabled === true;
  const generate = async () => {
    if (busy.generating) return;
    setFlag("generating", true);
    try {
      const next = await bridgeApi.generateSmartOrganizePlan({
        scope,
        assetIds: scope === "selected" ? selectedAssetIds : [],
        useVisionAi: visionOn,
        limit: 30,
      });
      setPlan(next);
      setTicked(new Set(next.proposals.map((p) => p.asset_id)));
      if (next.proposals.length === 0) onNotify(`已扫描 ${next.scanned_count} 项资产，暂未发现需要调整的元数据`);
    } catch (failure) {
      onNotify(`生成整理提案失败：${describeError(failure)}`);
    } finally {
      setFlag("generating", false);
    }
  };
  const toggle = (id: string) =>
    setTicked((now) => {
      const next = new Set(now);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const apply = async () => {
    if (!plan || busy.applying) return;
    const chosen = plan.proposals.filter((p) => ticked.has(p.asset_id));
    if (chosen.length === 0) return;
    setFlag("applying", true);
    try {
      const count = await bridgeApi.applySmartOrganizePlan(
        chosen.map((p) => ({
          asset_id: p.asset_id,
          title: p.suggested_title ?? null,
          project_id: p.suggested_project_id ?? null,
          category_id: p.suggested_category_id ?? null,
          tags: p.suggested_tags,
          ai_caption: p.ai_caption ?? null,
        })),
      );
      await onRefreshVault();
      onNotify(`已确认应用 ${count} 项智能整理提案（支持 Ctrl+Z 整批一键撤回）`);
      setPlan({ ...plan, proposals: plan.proposals.filter((p) => !ticked.has(p.asset_id)) });
      setTicked(new Set());
    } catch (failure) {
      onNotify(`应用整理提案失败：${describeError(failure)}`);
    } finally {
      setFlag("applying", false);
    }
  };

  // ---- clusters ----
  const scan = async () => {
    if (busy.scanning) return;
    setFlag("scanning", true);
    try {
      setClusters(await bridgeApi.scanVisualClusters(sensitivity));
      setKeepers({});
    } catch (failure) {
      onNotify(`视觉聚类扫描失败：${describeError(failure)}`);
    } finally {
      setFlag("scanning", false);
    }
  };
  const keeperOf = (group: VisualClusterGroup) => keepers[group.cluster_id] ?? group.recommended_keep_id;
  const resolve = async (group: VisualClusterGroup, action: "collapse_lineage" | "trash_duplicates") => {
    if (resolving !== null) return;
    setResolving(group.cluster_id);
    const keep = keeperOf(group);
    try {
      const count = await bridgeApi.resolveVisualCluster({
        keepAssetId: keep,
        otherAssetIds: group.members.map((m) => m.asset_id).filter((id) => id !== keep),
        action,
      });
      await onRefreshVault();
      onNotify(
        action === "collapse_lineage"
          ? `已将 ${count + 1} 项相似素材折叠为同一创作脉络（Ctrl+Z 可撤回）`
          : `已保留最佳原图，并将其余 ${count} 项重复图移入回收站（Ctrl+Z 可撤回）`,
      );
      setClusters((report) =>
        report
          ? {
              ...report,
              clusters: report.clusters.filter((c) => c.cluster_id !== group.cluster_id),
              cluster_count: Math.max(0, report.cluster_count - 1),
            }
          : report,
      );
    } catch (failure) {
      onNotify(`聚类处理失败：${describeError(failure)}`);
    } finally {
      setResolving(null);
    }
  };

  // ---- text recognition and tag hygiene ----
  const recognise = async () => {
    if (busy.recognising) return;
    setFlag("recognising", true);
    try {
      const report = await bridgeApi.batchRunVisionOcr(60);
      setOcrReport(report);
      await onRefreshVault();
      onNotify(`本机原生 OCR 已扫描 ${report.scanned} 张图片，提取出 ${report.extracted_count} 份画面文字索引`);
    } catch (failure) {
      onNotify(`本地 OCR 扫描失败：${describeError(failure)}`);
    } finally {
      setFlag("recognising", false);
    }
  };
  const checkTags = async () => {
    if (busy.checking) return;
    setFlag("checking", true);
    try {
      const list = await bridgeApi.scanTagHygiene();
      setSuggestions(list);
      if (list.length === 0) onNotify("标签库很整洁，暂未发现明显的近义词或大小写重复碎片");
    } catch (failure) {
      onNotify(`标签体检失败：${describeError(failure)}`);
    } finally {
      setFlag("checking", false);
    }
  };
  const merge = async (suggestion: TagHygieneSuggestion) => {
    if (merging !== null) return;
    setMerging(suggestion.canonical_tag);
    try {
      for (const source of suggestion.merge_sources) await bridgeApi.renameOrMergeTag(source, suggestion.canonical_tag);
      await onRefreshVault();
      setSuggestions((list) => list.filter((s) => s.canonical_tag !== suggestion.canonical_tag));
      onNotify(`已将 ${suggestion.merge_sources.join("、")} 合并为「${suggestion.canonical_tag}」`);
    } catch (failure) {
      onNotify(`合并标签失败：${describeError(failure)}`);
    } finally {
      setMerging(null);
    }
  };
  const chooseTab = (next: SmartOrganizeTab) => {
    setTab(next);
    if (next === "hygiene" && suggestions.length === 0) void checkTags();
  };

  // ---- settings ----
  const save = async (clearKey: boolean): Promise<boolean> => {
    setTestResult(null);
    setFlag("saving", true);
    try {
      const key = form.apiKey.trim();
      const view = await bridgeApi.updateSmartAiConfig({
        enabled: form.enabled,
        provider: form.provider,
        base_url: form.baseUrl,
        model: form.model,
        ...(key !== "" ? { api_key: key } : {}),
        clear_api_key: clearKey,
        auto_ocr_on_import: form.autoOcr,
        max_tags_per_asset: form.maxTags,
      });
      setSettings(view);
      setForm((f) => ({ ...f, apiKey: "" }));
      setUseVision(view.enabled);
      onNotify("智能整理与 AI 模型配置已保存");
      return true;
    } catch (failure) {
      onNotify(`保存配置失败：${describeError(failure)}`);
      return false;
    } finally {
      setFlag("saving", false);
    }
  };
  const test = async () => {
    if (busy.testing) return;
    setTestResult(null);
    setFlag("testing", true);
    try {
      await save(false);
      setTestResult({ ok: true, text: await bridgeApi.testSmartAiConnection() });
    } catch (failure) {
      setTestResult({ ok: false, text: describeError(failure) });
    } finally {
      setFlag("testing", false);
    }
  };

  const body: Record<SmartOrganizeTab, () => ReactNode> = {
    triage: () => (
      <TriageTab
        {...{ scope, setScope, selectedCount: selectedAssetIds.length, unassignedCount, plan, ticked, toggle, setTicked }}
        visionChecked={visionOn}
        visionDisabled={settings?.enabled !== true}
        onVision={setUseVision}
        onConfigure={() => setTab("ai_config")}
        generating={busy.generating}
        onGenerate={() => void generate()}
      />
    ),
    clusters: () => (
      <section className="org-section">
        <div className="org-row">
          <span className="org-label">相似敏感度</span>
          {SENSITIVITIES.map(([distance, label]) => (
            <button key={distance} type="button" className="org-chip-button" data-active={sensitivity === distance} onClick={() => setSensitivity(distance)}>
              {label}
            </button>
          ))}
          <span className="org-spacer" />
          <button type="button" className="org-primary" onClick={() => void scan()} disabled={busy.scanning}>
            {busy.scanning ? "正在计算感知哈希…" : "全库视觉聚类扫描"}
          </button>
        </div>
        {!clusters ? (
          <div className="org-empty">
            <p>基于离线 64-bit 差异哈希（dHash）建立视觉指纹，数秒内找出重复图与连拍 / 抽卡生成系列。</p>
            <p>支持「折叠为同一创作脉络 V1..Vn」或「保留最高清原图、其余移入回收站」</p>
          </div>
        ) : (
          <>
            <p className="org-note">
              {`全库已建视觉指纹：${clusters.total_hashed} 项`}
              {clusters.newly_hashed > 0 && `（本次新增 ${clusters.newly_hashed} 项）`}
              {` · 发现 ${clusters.cluster_count} 组相似群组（可精简/收纳 ${clusters.total_redundant_items} 项）`}
            </p>
            {clusters.clusters.length === 0 && <p className="org-empty">当前阈值下未发现视觉重复或高度相似群组，素材库很干净！</p>}
            {clusters.clusters.map((group) => (
              <div key={group.cluster_id} className="org-card" data-testid="cluster-card">
                <div className="org-row">
                  <strong>{clusterKindLabel(group.kind)}</strong>
                  <span className="org-note">{`${group.members.length} 项 · 最低相似度 ${group.similarity_pct}%`}</span>
                  {group.already_same_lineage && <span className="org-badge">已在同一脉络</span>}
                  <span className="org-spacer" />
                  {!group.already_same_lineage && (
                    <button type="button" disabled={resolving === group.cluster_id} onClick={() => void resolve(group, "collapse_lineage")}>
                      折叠为同一创作脉络
                    </button>
                  )}
                  <button type="button" disabled={resolving === group.cluster_id} onClick={() => void resolve(group, "trash_duplicates")}>
                    仅留主图，其余移入回收站
                  </button>
                </div>
                <div className="org-tiles">
                  {group.members.map((m) => {
                    const keep = keeperOf(group) === m.asset_id;
                    return (
                      <button
                        key={m.asset_id}
                        type="button"
                        className="org-tile"
                        data-keep={keep}
                        aria-pressed={keep}
                        onClick={() => setKeepers((k) => ({ ...k, [group.cluster_id]: m.asset_id }))}
                      >
                        <Thumb src={m.thumb_url} title={m.title} />
                        {keep && <span className="org-badge org-badge--keep">保留主图</span>}
                        <span className="org-note">{`${m.similarity_pct}%`}</span>
                        <span className="org-tile__title">{m.title}</span>
                        <span className="org-note">
                          {m.width && m.height ? `${m.width}×${m.height}` : "—"} · {fileSizeLabel(m.file_size)}
                        </span>
                      </button>
                    );
                  })}
                </div>
              </div>
            ))}
          </>
        )}
      </section>
    ),
    hygiene: () => (
      <>
        <section className="org-section">
          <div className="org-row">
            <h3>本机原生画面识字索引（OCR）</h3>
            <span className="org-badge">零费用 · 零模型体积 · 本机 Tesseract 识字引擎</span>
          </div>
          <p className="org-note">自动提取截图、海报、UI 稿、信息图中的中英文文字写入全文索引，以后搜画面里的任意两个字即可秒出。</p>
          <button type="button" className="org-primary" disabled={busy.recognising} onClick={() => void recognise()}>
            {busy.recognising ? "正在识字建索引…" : "批量扫描建立 OCR 索引（每次 60 张）"}
          </button>
          {ocrReport && (
            <>
              <p className="org-note">{`本次扫描 ${ocrReport.scanned} 张 · 提取到文字 ${ocrReport.extracted_count} 张 · 全库剩余待扫 ${ocrReport.remaining} / ${ocrReport.total_images} 张`}</p>
              {ocrReport.samples.map((s) => (
                <div key={s.asset_id} className="org-card">
                  <strong>{s.title}</strong>
                  <span className="org-note">{`「${s.text_preview}」`}</span>
                </div>
              ))}
            </>
          )}
        </section>
        <section className="org-section">
          <div className="org-row">
            <h3>同义词与碎片标签体检</h3>
            <span className="org-spacer" />
            <button type="button" disabled={busy.checking} onClick={() => void checkTags()}>
              {busy.checking ? "体检中…" : "重新扫描标签"}
            </button>
          </div>
          <p className="org-note">自动发现如「3D / 3d渲染」「海报 / poster / 海报设计」等重复碎片，一键合并规范词表。</p>
          {suggestions.length === 0 ? (
            <p className="org-empty">当前标签库干净整洁，暂无同义重复碎片。</p>
          ) : (
            suggestions.map((s) => (
              <div key={s.canonical_tag} className="org-card" data-testid="hygiene-row">
                <div className="org-row">
                  {s.merge_sources.map((source) => (
                    <s key={source} className="org-tag">{`#${source}`}</s>
                  ))}
                  <span>→</span>
                  <span className="org-tag org-tag--keep">{`#${s.canonical_tag}`}</span>
                  <span className="org-spacer" />
                  <button type="button" disabled={merging === s.canonical_tag} onClick={() => void merge(s)}>
                    {merging === s.canonical_tag ? "合并中…" : "一键合并"}
                  </button>
                </div>
                <span className="org-note">{`${s.reason} · 共涉及 ${s.total_assets} 项资产`}</span>
              </div>
            ))
          )}
        </section>
      </>
    ),
    ai_config: () => (
      <section className="org-section">
        <label className="org-row">
          <input type="checkbox" checked={form.autoOcr} onChange={(e) => setForm({ ...form, autoOcr: e.target.checked })} />
          <span>
            入库时自动静默运行本机原生 OCR
            <span className="org-note"> 新导入的本地截图/海报/参考图将在后台自动识字建索引，零延迟、零费用</span>
          </span>
        </label>
        <div className="org-card">
          <label className="org-row">
            <input type="checkbox" checked={form.enabled} onChange={(e) => setForm({ ...form, enabled: e.target.checked })} />
            <strong>多模态视觉模型（本机 Ollama 免费 / 自带 API Key）</strong>
          </label>
          <p className="org-note">用于理解无提示词的本地图、自动生成语义标题、受控词表打标与以意搜图描述</p>
          <div className="org-row org-wrap">
            {MODEL_PRESETS.map((p) => (
              <button
                key={p.id}
                type="button"
                className="org-chip-button"
                data-active={form.provider === p.id}
                onClick={() => setForm({ ...form, provider: p.id, baseUrl: p.baseUrl, model: p.model })}
              >
                {p.label} <span className="org-badge">{p.badge}</span>
              </button>
            ))}
          </div>
          <label className="org-field">
            OpenAI 兼容 Base URL
            <input value={form.baseUrl} placeholder="http://127.0.0.1:11434/v1" onChange={(e) => setForm({ ...form, baseUrl: e.target.value })} />
          </label>
          <label className="org-field">
            视觉模型名称
            <input value={form.model} placeholder="qwen2.5vl:7b / gemini-2.5-flash" onChange={(e) => setForm({ ...form, model: e.target.value })} />
          </label>
          <label className="org-field">
            API Key（本机 Ollama 可留空；保存在仅本人可读的本地配置文件中，不会明文回显）
            <span className="org-row">
              <input
                type="password"
                value={form.apiKey}
                autoComplete="off"
                placeholder={settings?.has_api_key ? `已配置 (${settings.api_key_masked})，留空保持不变` : "sk-…（仅云端模型需要）"}
                onChange={(e) => setForm({ ...form, apiKey: e.target.value })}
              />
              {settings?.has_api_key && (
                <button type="button" disabled={busy.saving} onClick={() => void save(true)}>
                  清除
                </button>
              )}
            </span>
          </label>
          <label className="org-field">
            {`单图受控标签上限：${form.maxTags} 个`}
            <input type="range" min={2} max={8} step={1} value={form.maxTags} onChange={(e) => setForm({ ...form, maxTags: Number(e.target.value) })} />
          </label>
        </div>
        <div className="org-row">
          <button type="button" className="org-primary" disabled={busy.saving} onClick={() => void save(false)}>
            {busy.saving ? "保存中…" : "保存配置"}
          </button>
          <button type="button" disabled={busy.testing} onClick={() => void test()}>
            {busy.testing && <Loader2 size={12} className="org-spin" aria-hidden="true" />}
            测试连通性
          </button>
        </div>
        {testResult && (
          <p className="org-result" data-ok={testResult.ok} role="status">
            {testResult.text}
          </p>
        )}
      </section>
    ),
  };

  return (
    <div
      className="org-backdrop"
      onMouseDown={(event) => event.target === event.currentTarget && onClose()}
      onContextMenu={(event) => event.preventDefault()}
    >
      <div className="org-dialog" role="dialog" aria-modal="true" aria-label="AI 智能整理工作台" onMouseDown={(e) => e.stopPropagation()}>
        <header className="org-head">
          <div>
            <h2>AI 智能整理工作台</h2>
            <p className="org-note">静默建立感知索引 · 提案式批量确认 · 全程支持 Ctrl+Z 一键撤回</p>
          </div>
          <span className="org-spacer" />
          <button type="button" className="org-icon" aria-label="关闭" onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <nav className="org-tabs" role="tablist">
          {TABS.map(([id, label]) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} onClick={() => chooseTab(id)}>
              {label}
            </button>
          ))}
        </nav>
        <div className="org-body">{body[tab]()}</div>
        {tab === "triage" && plan && plan.proposals.length > 0 && (
          <footer className="org-foot">
            <span className="org-note">{`已勾选 ${ticked.size} / ${plan.proposals.length} 条提案（仅合并新增标签，不覆盖已有手动标签）`}</span>
            <span className="org-spacer" />
            <button type="button" className="org-primary" disabled={busy.applying || ticked.size === 0} onClick={() => void apply()}>
              {`一键确认应用 (${ticked.size}) · 可 Ctrl+Z 撤回`}
            </button>
          </footer>
        )}
      </div>
    </div>
  );
}

interface TriageTabProps {
  scope: PlanScope;
  setScope(scope: PlanScope): void;
  selectedCount: number;
  unassignedCount: number;
  plan: SmartOrganizePlan | null;
  ticked: Set<string>;
  toggle(id: string): void;
  setTicked(next: Set<string>): void;
  visionChecked: boolean;
  visionDisabled: boolean;
  onVision(on: boolean): void;
  onConfigure(): void;
  generating: boolean;
  onGenerate(): void;
}

function TriageTab(p: TriageTabProps) {
  const scopes: [PlanScope, string, boolean][] = [
    ["unassigned", `未分类收件箱 (${p.unassignedCount})`, false],
    ["selected", `当前选中 (${p.selectedCount})`, p.selectedCount === 0],
    ["recent", "最近入库 30 项", false],
  ];
  const plan = p.plan;
  return (
    <section className="org-section">
      <div className="org-row org-wrap">
        {scopes.map(([id, label, disabled]) => (
          <button key={id} type="button" className="org-chip-button" data-active={p.scope === id} disabled={disabled} onClick={() => p.setScope(id)}>
            {label}
          </button>
        ))}
        <label className="org-row">
          <input type="checkbox" checked={p.visionChecked} disabled={p.visionDisabled} onChange={(e) => p.onVision(e.target.checked)} />
          视觉 AI 增强
        </label>
        {p.visionDisabled && (
          <button type="button" className="org-link" onClick={p.onConfigure}>
            去配置
          </button>
        )}
        <span className="org-spacer" />
        <button type="button" className="org-primary" disabled={p.generating} onClick={p.onGenerate}>
          {p.generating ? "正在分析（OCR + 规则 + 批次）…" : "生成智能整理提案"}
        </button>
      </div>
      {!plan ? (
        <div className="org-empty">
          <p>点击「生成智能整理提案」，先预览、后确认，绝不盲目乱改目录</p>
          <p>将自动结合本机原生 OCR 画面文字、原始提示词、文件名、时间批次与可选视觉大模型生成受控词表归档方案</p>
        </div>
      ) : (
        <>
          <div className="org-row">
            <span className="org-note">
              {[
                `已扫描 ${plan.scanned_count} 项`,
                `本次 OCR 新提取 ${plan.ocr_enriched_count} 项`,
                ...(plan.ai_enriched_count > 0 ? [`视觉 AI 语义理解 ${plan.ai_enriched_count} 项`] : []),
                `生成 ${plan.proposals.length} 条可执行建议`,
              ].join(" · ")}
            </span>
            <span className="org-spacer" />
            {plan.proposals.length > 0 && (
              <>
                <button type="button" className="org-link" onClick={() => p.setTicked(new Set(plan.proposals.map((x) => x.asset_id)))}>
                  全选
                </button>
                <button type="button" className="org-link" onClick={() => p.setTicked(new Set())}>
                  全不选
                </button>
              </>
            )}
          </div>
          {plan.session_clusters.length > 0 && (
            <div className="org-card">
              <strong>发现的同时间窗口创作批次（30 分钟内连续产出）</strong>
              <div className="org-row org-wrap">
                {plan.session_clusters.map((s) => (
                  <div key={s.cluster_id} className="org-session">
                    <div className="org-row">
                      {s.thumb_urls.slice(0, 3).map((url) => (
                        <Thumb key={url} src={url} title={s.label} />
                      ))}
                    </div>
                    <span>{s.label}</span>
                    <span className="org-note">
                      {`跨度约 ${s.time_span_minutes} 分钟`}
                      {s.suggested_project_name ? ` · 倾向项目「${s.suggested_project_name}」` : ""}
                    </span>
                  </div>
                ))}
              </div>
            </div>
          )}
          {plan.proposals.length === 0 && <p className="org-empty">当前范围内所有可执行的提案均已处理完毕</p>}
          {plan.proposals.map((proposal) => (
            <ProposalCard key={proposal.asset_id} proposal={proposal} ticked={p.ticked.has(proposal.asset_id)} onToggle={() => p.toggle(proposal.asset_id)} />
          ))}
        </>
      )}
    </section>
  );
}

function ProposalCard({ proposal, ticked, onToggle }: { proposal: SmartOrganizeProposal; ticked: boolean; onToggle(): void }) {
  return (
    <div className="org-card org-proposal" data-ticked={ticked} role="checkbox" aria-checked={ticked} tabIndex={0} onClick={onToggle} data-testid="proposal-card">
      <Thumb src={proposal.thumb_url} title={proposal.current_title} />
      <div className="org-proposal__body">
        <div className="org-row">
          {proposal.suggested_title ? (
            <span>
              <s>{proposal.current_title}</s> {`→ ${proposal.suggested_title}`}
            </span>
          ) : (
            <span>{proposal.current_title}</span>
          )}
          <span className="org-badge">{`${engineLabel(proposal.source_engine)} · ${proposal.confidence}%`}</span>
        </div>
        <div className="org-row org-wrap">
          {proposal.suggested_project_name && <span className="org-tag">{`归入项目：${proposal.suggested_project_name}`}</span>}
          {proposal.suggested_category_name && <span className="org-tag">{`分类：${proposal.suggested_category_name}`}</span>}
          {proposal.suggested_tags.map((tag) => (
            <span key={tag} className="org-tag">{`#${tag}`}</span>
          ))}
        </div>
        <span className="org-note">
          {`依据：${proposal.reason}`}
          {proposal.ocr_snippet ? ` · OCR：「${proposal.ocr_snippet}」` : ""}
        </span>
      </div>
    </div>
  );
}
