import type {
  AutomationConfig,
  AutomationRule,
  PresetTrialStepEvent,
  WorkflowPreset,
  WorkflowPresetStep,
} from "../bridge/records.ts";

/** Step kinds that write files: a real run asks for the folder they write into first. */
export const FOLDER_STEP_KINDS: ReadonlySet<string> = new Set([
  "deep_sanitize_deliver",
  "proposal_gallery",
  "social_kit_export",
  "build_ai_context",
]);

/** Steps that change workflow statuses: their run is one undo step. */
const STATUS_STEP_KINDS: ReadonlySet<string> = new Set(["mark_workflow_ready", "mark_workflow_review"]);

/** The initial choice of the new-preset form, in click order. */
export const DEFAULT_CHOSEN_STEPS: readonly string[] = ["auto_organize", "deep_sanitize_deliver"];

/** Keywords and tags are separated by ASCII commas, full-width commas and white space. */
export function splitList(text: string): string[] {
  return text
    .split(/[,，\s]+/u)
    .map((piece) => piece.trim())
    .filter((piece) => piece.length > 0);
}

export interface RuleForm {
  name: string;
  keywords: string;
  projectId: string;
  categoryId: string;
  tags: string;
}

export const EMPTY_RULE_FORM: RuleForm = { name: "", keywords: "", projectId: "", categoryId: "", tags: "" };

/** The rule the form describes, or null when it names no keyword. */
export function ruleFromForm(form: RuleForm, nowMs: number): AutomationRule | null {
  const keywords = splitList(form.keywords);
  if (keywords.length === 0) return null;
  const name = form.name.trim();
  return {
    id: `rule_${nowMs.toString(36)}`,
    name: name || `匹配：${keywords.slice(0, 2).join(" / ")}`,
    enabled: true,
    keywords,
    target_project_id: form.projectId || null,
    target_category_id: form.categoryId || null,
    add_tags: splitList(form.tags),
  };
}

export function withRuleToggled(config: AutomationConfig, ruleId: string): AutomationConfig {
  return { ...config, rules: config.rules.map((rule) => (rule.id === ruleId ? { ...rule, enabled: !rule.enabled } : rule)) };
}

export function withoutRule(config: AutomationConfig, ruleId: string): AutomationConfig {
  return { ...config, rules: config.rules.filter((rule) => rule.id !== ruleId) };
}

export const stepKey = (presetId: string, stepIndex: number) => `${presetId}:${stepIndex}`;

export type StepEvents = Readonly<Record<string, PresetTrialStepEvent>>;

/** The map of last events with one more. */
export function withStepEvent(events: StepEvents, event: PresetTrialStepEvent): StepEvents {
  return { ...events, [stepKey(event.preset_id, event.step_index)]: event };
}

/** The map without the events of one preset. */
export function withoutPresetEvents(events: StepEvents, presetId: string): StepEvents {
  const prefix = `${presetId}:`;
  return Object.fromEntries(Object.entries(events).filter(([key]) => !key.startsWith(prefix)));
}

export const needsOutputFolder = (preset: WorkflowPreset) => preset.steps.some((step) => FOLDER_STEP_KINDS.has(step.kind));
export const changesStatuses = (preset: WorkflowPreset) => preset.steps.some((step) => STATUS_STEP_KINDS.has(step.kind));

export interface PresetForm {
  name: string;
  description: string;
  chosen: readonly string[];
  agentEnabled: boolean;
}

/** The custom preset the form describes, or null without a name or without a known step. */
export function presetFromForm(form: PresetForm, catalogue: readonly WorkflowPresetStep[], nowMs: number): WorkflowPreset | null {
  const name = form.name.trim();
  if (!name || form.chosen.length === 0) return null;
  const steps = form.chosen
    .map((id) => catalogue.find((entry) => entry.id === id || entry.kind === id))
    .filter((entry): entry is WorkflowPresetStep => entry !== undefined)
    .map((entry) => ({ ...entry }));
  if (steps.length === 0) return null;
  const description =
    form.description.trim() || `自定义 ${steps.length} 步主航道流水线（${steps.map((step) => step.label_zh).join(" → ")}）`;
  return {
    id: `preset_custom_${nowMs.toString(36)}`,
    name,
    description,
    steps,
    agent_enabled: form.agentEnabled,
    builtin: false,
    default_dest_dir: null,
    export_format: "original",
  };
}

/** The click order with one catalogue entry added or taken out. */
export function toggleChosen(chosen: readonly string[], id: string): string[] {
  return chosen.includes(id) ? chosen.filter((entry) => entry !== id) : [...chosen, id];
}

/** What a run started now works on, as the target line says it. */
export function targetLine(selectedCount: number, activeProjectId: string | null, projectName: string | null): string {
  if (selectedCount > 0) return `画布已选中的 ${selectedCount} 项资产`;
  if (activeProjectId) return `当前项目（${projectName ?? activeProjectId}）内资产`;
  return "当前资产库精选作品（试运行默认抽样 1~3 项验证流水线）";
}

/** A rejected call as the panel's error box shows it: the text as it came. */
export function rejectionText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
