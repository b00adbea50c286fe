/** The sidebar's project tree and the short lists its sections show while collapsed. */

export interface ProjectNode {
  id: string;
  name: string;
  parent_id?: string | null;
  asset_count?: number;
  color?: string | null;
  auto_tags?: string[];
  description?: string | null;
}

const COLLAPSED_LIMIT = 5;

/** A project is a root when its parent is empty, unknown or itself. */
export function isRootProject(project: ProjectNode, known: ReadonlySet<string>): boolean {
  const parent = project.parent_id ?? "";
  return parent === "" || parent === project.id || !known.has(parent);
}

export function childrenByParent<P extends ProjectNode>(projects: readonly P[]): Map<string, P[]> {
  const known = new Set(projects.map((p) => p.id));
  const map = new Map<string, P[]>();
  for (const project of projects) {
    if (isRootProject(project, known)) continue;
    const list = map.get(project.parent_id!) ?? [];
    list.push(project);
    map.set(project.parent_id!, list);
  }
  return map;
}

/**
 * The top-level projects shown while the section is not expanded: the current
 * one, those with a current or non-empty child, and non-empty ones among the
 * first five; at most five; the first five when that leaves none.
 */
export function visibleRootProjects<P extends ProjectNode>(projects: readonly P[], currentId: string | null): P[] {
  const known = new Set(projects.map((p) => p.id));
  const roots = projects.filter((p) => isRootProject(p, known));
  const children = childrenByParent(projects);
  const hasAssets = (p: ProjectNode) => (p.asset_count ?? 0) > 0;
  const shown = roots.filter((root, index) => {
    if (root.id === currentId) return true;
    if ((children.get(root.id) ?? []).some((child) => child.id === currentId || hasAssets(child))) return true;
    return hasAssets(root) && index < COLLAPSED_LIMIT;
  });
  const limited = shown.slice(0, COLLAPSED_LIMIT);
  return limited.length > 0 ? limited : roots.slice(0, COLLAPSED_LIMIT);
}
