import { ArrowRight, ImageOff, Layers, Loader2, RefreshCw, Sparkles, Upload, Wand2, Zap } from "lucide-react";
import { useCallback, useEffect, useState, type FormEvent, type ReactNode } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { PromptTemplateRecord, WorkspaceCockpitSummary } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { uiVersion } from "../version.ts";
import "./organise.css";

export interface WorkspaceCockpitViewProps {
  onOpenProject(projectId: string): void;
  onOpenAllAssets(): void;
  onOpenTemplates(): void;
  onOpenTrails(): void;
  onOpenUnassigned(): void;
  onOpenSmartOrganize(): void;
  onOpenAssistantDrawer(seed?: string | null): void;
  onOpenCreditsCenter(): void;
  onImportFiles(): void;
  onLinkLineagePair(childAssetId: string, parentAssetId: string): Promise<unknown>;
  onDistillRecipeDraft(draft: PromptTemplateRecord): void;
  onNotify(text: string): void;
}

/** "N 分钟前" / "N 小时前" / "N 天前" of a time in the past. */
export function relativeTimeLabel(thenMs: number, nowMs: number = Date.now()): string {
  const minutes = Math.max(1, Math.round((nowMs - thenMs) / 60_000));
  if (minutes < 60) return `${minutes} 分钟前`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours} 小时前`;
  return `${Math.round(hours / 24)} 天前`;
}

function Picture({ src, title, className }: { src: string | null | undefined; title: string; className?: string }) {
  const [failed, setFailed] = useState(false);
  if (!src || failed)
    return (
      <span className={`cockpit-picture cockpit-picture--empty ${className ?? ""}`} title={title}>
        <ImageOff size={16} aria-hidden="true" />
      </span>
    );
  return <img className={`cockpit-picture ${className ?? ""}`} src={src} alt={title} title={title} onError={() => setFailed(true)} />;
}

/** The landing dashboard of the library: counts, active projects, triage and candidate suggestions. */
export default function WorkspaceCockpitView(props: WorkspaceCockpitViewProps) {
  const [summary, setSummary] = useState<WorkspaceCockpitSummary | null>(null);
  const [loading, setLoading] = useState(true);
  const [prompt, setPrompt] = useState("");
  const [busyIds, setBusyIds] = useState<Set<string>>(new Set());

  const load = useCallback(async () => {
    setLoading(true);
    try {
      setSummary(await bridgeApi.getWorkspaceCockpit());
    } catch {
      setSummary(null);
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);

  const mark = (id: string, on: boolean) =>
    setBusyIds((now) => {
      const next = new Set(now);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const claim = async (candidateId: string, child: string, parent: string) => {
    mark(candidateId, true);
    try {
      await props.onLinkLineagePair(child, parent);
      await load();
      props.onNotify("已确认并串联该组衍生血缘关系");
    } catch {
      // the shell reports the failure
    } finally {
      mark(candidateId, false);
    }
  };
  const distill = async (assetId: string) => {
    mark(assetId, true);
    try {
      props.onDistillRecipeDraft(await bridgeApi.distillRecipeFromAsset(assetId));
    } catch (failure) {
      props.onNotify(`提取提示词失败：${describeError(failure)}`);
    } finally {
      mark(assetId, false);
    }
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const text = prompt.trim();
    props.onOpenAssistantDrawer(text === "" ? null : text);
    setPrompt("");
  };

  const s = summary;
  const value = (v: ReactNode) => (s ? v : "—");
  const tiles: [string, ReactNode, string, () => void][] = [
    ["创作资产总数", value(s?.total_assets), s ? `近 7 天新增 +${s.recent_7d_assets}` : "加载中…", props.onOpenAllAssets],
    ["AI 对话档案", value(s?.conversation_count), "保留完整 Prompt 与上下文", props.onOpenTrails],
    ["提示词与风格锚点", value(s ? `${s.recipe_count} / ${s.style_kit_count}` : null), "可复用提示词 / 品牌风格包", props.onOpenTemplates],
    ["进行中项目空间", value(s?.project_count), s ? `待整理收件箱 ${s.triage.unassigned_count} 项` : "", props.onOpenUnassigned],
  ];
  const quick: [string, string, () => void, ReactNode][] = [
    ["展开创作脉络自由画布", "全幅缩放平移 · 按项目级联筛选 · 追踪演进血缘", props.onOpenTrails, <Layers key="l" size={14} />],
    ["打开提示词与风格库", "套用变量提示词模板、品牌红线禁词与自动后处理", props.onOpenTemplates, <Sparkles key="s" size={14} />],
    ["唤出翠隼批处理助手", "自然语言筛选 → 预览勾选计划 → 一键执行可撤回", () => props.onOpenAssistantDrawer(null), <Wand2 key="w" size={14} />],
    ["导入本地作品资产", "支持 13 种多模态文件、PSD/AI/RAW 与视频", props.onImportFiles, <Upload key="u" size={14} />],
    ["模型算力与 Kavrino 积分中心", "配置本机或自带 Key 的模型，或连接云端生成网关", props.onOpenCreditsCenter, <Zap key="z" size={14} />],
  ];

  return (
    <div className="cockpit" data-testid="workspace-cockpit">
      <header className="cockpit-head">
        <div className="org-row">
          <span className="org-badge">{`翠隼 Brevonix v${uiVersion}`}</span>
          <button type="button" className="org-icon" title="刷新驾驶舱动态" aria-label="刷新驾驶舱动态" onClick={() => void load()}>
            <RefreshCw size={14} className={loading ? "org-spin" : undefined} />
          </button>
        </div>
        <h1>创作驾驶舱 · 让每一次创作都不断积累，而不是重来</h1>
        <p className="org-note">随时召回每一件作品 · 本地 0 积分精修 · 提示词一键复用 · 多父版本血缘追踪</p>
        <form className="cockpit-ask" onSubmit={submit}>
          <input
            className="org-input"
            value={prompt}
            aria-label="助手指令"
            placeholder="对翠隼助手说：整理近30天横版产品图、挑出重复并沉淀提示词…"
            onChange={(e) => setPrompt(e.target.value)}
          />
          <button type="submit" className="org-primary">
            规划执行
          </button>
        </form>
      </header>
      <div className="cockpit-tiles">
        {tiles.map(([label, v, line, onClick]) => (
          <button key={label} type="button" className="cockpit-tile" onClick={onClick}>
            <span className="org-note">{label}</span>
            <strong>{v}</strong>
            <span className="org-note">{line}</span>
          </button>
        ))}
      </div>
      <div className="cockpit-columns">
        <div>
          <section className="cockpit-section">
            <div className="org-row">
              <h3>最近活跃项目</h3>
              <span className="org-spacer" />
              <button type="button" className="org-link" onClick={props.onOpenTrails}>
                展开创作脉络画布 →
              </button>
            </div>
            {!s || s.recent_projects.length === 0 ? (
              <p className="org-empty">在左侧新建项目空间并归入作品后，你的活跃创作项目与演进脉络将自动汇总在这里。</p>
            ) : (
              <div className="cockpit-projects">
                {s.recent_projects.slice(0, 4).map((card) => (
                  <button key={card.project_id} type="button" className="cockpit-project" onClick={() => props.onOpenProject(card.project_id)}>
                    <span className="cockpit-project__cover">
                      <Picture src={card.cover_thumb_url} title={card.name} />
                      <span className="cockpit-project__time">{relativeTimeLabel(card.last_updated_at)}</span>
                    </span>
                    <strong>{card.name}</strong>
                    <span className="org-note">{`${card.asset_count} 项资产 · ${card.lineage_count} 条创作脉络`}</span>
                  </button>
                ))}
              </div>
            )}
          </section>
          <section className="cockpit-section">
            <h3>智能待办与创作动态（纯本地 0 积分扫描）</h3>
            <button type="button" className="cockpit-row" onClick={props.onOpenSmartOrganize}>
              <span>
                {`发现疑似重复 / 相似废片（64-bit dHash 聚类）：${s?.triage.duplicate_cluster_count ?? 0} 组 · ${s?.triage.duplicate_redundant_items ?? 0} 项冗余`}
              </span>
              <span className="org-link">去重对比 →</span>
            </button>
            <button type="button" className="cockpit-row" onClick={props.onOpenUnassigned}>
              <span>{`近 24 小时新归集 ${s?.triage.recent_ingested_24h ?? 0} 项， 待整理收件箱 ${s?.triage.unassigned_count ?? 0} 项`}</span>
              <span className="org-link">立即整理 →</span>
            </button>
            {(s?.unlinked_candidates ?? []).slice(0, 3).map((c) => (
              <div key={c.candidate_id} className="cockpit-row" data-testid="lineage-candidate">
                <Picture src={c.parent_thumb_url} title={c.parent_title} className="cockpit-picture--small" />
                <ArrowRight size={12} aria-hidden="true" />
                <Picture src={c.child_thumb_url} title={c.child_title} className="cockpit-picture--small" />
                <span className="cockpit-row__text">
                  {`发现待确认衍生关系：${c.parent_title} → ${c.child_title}`}
                  <small className="org-note">{c.reason}</small>
                </span>
                <button type="button" disabled={busyIds.has(c.candidate_id)} onClick={() => void claim(c.candidate_id, c.child_asset_id, c.parent_asset_id)}>
                  {busyIds.has(c.candidate_id) && <Loader2 size={12} className="org-spin" aria-hidden="true" />}
                  认领血缘
                </button>
              </div>
            ))}
            {(s?.recipe_candidates ?? []).slice(0, 3).map((c) => (
              <div key={c.asset_id} className="cockpit-row" data-testid="recipe-candidate">
                <Picture src={c.thumb_url} title={c.title} className="cockpit-picture--small" />
                <span className="cockpit-row__text">
                  {`可沉淀提示词模板：${c.title}`}
                  <small className="org-note">{c.reason}</small>
                </span>
                <button type="button" disabled={busyIds.has(c.asset_id)} onClick={() => void distill(c.asset_id)}>
                  提炼提示词
                </button>
              </div>
            ))}
          </section>
        </div>
        <section className="cockpit-section">
          <h3>快速开始</h3>
          {quick.map(([title, line, onClick, icon]) => (
            <button key={title} type="button" className="cockpit-quick" onClick={onClick}>
              {icon}
              <span>
                <strong>{title}</strong>
                <small className="org-note">{line}</small>
              </span>
            </button>
          ))}
        </section>
      </div>
    </div>
  );
}
