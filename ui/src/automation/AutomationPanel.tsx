import { ArrowRight, Check, FolderOpen, Loader2, Plus, Trash2, Workflow, X } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { openFileDialog } from "../bridge/dialogs.ts";
import { listenEvent } from "../bridge/events.ts";
import type {
  AutomationConfig,
  CategoryRecord,
  PresetTrialStepEvent,
  ProjectRecord,
  WorkflowPreset,
  WorkflowPresetRunReport,
  WorkflowPresetStep,
} from "../bridge/records.ts";
import { VAULT_EVENTS } from "../events/eventNames.ts";
import {
  changesStatuses,
  DEFAULT_CHOSEN_STEPS,
  EMPTY_RULE_FORM,
  needsOutputFolder,
  presetFromForm,
  rejectionText,
  ruleFromForm,
  stepKey,
  targetLine,
  toggleChosen,
  withoutPresetEvents,
  withoutRule,
  withRuleToggled,
  withStepEvent,
  type PresetForm,
  type RuleForm,
  type StepEvents,
} from "./automationModel.ts";
import "./automation.css";

export type AutomationTab = "routing" | "presets";

export interface AutomationPanelProps {
  config: AutomationConfig;
  projects: readonly Pick<ProjectRecord, "id" | "name">[];
  categories: readonly Pick<CategoryRecord, "id" | "name">[];
  initialTab: AutomationTab;
  activeProjectId: string | null;
  selectedAssetIds: readonly string[];
  onSaveConfig(config: AutomationConfig): Promise<unknown> | void;
  onRunAutoOrganizeAll(): Promise<unknown> | void;
  onNotify(text: string, options?: { undoable?: boolean }): void;
  onRefreshVault(): Promise<unknown> | void;
  onClose(): void;
}

const TITLE = "自动化整理与一键交付预设中心";

function Switch(props: { checked: boolean; title?: string; label?: string; onChange(): void }) {
  return (
    <button
      type="button"
      role="switch"
      className="auto-switch"
      aria-checked={props.checked}
      aria-label={props.label ?? props.title}
      title={props.title}
      onClick={props.onChange}
    >
      <span className="auto-switch__knob" />
    </button>
  );
}

