import type { AssetListItem, CategoryRecord, ProjectRecord, TagRecord } from "../bridge/records.ts";

export interface AssignEntry {
  group: "归入项目" | "设为资产类别" | "清除归属" | "新建项目";
  kind: "project" | "category" | "create";
  id: string;
  name: string;
  label: string;
  detail: string;
  color?: string | null;
}

/** What quick assign offers for a query: projects, categories, clearing, and a new project. */
export function assignEntries(query: string, projects: readonly ProjectRecord[], categories: readonly CategoryRecord[]): AssignEntry[] {
  const q = query.toLowerCase();
  const entries: AssignEntry[] = [];
  for (const p of projects) {
    if (!p.name.toLowerCase().includes(q)) continue;
    const auto = p.auto_tags;
    entries.push({
      group: "归入项目",
      kind: "project",
      id: p.id,
      name: p.name,
      label: p.name,
      detail: auto.length > 0 ? `自动标: ${auto.join(", ")}` : `${p.asset_count} 项`,
      color: p.color || null,
    });
  }
  for (const c of categories) {
    if (!c.name.toLowerCase().includes(q)) continue;
    entries.push({ group: "设为资产类别", kind: "category", id: c.id, name: c.name, label: c.name, detail: `${c.asset_count} 项` });
  }
  if (query === "") {
    entries.push({ group: "清除归属", kind: "project", id: "", name: "未分配项目", label: "移出当前项目（设为未分配）", detail: "" });
    entries.push({ group: "清除归属", kind: "category", id: "", name: "未分类", label: "清除资产类别", detail: "" });
  }
  const trimmed = query.trim();
  if (trimmed !== "" && !projects.some((p) => p.name.toLowerCase() === trimmed.toLowerCase())) {
    entries.push({ group: "新建项目", kind: "create", id: "", name: trimmed, label: `新建项目「${query}」并立即归入`, detail: "" });
  }
  return entries;
}

export interface TagCandidate {
  name: string;
  vaultCount: number;
  carried: number;
  state: "all" | "some" | "none";
  isNew?: boolean;
}

const STATE_ORDER = { all: 0, some: 1, none: 2 } as const;

/** The tags quick tag offers for some targets: every vault tag, plus those only the targets carry. */
export function tagCandidates(query: string, vaultTags: readonly TagRecord[], targets: readonly AssetListItem[]): TagCandidate[] {
  const counts = new Map<string, number>();
  for (const tag of vaultTags) counts.set(tag.name, tag.asset_count);
  for (const row of targets) for (const tag of row.tags) if (!counts.has(tag)) counts.set(tag, 1);
  const n = targets.length;
  const all: TagCandidate[] = [...counts].map(([name, vaultCount]) => {
    const carried = targets.filter((row) => row.tags.includes(name)).length;
    return { name, vaultCount, carried, state: carried === 0 ? "none" : carried === n ? "all" : "some" };
  });
  const q = query.toLowerCase();
  const shown = all.filter((c) => c.name.toLowerCase().includes(q));
  shown.sort((a, b) => (q === "" ? STATE_ORDER[a.state] - STATE_ORDER[b.state] : 0) || b.vaultCount - a.vaultCount);
  const fresh = query.trim().replace(/^#+/, "");
  if (fresh !== "" && !all.some((c) => c.name.toLowerCase() === fresh.toLowerCase())) {
    shown.unshift({ name: fresh, vaultCount: 0, carried: 0, state: "none", isNew: true });
  }
  return shown;
}
