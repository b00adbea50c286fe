/**
 * The client's review as the offline gallery page hands it back: the review file (a download)
 * and the compact receipt inside the review code of the copied reply. Pure functions, shared by
 * the page and the studio's tests.
 */

export const REVIEW_SCHEMA = "brevonix.client_review.v1";
export const REVIEW_CODE_PREFIX = "[BREVONIX-REVIEW-V1:";

export type Decision = "approved" | "revise" | "reject";
export type ReceiptDecision = "approved" | "revision" | "rejected";

/** The card fields the review reads. */
export interface ReviewCard {
  index: number;
  id: string;
  media_type: string;
  title: string;
}

/** The page configuration fields the review reads. */
export interface ReviewConfig {
  brand: string;
  clientName: string | null;
  proposalVersion: string | null;
}

export interface ReviewDecisionEntry {
  index: number;
  id: string;
  media_type: string;
  title: string;
  decision: Decision | "commented";
  note: string;
}

export interface ReceiptItem {
  asset_id: string;
  decision: ReceiptDecision;
  comment?: string;
  title: string;
}

export interface ReviewFile {
  schema: string;
  gallery: string;
  title: string;
  brand: string;
  client_name: string | null;
  proposal_version: string | null;
  exported_at: string;
  generated_at: string;
  summary: { approved: number; revise: number; reject: number };
  decisions: ReviewDecisionEntry[];
  items: ReceiptItem[];
}

export interface ReviewReceipt {
  schema: string;
  title: string;
  client_name?: string;
  proposal_version?: string;
  generated_at: string;
  items: ReceiptItem[];
}

/** Pressing a card's decision button: the same decision again removes it. */
export function toggleDecision(decisions: Map<string, Decision>, id: string, decision: Decision): Decision | null {
  if (decisions.get(id) === decision) {
    decisions.delete(id);
    return null;
  }
  decisions.set(id, decision);
  return decision;
}

function receiptDecision(decision: Decision | "commented"): ReceiptDecision {
  if (decision === "revise" || decision === "commented") return "revision";
  if (decision === "reject") return "rejected";
  return "approved";
}

/** The review file of the cards that have a decision or a non-blank note, in card order. */
export function buildReviewFile(
  cards: readonly ReviewCard[],
  decisions: ReadonlyMap<string, Decision>,
  notes: ReadonlyMap<string, string>,
  documentTitle: string,
  cfg: ReviewConfig,
  now: () => string = () => new Date().toISOString(),
): ReviewFile {
  const entries: ReviewDecisionEntry[] = [];
  for (const card of cards) {
    const decision = decisions.get(card.id);
    const note = (notes.get(card.id) ?? "").trim();
    if (!decision && note === "") continue;
    entries.push({
      index: card.index,
      id: card.id,
      media_type: card.media_type,
      title: card.title,
      decision: decision ?? "commented",
      note,
    });
  }
  const summary = { approved: 0, revise: 0, reject: 0 };
  for (const entry of entries) {
    if (entry.decision === "approved") summary.approved += 1;
    else if (entry.decision === "reject") summary.reject += 1;
    else summary.revise += 1;
  }
  const items: ReceiptItem[] = entries.map((entry) => ({
    asset_id: entry.id,
    decision: receiptDecision(entry.decision),
    ...(entry.note !== "" ? { comment: entry.note } : {}),
    title: entry.title,
  }));
  return {
    schema: REVIEW_SCHEMA,
    gallery: documentTitle,
    title: documentTitle,
    brand: cfg.brand,
    client_name: cfg.clientName,
    proposal_version: cfg.proposalVersion,
    exported_at: now(),
    generated_at: now(),
    summary,
    decisions: entries,
    items,
  };
}

/** The compact receipt of the review code: names left out when empty. */
export function compactReceipt(file: ReviewFile): ReviewReceipt {
  // Key order as written: schema, title, client_name, proposal_version, generated_at, items.
  return {
    schema: file.schema,
    title: file.title,
    ...(file.client_name ? { client_name: file.client_name } : {}),
    ...(file.proposal_version ? { proposal_version: file.proposal_version } : {}),
    generated_at: file.generated_at,
    items: file.items,
  };
}

function utf8Base64Url(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** "[BREVONIX-REVIEW-V1:" + the receipt's JSON in URL-safe base64 without padding + "]". */
export function encodeReviewCode(receipt: ReviewReceipt): string {
  return `${REVIEW_CODE_PREFIX}${utf8Base64Url(JSON.stringify(receipt))}]`;
}
