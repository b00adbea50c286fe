import type { ConversationGroupItem, ProjectRecord } from "../bridge/records.ts";

export type ConversationMode = "all" | "unassigned";

/** Conversations of a mode whose title, provider or one of whose projects' names holds the search text. */
export function filterConversations(
  conversations: readonly ConversationGroupItem[],
  projects: readonly ProjectRecord[],
  mode: ConversationMode,
  search: string,
): ConversationGroupItem[] {
  const needle = search.trim().toLowerCase();
  const projectNames = new Map(projects.map((p) => [p.id, p.name.toLowerCase()]));
  return conversations.filter((conversation) => {
    if (mode === "unassigned" && conversation.unassigned_count <= 0) return false;
    if (needle === "") return true;
    if ((conversation.title ?? "").toLowerCase().includes(needle)) return true;
    if (conversation.provider.toLowerCase().includes(needle)) return true;
    return conversation.project_ids.some((id) => (projectNames.get(id) ?? "").includes(needle));
  });
}

const two = (n: number) => String(n).padStart(2, "0");

/** Year-month-day hour:minute in local time. */
export function capturedAtText(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}
