import { Bot, CheckCircle2, Loader2, Send, X, XCircle } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { AssistantBatchPlan, AssistantExecuteReport, VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import "./organise.css";

export interface ActionableAssistantDrawerProps {
  open: boolean;
  seedPrompt: string | null;
  selectedAssetIds: string[];
  activeProjectId: string | null;
  onClose(): void;
  onApplySearchDsl(text: string): void;
  onOverviewUpdated(overview: VaultOverviewState): void;
  onRefreshAssets(): Promise<unknown>;
  onUndo(): void;
  onNotify(text: string): void;
}

export const ASSISTANT_EXAMPLES = [
  "帮我整理最近30天生成的横版产品摄影图，补充标签并认领血缘",
  "把当前选中资产执行 Apple Vision 原生抠图并统一扩边为 1:1",
  "扫描并认领未关联的衍生血缘，并把高分作品沉淀为可复用提示词模板",
  "帮我找出最近一周五星暖色调图片并流转为待发状态",
] as const;

/** The batch assistant: an instruction, its dry-run plan with checkable actions, their execution and results. */
export default function ActionableAssistantDrawer(props: ActionableAssistantDrawerProps) {
  const { open, seedPrompt, selectedAssetIds, activeProjectId, onClose, onNotify } = props;
  const [input, setInput] = useState("");
  const [previewing, setPreviewing] = useState(false);
  const [executing, setExecuting] = useState(false);
  const [plan, setPlan] = useState<AssistantBatchPlan | null>(null);
  const [checked, setChecked] = useState<Record<string, boolean>>({});
  const [report, setReport] = useState<AssistantExecuteReport | null>(null);

  const preview = async (text: string) => {
    const instruction = text.trim();
    if (instruction === "") return;
    setPreviewing(true);
    setReport(null);
    try {
      const next = await bridgeApi.previewAssistantBatchPlan({
        instruction,
        selected_asset_ids: selectedAssetIds,
        active_project_id: activeProjectId,
      });
      setPlan(next);
      setChecked(Object.fromEntries(next.actions.map((a) => [a.id, a.checked_by_default])));
    } catch (failure) {
      onNotify(`生成执行方案失败：${describeError(failure)}`);
    } finally {
      setPreviewing(false);
    }
  };

  useEffect(() => {
    if (!open || !seedPrompt || seedPrompt.trim() === "") return;
    setInput(seedPrompt);
    void preview(seedPrompt);
    // Only a new (open, seed) pair previews; the selection of the moment goes with it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, seedPrompt]);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, onClose]);

  const chosen = plan ? plan.actions.filter((a) => checked[a.id] === true) : [];
  const execute = async () => {
    if (executing || chosen.length === 0) return;
    setExecuting(true);
    try {
      const [done, overview] = await bridgeApi.executeAssistantBatchPlan(chosen);
      setReport(done);
      props.onOverviewUpdated(overview);
      await props.onRefreshAssets();
      onNotify(`翠隼助手已安全完成 ${done.executed_count} 项批处理任务${done.undoable ? "（支持 Ctrl+Z 一键撤回）" : ""}`);
    } catch (failure) {
      onNotify(`批处理执行失败：${describeError(failure)}`);
    } finally {
      setExecuting(false);
    }
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void preview(input);
  };

  if (!open) return null;
  const extra = plan ? plan.matched_asset_ids.length - plan.matched_preview_thumbs.length : 0;
  return (
    <>
      <div className="org-drawer-backdrop" onMouseDown={onClose} />
      <aside className="org-drawer" role="dialog" aria-modal="true" aria-label="翠隼助手">
        <header className="org-head">
          <Bot size={18} aria-hidden="true" />
          <div>
            <h2>
              翠隼助手 <span className="org-badge">Dry-Run 审批</span>
            </h2>
            <p className="org-note">先预览勾选方案 → 一键批量执行 → 支持 Ctrl+Z 原子撤回</p>
          </div>
          <span className="org-spacer" />
          <button type="button" className="org-icon" aria-label="关闭" onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="org-body">
          {selectedAssetIds.length > 0 && (
            <div className="org-banner">
              {`已锁定当前选中的 ${selectedAssetIds.length} 项资产作为操作范围`} <span className="org-badge">Selection</span>
            </div>
          )}
          {previewing ? (
            <p className="org-empty" role="status">
              <Loader2 size={14} className="org-spin" aria-hidden="true" /> 正在分析本地资产库与生成安全预览方案…
            </p>
          ) : !plan ? (
            <section className="org-section">
              <h3>高频创作流批处理指令（点击预览方案）</h3>
              {ASSISTANT_EXAMPLES.map((example) => (
                <button
                  key={example}
                  type="button"
                  className="org-example"
                  onClick={() => {
                    setInput(example);
                    void preview(example);
                  }}
                >
                  {`“${example}”`}
                </button>
              ))}
            </section>
          ) : (
            <section className="org-section" data-testid="assistant-plan">
              <p className="org-quote">{`“${plan.instruction}”`}</p>
              {plan.filter_chips.length > 0 && (
                <>
                  <div className="org-row">
                    <h3>自然语言解析筛选条件</h3>
                    <span className="org-spacer" />
                    {plan.suggested_search_dsl !== "" && (
                      <button
                        type="button"
                        className="org-link"
                        onClick={() => {
                          props.onApplySearchDsl(plan.suggested_search_dsl);
                          onNotify("已将解析的检索条件同步至主画廊");
                        }}
                      >
                        应用到主画廊 →
                      </button>
                    )}
                  </div>
                  <div className="org-row org-wrap">
                    {plan.filter_chips.map((chip) => (
                      <span key={chip.key} className="org-tag">
                        {chip.label}
                      </span>
                    ))}
                  </div>
                </>
              )}
              {plan.matched_preview_thumbs.length > 0 && (
                <div className="org-row org-wrap">
                  {plan.matched_preview_thumbs.map((url) => (
                    <img key={url} className="org-mini" src={url} alt="" />
                  ))}
                  {extra > 0 && <span className="org-note">{`+${extra} 项`}</span>}
                </div>
              )}
              <div className="org-card">
                <p>{plan.summary}</p>
                {plan.actions.map((action) => (
                  <label key={action.id} className="org-action" data-checked={checked[action.id] === true}>
                    <input
                      type="checkbox"
                      checked={checked[action.id] === true}
                      onChange={() => setChecked((c) => ({ ...c, [action.id]: !c[action.id] }))}
                    />
                    <span>
                      {action.label}
                      <small className="org-note">{action.detail}</small>
                    </span>
                  </label>
                ))}
                <button type="button" className="org-primary" disabled={executing || chosen.length === 0} onClick={() => void execute()}>
                  {executing && <Loader2 size={12} className="org-spin" aria-hidden="true" />}
                  {`一键执行已勾选 (${chosen.length} 项)`}
                </button>
              </div>
            </section>
          )}
          {report && (
            <section className="org-card" data-testid="assistant-report">
              <div className="org-row">
                <strong>{`执行完成（${report.executed_count} 项）`}</strong>
                <span className="org-spacer" />
                {report.undoable && (
                  <button type="button" className="org-link" onClick={props.onUndo}>
                    撤回本次变更
                  </button>
                )}
              </div>
              {report.results.map((result, i) => (
                <p key={`${result.action_id}-${i}`} className="org-result-line" data-ok={result.ok}>
                  {result.ok ? <CheckCircle2 size={12} aria-hidden="true" /> : <XCircle size={12} aria-hidden="true" />} {result.detail}
                </p>
              ))}
            </section>
          )}
        </div>
        <form className="org-foot" onSubmit={submit}>
          <input
            className="org-input"
            value={input}
            placeholder="输入整理、检索、抠图或沉淀提示词指令…"
            aria-label="助手指令"
            onChange={(e) => setInput(e.target.value)}
          />
          <button type="submit" className="org-icon" aria-label="发送" disabled={previewing || input.trim() === ""}>
            <Send size={14} />
          </button>
        </form>
      </aside>
    </>
  );
}
