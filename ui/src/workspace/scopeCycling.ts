import type { ConversationGroupItem, VaultOverviewState } from "../bridge/records.ts";
import type { Scope } from "./scope.ts";

/** A scope change asked for by the navigation keys or a mouse gesture, with its status text. */
export interface ScopeMove {
  scope: Scope;
  message: string | null;
}

const wrap = (index: number, step: number, n: number) => (index + step + n) % n;

/**
 * The next (+1) or previous (−1) scope of the same kind: the non-empty categories
 * in category mode, the loaded conversations in a conversation, else the
 * non-empty projects. Null when there is nothing to move to.
 */
export function cycleScope(
  scope: Scope,
  step: 1 | -1,
  overview: Pick<VaultOverviewState, "categories" | "projects"> | null,
  conversations: readonly ConversationGroupItem[],
): ScopeMove | null {
  if (!overview) return null;
  if (scope.mode === "category") {
    const list = overview.categories.filter((c) => c.asset_count > 0);
    if (list.length === 0) return null;
    const next = list[wrap(list.findIndex((c) => c.id === scope.value), step, list.length)]!;
    const name = next.name;
    return {
      scope: { mode: "category", value: next.id, label: name },
      message: `手势切分类：${name} (${next.asset_count})`,
    };
  }
  if (scope.mode === "conversation_detail" && conversations.length > 0) {
    const next = conversations[wrap(conversations.findIndex((c) => c.id === scope.value), step, conversations.length)]!;
    const title = next.title || next.external_conv_id;
    return { scope: { mode: "conversation_detail", value: next.id, label: title }, message: `手势切对话：${title}` };
  }
  const projects = overview.projects.filter((p) => p.asset_count > 0);
  if (projects.length === 0) return { scope, message: "暂无可切换的非空项目" };
  const current =
    scope.mode === "project" ? projects.findIndex((p) => p.id === scope.value) : step === 1 ? -1 : 0;
  const next = projects[wrap(current, step, projects.length)]!;
  const name = next.name;
  return {
    scope: { mode: "project", value: next.id, label: name },
    message: `手势切项目：${name} (${next.asset_count})`,
  };
}

/** Up one level: a conversation returns to the conversation list, anything else to all assets. */
export function parentScope(scope: Scope): Scope {
  return scope.mode === "conversation_detail" ? { mode: "conversations" } : { mode: "all" };
}