/** Routing rules applied at import, their re-run over the library, and the workflow presets with their runs. */
export default function AutomationPanel(props: AutomationPanelProps) {
  const { config, onClose, onNotify } = props;
  const [tab, setTab] = useState<AutomationTab>(props.initialTab);
  useEffect(() => setTab(props.initialTab), [props.initialTab]);

  const [ruleForm, setRuleForm] = useState<RuleForm>(EMPTY_RULE_FORM);
  const [organizing, setOrganizing] = useState(false);

  const [presets, setPresets] = useState<WorkflowPreset[]>([]);
  const [catalogue, setCatalogue] = useState<WorkflowPresetStep[]>([]);
  const [loading, setLoading] = useState(true);
  const [runningPresetId, setRunningPresetId] = useState<string | null>(null);
  const [runId, setRunId] = useState<string | null>(null);
  const [stepEvents, setStepEvents] = useState<StepEvents>({});
  const [report, setReport] = useState<WorkflowPresetRunReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [presetForm, setPresetForm] = useState<PresetForm>({ name: "", description: "", chosen: DEFAULT_CHOSEN_STEPS, agentEnabled: true });
  const running = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    Promise.all([bridgeApi.listWorkflowPresets(), bridgeApi.listPresetStepCatalog()])
      .then(([list, steps]) => {
        if (!alive.current) return;
        setPresets(list);
        setCatalogue(steps);
      })
      .catch((failure: unknown) => alive.current && setError(rejectionText(failure)))
      .finally(() => alive.current && setLoading(false));
    let stop: (() => void) | null = null;
    let closed = false;
    void listenEvent<PresetTrialStepEvent>(VAULT_EVENTS.presetTrialStep, (event) => {
      if (!alive.current) return;
      setRunId(event.run_id);
      setStepEvents((current) => withStepEvent(current, event));
    }).then((unsubscribe) => {
      if (closed) unsubscribe();
      else stop = unsubscribe;
    });
    return () => {
      alive.current = false;
      closed = true;
      stop?.();
    };
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.isComposing) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  // ---- Routing ---------------------------------------------------------------
  const projectName = (id: string | null | undefined) => props.projects.find((p) => p.id === id)?.name ?? null;
  const categoryName = (id: string | null | undefined) => props.categories.find((c) => c.id === id)?.name ?? null;
  const save = (next: AutomationConfig) => void props.onSaveConfig(next);

  const runOrganize = async () => {
    if (organizing) return;
    setOrganizing(true);
    try {
      await props.onRunAutoOrganizeAll();
    } finally {
      if (alive.current) setOrganizing(false);
    }
  };

  const addRule = async (event: FormEvent) => {
    event.preventDefault();
    const rule = ruleFromForm(ruleForm, Date.now());
    if (!rule) return;
    await props.onSaveConfig({ ...config, rules: [...config.rules, rule] });
    if (alive.current) setRuleForm(EMPTY_RULE_FORM);
  };

  // ---- Presets ---------------------------------------------------------------
  const saveList = async (next: WorkflowPreset[], notice: string, onSaved?: () => void) => {
    try {
      const stored = await bridgeApi.saveWorkflowPresets(next);
      if (!alive.current) return;
      setPresets(stored);
      onSaved?.();
      onNotify(notice);
    } catch (failure) {
      if (alive.current) setError(rejectionText(failure));
    }
  };

  const toggleAgent = (preset: WorkflowPreset) => {
    const next = presets.map((p) => (p.id === preset.id ? { ...p, agent_enabled: !p.agent_enabled } : p));
    setPresets(next);
    void saveList(next, "已同步预设的 AI 助手 / CLI 可用授权");
  };

  const deletePreset = (preset: WorkflowPreset) =>
    void saveList(
      presets.filter((p) => p.id !== preset.id),
      "已移除自定义整理与交付预设",
    );

  const createPreset = (event: FormEvent) => {
    event.preventDefault();
    const preset = presetFromForm(presetForm, catalogue, Date.now());
    if (!preset) return;
    void saveList([...presets, preset], `已创建自定义预设「${preset.name}」`, () =>
      setPresetForm((form) => ({ ...form, name: "", description: "" })),
    );
  };

  const runPreset = async (preset: WorkflowPreset, trial: boolean) => {
    if (running.current) return;
    setError(null);
    let dest: string | null = null;
    if (!trial && needsOutputFolder(preset)) {
      const chosen = await openFileDialog({ directory: true, title: `选择「${preset.name}」产物导出目录` });
      dest = Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
      if (!dest) return;
    }
    if (running.current || !alive.current) return;
    running.current = true;
    setRunningPresetId(preset.id);
    setRunId(null);
    setReport(null);
    setStepEvents((current) => withoutPresetEvents(current, preset.id));
    try {
      const result = await bridgeApi.runWorkflowPreset({
        preset_id: preset.id,
        asset_ids: [...props.selectedAssetIds],
        project_id: props.activeProjectId,
        dest_dir: dest,
        is_trial: trial,
      });
      if (!alive.current) return;
      setReport(result);
      if (trial) {
        if (result.ok) onNotify(`✓ 试运行验证通过：${preset.steps.length} 步全部跑通（零污染沙盒已自动清理）`);
      } else {
        await props.onRefreshVault();
        if (result.ok)
          onNotify(`✓ 预设「${preset.name}」执行完成（处理 ${result.processed_count} 项资产）`, { undoable: changesStatuses(preset) });
      }
    } catch (failure) {
      if (alive.current) setError(rejectionText(failure));
    } finally {
      running.current = false;
      if (alive.current) {
        setRunningPresetId(null);
        setRunId(null);
      }
    }
  };

  const cancelRun = () => {
    if (runId) void bridgeApi.cancelPresetRun(runId).catch(() => {});
  };

  const reveal = (path: string) => void bridgeApi.revealInFinder(path).catch((failure: unknown) => setError(rejectionText(failure)));

  // ---- View ------------------------------------------------------------------
  const activeProject = props.activeProjectId ? projectName(props.activeProjectId) : null;

  const routing = (
    <section className="auto-body" aria-label="入库智能路由">
      <div className="auto-card auto-toggle-row">
        <div>
          <strong>自动风格与画幅打标</strong>
          <p className="auto-muted">自动识别竖版/横版/方图，以及海报、电商、写实摄影、国风、3D、UI 等中英文风格标签。</p>
        </div>
        <Switch checked={config.auto_tag} label="自动风格与画幅打标" onChange={() => save({ ...config, auto_tag: !config.auto_tag })} />
      </div>
      <div className="auto-card auto-toggle-row">
        <div>
          <strong>自动资产类别归档</strong>
          <p className="auto-muted">根据提示词、正文摘要与会话主题，自动将未分类新作品归入对应的资产类别。</p>
        </div>
        <Switch
          checked={config.auto_categorize}
          label="自动资产类别归档"
          onChange={() => save({ ...config, auto_categorize: !config.auto_categorize })}
        />
      </div>
      <div className="auto-card auto-toggle-row">
        <div>
          <strong>一键整理库内现有作品</strong>
          <p className="auto-muted">立即对库内已有全模态作品执行自动打标、补全分类、清洗历史 Prompt 转义符并同步本地档案。</p>
        </div>
        <button type="button" className="auto-button" disabled={organizing} onClick={() => void runOrganize()}>
          {organizing ? "整理中…" : "立即整理存量"}
        </button>
      </div>

      <h3>{`自定义关键词自动路由规则 (${config.rules.length})`}</h3>
      <ul className="auto-rules">
        {config.rules.map((rule) => {
          const project = projectName(rule.target_project_id);
          const category = categoryName(rule.target_category_id);
          return (
            <li key={rule.id} className="auto-rule" data-enabled={rule.enabled}>
              <div className="auto-rule__text">
                <strong>{rule.name}</strong>
                <span>
                  当包含：<code>{rule.keywords.join(", ")}</code>
                </span>
                <ArrowRight size={12} aria-hidden />
                {project && <span>{`项目: ${project}`}</span>}
                {category && <span>{`分类: ${category}`}</span>}
                {rule.add_tags.length > 0 && <span>{`+ ${rule.add_tags.join(", ")}`}</span>}
              </div>
              <Switch
                checked={rule.enabled}
                title={rule.enabled ? "暂停规则" : "启用规则"}
                onChange={() => save(withRuleToggled(config, rule.id))}
              />
              <button type="button" className="auto-icon" title="删除规则" aria-label="删除规则" onClick={() => save(withoutRule(config, rule.id))}>
                <Trash2 size={13} />
              </button>
            </li>
          );
        })}
      </ul>

      <form className="auto-card auto-form" aria-label="新增自动路由规则" onSubmit={(event) => void addRule(event)}>
        <h4>新增自动路由规则</h4>
        <input
          value={ruleForm.name}
          placeholder="规则名称（如：小红书封面自动归档）"
          aria-label="规则名称"
          onChange={(event) => setRuleForm({ ...ruleForm, name: event.target.value })}
        />
        <input
          required
          value={ruleForm.keywords}
          placeholder="触发关键词（逗号分隔，如：咖啡, 包装, 极简）"
          aria-label="触发关键词"
          onChange={(event) => setRuleForm({ ...ruleForm, keywords: event.target.value })}
        />
        <div className="auto-form__row">
          <select aria-label="自动项目" value={ruleForm.projectId} onChange={(event) => setRuleForm({ ...ruleForm, projectId: event.target.value })}>
            <option value="">不指定自动项目</option>
            {props.projects.map((p) => (
              <option key={p.id} value={p.id}>{`归入项目：${p.name}`}</option>
            ))}
          </select>
          <select aria-label="自动分类" value={ruleForm.categoryId} onChange={(event) => setRuleForm({ ...ruleForm, categoryId: event.target.value })}>
            <option value="">不指定自动分类</option>
            {props.categories.map((c) => (
              <option key={c.id} value={c.id}>{`归入分类：${c.name}`}</option>
            ))}
          </select>
        </div>
        <input
          value={ruleForm.tags}
          placeholder="自动追加标签（逗号分隔）"
          aria-label="自动追加标签"
          onChange={(event) => setRuleForm({ ...ruleForm, tags: event.target.value })}
        />
        <button type="submit" className="auto-button auto-button--primary">
          <Plus size={13} /> 添加规则
        </button>
      </form>
    </section>
  );

  const reportCard = report && (
    <section className="auto-card auto-report" aria-label="运行报告">
      <header>
        <strong>{`${report.is_trial ? "试运行报告" : "正式执行报告"} · ${report.preset_name}`}</strong>
        <span className="auto-badge" data-tone={report.cancelled ? "warn" : report.ok ? "ok" : "bad"}>
          {report.cancelled ? "已取消" : report.ok ? `成功 · 涉及 ${report.processed_count} 项资产` : "未完成"}
        </span>
      </header>
      {report.is_trial ? (
        <p className="auto-ok">✓ 试运行沙盒已自动清理</p>
      ) : (
        (report.proposal_gallery_path || report.output_dir) && (
          <button
            type="button"
            className="auto-button"
            onClick={() => reveal((report.proposal_gallery_path ?? report.output_dir) as string)}
          >
            <FolderOpen size={13} /> 在访达定位产物
          </button>
        )
      )}
      <ol className="auto-report__steps">
        {report.steps.map((step) => (
          <li key={`${step.step_index}:${step.step_id}`}>
            <span>{`${step.step_index + 1}. ${step.label}`}</span>
            {step.detail && <small>{step.detail}</small>}
            <em>
              {step.status === "done" ? (
                <>
                  <Check size={11} aria-hidden /> {`${step.elapsed_ms}ms`}
                </>
              ) : (
                step.status
              )}
            </em>
          </li>
        ))}
      </ol>
    </section>
  );

  const stepState = (preset: WorkflowPreset, index: number) => {
    const status = stepEvents[stepKey(preset.id, index)]?.status;
    if (status === "running") return <Loader2 size={12} className="auto-spin" aria-label="运行中" />;
    if (status === "done") return <Check size={12} aria-label="已完成" />;
    return <span>{index + 1}</span>;
  };

  const presetCards = presets.map((preset) => {
    const isRunning = runningPresetId === preset.id;
    return (
      <article key={preset.id} className="auto-card auto-preset" data-running={isRunning} aria-label={preset.name}>
        <header>
          <div>
            <strong>{preset.name}</strong> <code className="auto-muted">{preset.id}</code>{" "}
            <span className="auto-badge">{preset.builtin ? "内置主航道" : "自定义"}</span>
          </div>
          <label className="auto-agent" title="开启后允许 Claude / Cursor / Codex 及 brevonix CLI 直接调用该预设">
            <span>AI 助手与 CLI 可用</span>
            <Switch checked={preset.agent_enabled} label="AI 助手与 CLI 可用" onChange={() => toggleAgent(preset)} />
          </label>
          {!preset.builtin && (
            <button type="button" className="auto-icon" title="删除自定义预设" aria-label="删除自定义预设" onClick={() => deletePreset(preset)}>
              <Trash2 size={13} />
            </button>
          )}
        </header>
        <p className="auto-muted">{preset.description}</p>
        <ol className="auto-steps">
          {preset.steps.map((step, index) => {
            const status = stepEvents[stepKey(preset.id, index)]?.status ?? "idle";
            return (
              <li key={`${index}:${step.id}`} data-status={status}>
                <span className="auto-steps__mark">{stepState(preset, index)}</span>
                {step.label_zh}
              </li>
            );
          })}
        </ol>
        <div className="auto-actions">
          {isRunning && runId && (
            <button type="button" className="auto-button auto-button--danger" onClick={cancelRun}>
              取消运行
            </button>
          )}
          <button type="button" className="auto-button" disabled={runningPresetId !== null} onClick={() => void runPreset(preset, true)}>
            试运行 (沙盒演练)
          </button>
          <button
            type="button"
            className="auto-button auto-button--primary"
            disabled={runningPresetId !== null}
            onClick={() => void runPreset(preset, false)}
          >
            正式执行
          </button>
        </div>
      </article>
    );
  });

  const canCreate = presetForm.name.trim().length > 0 && presetForm.chosen.length > 0;
  const presetsTab = (
    <section className="auto-body" aria-label="一键交付与整理预设">
      <p className="auto-target">
        <span>
          当前执行目标：{targetLine(props.selectedAssetIds.length, props.activeProjectId, activeProject)}
        </span>
        <span className="auto-muted">
          试运行仅写入 <code>.local-cache/preset_trials</code> 并在跑完后自动清理
        </span>
      </p>
      {error && (
        <p className="auto-error" role="alert">
          {error}
        </p>
      )}
      {reportCard}
      {loading ? <p className="auto-muted">加载预设清单中…</p> : presetCards}
      {catalogue.length > 0 && (
        <form className="auto-card auto-form" aria-label="新建自定义整理与交付预设" onSubmit={createPreset}>
          <h4>新建自定义整理与交付预设</h4>
          <label className="auto-check">
            <input
              type="checkbox"
              checked={presetForm.agentEnabled}
              onChange={(event) => setPresetForm({ ...presetForm, agentEnabled: event.target.checked })}
            />
            默认开放给 AI 助手 / CLI
          </label>
          <input
            required
            value={presetForm.name}
            placeholder="预设名称（如：小红书周更脱敏提案包）"
            aria-label="预设名称"
            onChange={(event) => setPresetForm({ ...presetForm, name: event.target.value })}
          />
          <input
            value={presetForm.description}
            placeholder="简短说明（可选）"
            aria-label="简短说明"
            onChange={(event) => setPresetForm({ ...presetForm, description: event.target.value })}
          />
          <p>{`按点击顺序串联执行步骤（已选 ${presetForm.chosen.length} 步）：`}</p>
          <div className="auto-catalogue">
            {catalogue.map((entry) => {
              const position = presetForm.chosen.indexOf(entry.id);
              return (
                <button
                  key={entry.id}
                  type="button"
                  aria-pressed={position >= 0}
                  onClick={() => setPresetForm({ ...presetForm, chosen: toggleChosen(presetForm.chosen, entry.id) })}
                >
                  {position >= 0 && <span className="auto-catalogue__order">{position + 1}</span>}
                  {entry.label_zh}
                </button>
              );
            })}
          </div>
          <button type="submit" className="auto-button auto-button--primary" disabled={!canCreate}>
            保存自定义预设
          </button>
        </form>
      )}
    </section>
  );

  return (
    <div className="auto-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="auto-dialog" role="dialog" aria-modal="true" aria-label={TITLE}>
        <header className="auto-head">
          <Workflow size={18} />
          <div>
            <h2>{TITLE}</h2>
            <p className="auto-muted">入库自动打标路由 · 多步脱敏提案与 AI 上下文打包预设（支持零污染试运行与 CLI/MCP 调用）</p>
          </div>
          <span className="auto-spacer" />
          <button type="button" className="auto-icon" aria-label="关闭" onClick={onClose}>
            <X size={15} />
          </button>
        </header>
        <div className="auto-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={tab === "routing"} onClick={() => setTab("routing")}>
            入库智能路由
          </button>
          <button type="button" role="tab" aria-selected={tab === "presets"} onClick={() => setTab("presets")}>
            {`一键交付与整理预设 (${presets.length})`}
          </button>
        </div>
        {tab === "routing" ? routing : presetsTab}
      </div>
    </div>
  );
}
