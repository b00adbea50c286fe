import type { JsonObject } from "../bridge/records.ts";

export type ConversationMode = "all" | "unassigned";

const str = (value: unknown) => (typeof value === "string" ? value : "");
const num = (value: unknown) => (typeof value === "number" ? value : 0);

/** Conversations of a mode whose title, provider or one of whose projects' names holds the search text. */
export function filterConversations(
  conversations: readonly JsonObject[],
  projects: readonly JsonObject[],
  mode: ConversationMode,
  search: string,
): JsonObject[] {
  const needle = search.trim().toLowerCase();
  const projectNames = new Map(projects.map((p) => [str(p.id), str(p.name).toLowerCase()]));
  return conversations.filter((conversation) => {
    if (mode === "unassigned" && num(conversation.unassigned_count) <= 0) return false;
    if (needle === "") return true;
    if (str(conversation.title).toLowerCase().includes(needle)) return true;
    if (str(conversation.provider).toLowerCase().includes(needle)) return true;
    const ids = Array.isArray(conversation.project_ids) ? (conversation.project_ids as unknown[]) : [];
    return ids.some((id) => (projectNames.get(str(id)) ?? "").includes(needle));
  });
}

const two = (n: number) => String(n).padStart(2, "0");

/** Year-month-day hour:minute in local time. */
export function capturedAtText(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}
