import type { AssetListItem } from "../bridge/records.ts";
import { assetDisplayTitle } from "../media/assetDisplay.ts";
import { tr } from "../i18n/language.ts";

export type TriageMode = "unassigned" | "unrated" | "all";

export const TRIAGE_MODES: readonly { mode: TriageMode; label: string }[] = [
  { mode: "unassigned", get label() { return tr("待整理", "Unsorted"); } },
  { mode: "unrated", get label() { return tr("未评分", "Unrated"); } },
  { mode: "all", get label() { return tr("全部当前视图", "Everything in This View"); } },
];

const archived = (item: AssetListItem) => item.is_archived === true;
const unassigned = (item: AssetListItem) => (item.project_id ?? "") === "";
const unrated = (item: AssetListItem) => item.rating === 0;

/** Unassigned when some live asset has no project, else unrated when some has no rating, else all. */
export function initialTriageMode(assets: readonly AssetListItem[]): TriageMode {
  const live = assets.filter((item) => !archived(item));
  if (live.some(unassigned)) return "unassigned";
  if (live.some(unrated)) return "unrated";
  return "all";
}

/** The live assets of the mode not yet finished in this round. */
export function triageQueue(
  assets: readonly AssetListItem[],
  mode: TriageMode,
  finished: ReadonlySet<string>,
): AssetListItem[] {
  return assets.filter((item) => {
    if (archived(item) || finished.has(item.id)) return false;
    if (mode === "unassigned") return unassigned(item);
    if (mode === "unrated") return unrated(item);
    return true;
  });
}

/** The other queued assets of the same conversation (same non-empty `canonical_url`). */
export function triageSiblings(queue: readonly AssetListItem[], current: AssetListItem | undefined): AssetListItem[] {
  const url = current?.canonical_url ?? "";
  if (!current || url === "") return [];
  return queue.filter((item) => item !== current && (item.canonical_url ?? "") === url);
}

export function progressPercent(reviewed: number, queueLength: number): number {
  return Math.min(100, Math.round((reviewed / Math.max(1, reviewed + queueLength)) * 100));
}

/** The new template a "save as template" asks for: title, content and source asset. */
export function recipeFromAsset(item: AssetListItem): { title: string; content: string; assetId: string } {
  const shown = assetDisplayTitle(item as Parameters<typeof assetDisplayTitle>[0]) || "未命名视觉资产";
  const title = Array.from(shown).slice(0, 24).join("").trim() || "提示词模板";
  const content = (item.user_prompt ?? "").trim() || (item.revised_prompt ?? "").trim() || title;
  return { title, content, assetId: item.id };
}

/** The action a key stands for; null for keys triage does not use. */
export type TriageKeyAction =
  | { kind: "close" }
  | { kind: "next" }
  | { kind: "prev" }
  | { kind: "favorite" }
  | { kind: "archive" }
  | { kind: "picker" }
  | { kind: "recipe" }
  | { kind: "rate"; value: number };

export function triageKeyAction(key: string): TriageKeyAction | null {
  switch (key.length === 1 ? key.toLowerCase() : key) {
    case "Escape":
      return { kind: "close" };
    case "ArrowRight":
    case " ":
      return { kind: "next" };
    case "ArrowLeft":
      return { kind: "prev" };
    case "s":
    case "f":
      return { kind: "favorite" };
    case "x":
    case "Backspace":
    case "Delete":
      return { kind: "archive" };
    case "p":
      return { kind: "picker" };
    case "r":
      return { kind: "recipe" };
    default:
      return /^[0-5]$/.test(key) ? { kind: "rate", value: Number(key) } : null;
  }
}
