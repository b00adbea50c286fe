/**
 * Reading back what a client sends after reviewing an offline gallery: a chat or mail message
 * holding the review code, or the review file itself (also fenced or with text around it).
 */

export type ParsedDecision = "approved" | "revision" | "rejected";

export interface ParsedReviewItem {
  asset_id: string;
  decision: ParsedDecision;
  comment?: string;
  title?: string;
}

export interface ParsedReceipt {
  schema: string;
  title?: string;
  client_name?: string;
  proposal_version?: string;
  generated_at?: string;
  items: ParsedReviewItem[];
}

const WORDS: Record<ParsedDecision | "skip", readonly string[]> = {
  approved: ["approved", "approve", "accepted", "accept", "pass", "passed", "ok", "ready", "同意", "同意定稿", "通过", "定稿", "采用", "确认"],
  revision: ["revision", "revise", "changes", "change", "modify", "needs_work", "review", "修改", "需修改", "待改", "返修", "调整", "待审"],
  rejected: ["rejected", "reject", "drop", "dropped", "decline", "declined", "淘汰", "不采用", "暂不采用", "驳回", "放弃"],
  skip: ["undecided", "none", "pending_choice", "未选"],
};

function decisionOf(word: string): ParsedDecision | "skip" | null {
  const w = word.trim().toLowerCase();
  for (const key of ["approved", "revision", "rejected", "skip"] as const) if (WORDS[key].includes(w)) return key;
  return null;
}

const text = (value: unknown): string | undefined =>
  typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;

/** The receipt when the value is one: a non-empty `items` list whose every decision is known. */
export function validateReceipt(value: unknown): ParsedReceipt | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const doc = value as Record<string, unknown>;
  if (!Array.isArray(doc.items) || doc.items.length === 0) return null;
  const items: ParsedReviewItem[] = [];
  for (const raw of doc.items) {
    if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
    const entry = raw as Record<string, unknown>;
    const id = text(entry.asset_id) ?? text(entry.assetId);
    if (!id) return null;
    const decision = decisionOf(typeof entry.decision === "string" ? entry.decision : "");
    if (decision === null) return null;
    if (decision === "skip") continue;
    const comment = text(entry.comment) ?? text(entry.note);
    const title = text(entry.title);
    items.push({ asset_id: id, decision, ...(comment ? { comment } : {}), ...(title ? { title } : {}) });
  }
  if (items.length === 0) return null;
  const receipt: ParsedReceipt = { schema: text(doc.schema) ?? "brevonix.client_review.v1", items };
  const title = text(doc.title);
  const client = text(doc.client_name) ?? text(doc.clientName);
  const version = text(doc.proposal_version) ?? text(doc.proposalVersion);
  const generated = text(doc.generated_at) ?? text(doc.generatedAt);
  if (title) receipt.title = title;
  if (client) receipt.client_name = client;
  if (version) receipt.proposal_version = version;
  if (generated) receipt.generated_at = generated;
  return receipt;
}

function parseJson(source: string): unknown {
  try {
    return JSON.parse(source);
  } catch {
    return undefined;
  }
}

function decodeCode(body: string): ParsedReceipt | null {
  const standard = body.replace(/\s+/g, "").replace(/-/g, "+").replace(/_/g, "/");
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(standard)) return null;
  const bare = standard.replace(/=+$/, "");
  const padded = bare + "=".repeat((4 - (bare.length % 4)) % 4);
  let bytes: Uint8Array;
  try {
    bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
  let decoded: string;
  try {
    decoded = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
  return validateReceipt(parseJson(decoded));
}

/** The receipt in a pasted text, or null: the review code first, then a JSON document. */
export function parseClientReviewText(input: string): ParsedReceipt | null {
  const trimmed = input.trim();
  if (trimmed === "") return null;
  const code = /\[BREVONIX-REVIEW-V1:([A-Za-z0-9+/=_\-\s]*)\]/i.exec(trimmed);
  if (code) {
    const receipt = decodeCode(code[1] ?? "");
    if (receipt) return receipt;
  }
  const unfenced = trimmed.replace(/^```(?:json)?\s*/i, "").replace(/\s*```$/, "").trim();
  if (unfenced.startsWith("{") && unfenced.endsWith("}")) {
    const receipt = validateReceipt(parseJson(unfenced));
    if (receipt) return receipt;
  }
  const first = trimmed.indexOf("{");
  const last = trimmed.lastIndexOf("}");
  if (first >= 0 && last > first) return validateReceipt(parseJson(trimmed.slice(first, last + 1)));
  return null;
}

/** The remix prompt for the client's revision notes, or null when none has words. */
export function revisionPrompt(items: readonly ParsedReviewItem[]): string | null {
  const notes = items.filter((item) => item.decision === "revision" && item.comment).map((item) => item.comment!);
  if (notes.length === 0) return null;
  return `请按甲方审片修改意见迭代新版本：${notes.map((note, i) => `${i + 1}. ${note}`).join("；")}`;
}
