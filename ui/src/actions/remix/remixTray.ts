import type { AssetListItem, JsonObject, KavrinoAccountSnapshot } from "../../bridge/records.ts";

export const TRAY_LIMIT = 6;

export interface TrayItem {
  id: string;
  thumbUrl: string;
  label: string;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** What the tray shows of an asset. */
export type TrayRow = Pick<AssetListItem, "id" | "thumb_url" | "title" | "user_prompt">;

/** A row as a tray item: its label is the title, else the user prompt, else the id. */
export function trayItemOf(row: TrayRow): TrayItem {
  const id = row.id;
  return { id, thumbUrl: row.thumb_url, label: (row.title ?? "").trim() || (row.user_prompt ?? "").trim() || id };
}

export interface TrayAddition {
  items: TrayItem[];
  added: number;
  /** An asset had to stay out for lack of room. */
  overflow: boolean;
}

/** Adds rows in order, skipping those already held, until the tray is full. */
export function addToTray(current: readonly TrayItem[], rows: readonly TrayRow[]): TrayAddition {
  const items = [...current];
  let added = 0;
  let overflow = false;
  for (const row of rows) {
    const item = trayItemOf(row);
    if (items.some((held) => held.id === item.id)) continue;
    if (items.length >= TRAY_LIMIT) {
      overflow = true;
      continue;
    }
    items.push(item);
    added += 1;
  }
  return { items, added, overflow };
}

/** The status text of an addition, or null when nothing is worth saying. */
export function additionMessage(result: TrayAddition, single: boolean): string | null {
  if (result.overflow) return "多图参考篮最多同时挂载 6 张参考图";
  if (result.added === 0 && single) return "该图片已在多图改图篮中";
  if (result.added > 0) return `已加入改图篮（+${result.added}），可直接发往 ChatGPT / Gemini / Grok`;
  return null;
}

/** Moves one item to the front; the others keep their order. */
export function promote(items: readonly TrayItem[], id: string): TrayItem[] {
  const chosen = items.find((item) => item.id === id);
  return chosen ? [chosen, ...items.filter((item) => item.id !== id)] : [...items];
}

export interface StyleKit {
  id: string;
  name: string;
  positive_directives?: string[];
  negative_guardrails?: string[];
}

/** The prompt and negative prompt sent for a draft and an optional style kit. */
export function composeRemixPrompt(draft: string, kit: StyleKit | null | undefined): { prompt: string; negative: string | null } {
  const text0 = draft.trim();
  if (!kit) return { prompt: text0, negative: null };
  const join = (values: unknown) =>
    (Array.isArray(values) ? values : []).map((v) => String(v).trim()).filter((v) => v !== "").join("，");
  const directives = join(kit.positive_directives);
  const guardrails = join(kit.negative_guardrails);
  const prompt =
    directives === "" ? text0 : text0 === "" ? directives : `${text0}\n[风格锚点 · ${kit.name}] ${directives}`;
  return { prompt, negative: guardrails === "" ? null : guardrails };
}

export const SERVICE_GROUPS: ReadonlyArray<{ label: string; options: ReadonlyArray<[string, string]> }> = [
  {
    label: "海外全模态 AI 平台",
    options: [
      ["chatgpt", "发往 ChatGPT"],
      ["claude", "发往 Claude Artifacts"],
      ["gemini", "发往 Google Gemini"],
      ["grok", "发往 xAI Grok"],
      ["sora", "发往 OpenAI Sora"],
      ["runway", "发往 Runway"],
      ["gamma", "发往 Gamma PPT"],
      ["lovart", "发往 Lovart"],
      ["midjourney", "发往 Midjourney"],
    ],
  },
  {
    label: "国内 AI 主力",
    options: [
      ["doubao", "发往 豆包 Doubao"],
      ["qwen", "发往 通义千问 Qwen"],
      ["yuanbao", "发往 腾讯元宝"],
      ["deepseek", "发往 DeepSeek"],
      ["jimeng", "发往 即梦 AI"],
      ["kling", "发往 可灵 Kling"],
    ],
  },
];

const SERVICE_NAMES: Record<string, string> = {
  chatgpt: "ChatGPT",
  claude: "Claude Artifacts",
  gemini: "Google Gemini",
  grok: "xAI Grok",
  sora: "OpenAI Sora",
  runway: "Runway",
  gamma: "Gamma PPT",
  doubao: "豆包 Doubao",
  qwen: "通义千问 Qwen",
  yuanbao: "腾讯元宝",
  deepseek: "DeepSeek",
  jimeng: "即梦 AI",
  kling: "可灵 Kling",
  lovart: "Lovart",
  midjourney: "Midjourney",
};

export function serviceDisplayName(service: string): string {
  return SERVICE_NAMES[service] ?? service;
}

export interface CloudModel {
  id: string;
  name: string;
  credits_estimate: number;
}

const BUILT_IN_MODELS: CloudModel[] = [
  { id: "gemini-3-pro-image-preview", name: "Nano Banana Pro (Gemini)", credits_estimate: 6 },
  { id: "flux-1.1-pro", name: "FLUX 1.1 Pro", credits_estimate: 4 },
];

/** The snapshot's models when it lists any, else the two built-in ones. */
export function cloudModels(snapshot: KavrinoAccountSnapshot | null | undefined): CloudModel[] {
  const listed = Array.isArray(snapshot?.models) ? (snapshot.models as JsonObject[]) : [];
  if (listed.length === 0) return BUILT_IN_MODELS;
  return listed.map((m) => ({
    id: String(m.id ?? ""),
    name: text(m.name) || String(m.id ?? ""),
    credits_estimate: typeof m.credits_estimate === "number" ? m.credits_estimate : 4,
  }));
}

export const ASPECT_RATIOS = ["1:1", "3:4", "4:3", "16:9", "9:16"] as const;
