import type { PromptTemplateRecord, RecipePostStepInput } from "../bridge/records.ts";
import { tr } from "../i18n/language.ts";

export interface TemplateVariable {
  /** The text between the braces, trimmed. */
  raw: string;
  name: string;
  options: string[];
}

const SLOT_RE = /\{\{([\s\S]*?)\}\}/g;

function parseSlot(inner: string): TemplateVariable {
  const raw = inner.trim();
  const cut = raw.search(/[:：]/);
  if (cut < 0) return { raw, name: raw, options: [] };
  return {
    raw,
    name: raw.slice(0, cut).trim(),
    options: raw
      .slice(cut + 1)
      .split("|")
      .map((o) => o.trim())
      .filter((o) => o !== ""),
  };
}

/** The slots of a template in order of first appearance, each name once. */
export function templateVariables(content: string): TemplateVariable[] {
  const seen = new Set<string>();
  const out: TemplateVariable[] = [];
  for (const match of content.matchAll(SLOT_RE)) {
    const slot = parseSlot(match[1]!);
    if (slot.name === "" || seen.has(slot.name)) continue;
    seen.add(slot.name);
    out.push(slot);
  }
  return out;
}

/** The content with every slot that has a non-blank value (by name or whole inner text) filled in. */
export function fillTemplate(content: string, values: Readonly<Record<string, string>>): string {
  return content.replace(SLOT_RE, (whole, inner: string) => {
    const slot = parseSlot(inner);
    const value = values[slot.name] ?? values[slot.raw];
    return value !== undefined && value.trim() !== "" ? value.trim() : whole;
  });
}

/** Option buttons toggle: choosing the current value clears it. */
export function toggleOption(current: string | undefined, option: string): string {
  return current === option ? "" : option;
}

/** Tags as typed: split on commas (also full-width) and white space, leading "#" removed, empties dropped. */
export function splitTags(text: string): string[] {
  return text
    .split(/[,，\s]+/u)
    .map((t) => t.replace(/^#+/, ""))
    .filter((t) => t !== "");
}

/** Palette entries of six hexadecimal digits (with or without "#"), upper-cased with "#", at most six. */
export function parsePalette(text: string): string[] {
  return text
    .split(/[,，\s]+/u)
    .map((t) => t.trim())
    .filter((t) => /^#?[0-9a-fA-F]{6}$/.test(t))
    .map((t) => `#${t.replace(/^#/, "").toUpperCase()}`)
    .slice(0, 6);
}

export const MAX_TEMPLATE_REFS = 3;

/** The references after a pick: a picked one leaves, a new one joins at the end, the oldest dropped past three. */
export function toggleReference(refs: readonly string[], id: string): string[] {
  if (refs.includes(id)) return refs.filter((r) => r !== id);
  return [...refs, id].slice(-MAX_TEMPLATE_REFS);
}

/** The file stem of a recipe pack: runs of path-unsafe characters and white space become "_", 32 characters at most. */
export function recipePackStem(title: string): string {
  const stem = Array.from(title.replace(/[\\/:*?"<>|\s]+/gu, "_")).slice(0, 32).join("");
  return stem === "" ? "recipe" : stem;
}

export const POST_STEP_KINDS = [
  { kind: "vision_cutout", get option() { return tr("自动 Vision 原生抠图", "Auto subject cut-out"); }, label: "生成后自动 Apple Vision 抠图", params: null },
  { kind: "smart_pad_ratio", get option() { return tr("自动 3:4 扩边留白", "Auto 3:4 extend"); }, label: "生成后自动 3:4 规范扩边", params: { target_ratio: "3:4" } },
  { kind: "set_workflow_status", get option() { return tr("自动流转至「待审」", "Auto move to “In Review”"); }, label: "生成后自动流转为待审", params: { status: "review" } },
] as const;

export function postSteps(checked: readonly string[]): RecipePostStepInput[] {
  return POST_STEP_KINDS.filter((step) => checked.includes(step.kind)).map((step, index) => ({
    id: `ps_${index}_${step.kind}`,
    kind: step.kind,
    label: step.label,
    params: step.params,
  }));
}

/** Publishing targets: id, label and start page. An empty or unknown id opens the first. */
export const PUBLISH_TARGETS: readonly { id: string; label: string; url: string }[] = [
  { id: "", get label() { return tr("任意 AI 平台", "Any AI platform"); }, url: "https://chatgpt.com/" },
  { id: "chatgpt", label: "ChatGPT", url: "https://chatgpt.com/" },
  { id: "claude", label: "Claude", url: "https://claude.ai/new" },
  { id: "sora", label: "Sora", url: "https://sora.chatgpt.com/" },
  { id: "runway", label: "Runway", url: "https://app.runwayml.com/" },
  { id: "gamma", label: "Gamma", url: "https://gamma.app/" },
  { id: "gemini", label: "Google Gemini", url: "https://gemini.google.com/app" },
  { id: "grok", label: "xAI Grok", url: "https://grok.com/" },
  { id: "kling", get label() { return tr("可灵 Kling", "Kling"); }, url: "https://klingai.com/" },
  { id: "jimeng", get label() { return tr("即梦 AI", "Jimeng AI"); }, url: "https://jimeng.jianying.com/" },
  { id: "kimi", label: "Kimi", url: "https://kimi.moonshot.cn/" },
  { id: "deepseek", label: "DeepSeek", url: "https://chat.deepseek.com/" },
  { id: "doubao", get label() { return tr("豆包 Doubao", "Doubao"); }, url: "https://www.doubao.com/chat/" },
  { id: "qwen", get label() { return tr("通义千问 Qwen", "Qwen"); }, url: "https://tongyi.aliyun.com/qianwen/" },
  { id: "yuanbao", get label() { return tr("腾讯元宝", "Tencent Yuanbao"); }, url: "https://yuanbao.tencent.com/" },
  { id: "lovart", label: "Lovart", url: "https://www.lovart.ai/" },
  { id: "midjourney", label: "Midjourney", url: "https://www.midjourney.com/imagine" },
];

export function publishTarget(id: string | null) {
  return PUBLISH_TARGETS.find((t) => t.id === id) ?? PUBLISH_TARGETS[0]!;
}

/** A template's kind: its `modality`, "image" when it has none. */
export function templateKind(template: Pick<PromptTemplateRecord, "modality">): string {
  return template.modality || "image";
}

/** Templates of the kind filter whose title, content, note or a tag holds the search text. */
export function filterTemplates(templates: readonly PromptTemplateRecord[], kind: string, search: string): PromptTemplateRecord[] {
  const needle = search.trim().toLowerCase();
  return templates.filter((t) => {
    if (kind !== "all" && templateKind(t) !== kind) return false;
    if (needle === "") return true;
    return [t.title, t.content, t.performance_note ?? "", ...t.tags].some((text) => text.toLowerCase().includes(needle));
  });
}
