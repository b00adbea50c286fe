import { childrenByParent, isRootProject, type ProjectNode } from "../shell/projectTree.ts";

export interface OrderedProject {
  project: ProjectNode;
  depth: number;
}

/**
 * Projects in tree order: roots in overview order, each followed depth first by its children;
 * a project is listed once, and those a parent cycle hides from the walk follow at depth 0.
 */
export function projectTreeOrder(projects: readonly ProjectNode[]): OrderedProject[] {
  const known = new Set(projects.map((p) => p.id));
  const children = childrenByParent(projects);
  const seen = new Set<string>();
  const out: OrderedProject[] = [];
  const walk = (project: ProjectNode, depth: number) => {
    if (seen.has(project.id)) return;
    seen.add(project.id);
    out.push({ project, depth });
    for (const child of children.get(project.id) ?? []) walk(child, depth + 1);
  };
  for (const project of projects) if (isRootProject(project, known)) walk(project, 0);
  for (const project of projects) if (!seen.has(project.id)) walk(project, 0);
  return out;
}

/** A project's ancestors' names and its own, joined by " / ". */
export function projectPath(projects: readonly ProjectNode[], id: string): string {
  const byId = new Map(projects.map((p) => [p.id, p]));
  const names: string[] = [];
  const visited = new Set<string>();
  let current = byId.get(id);
  while (current && !visited.has(current.id)) {
    visited.add(current.id);
    names.unshift(current.name);
    current = current.parent_id ? byId.get(current.parent_id) : undefined;
  }
  return names.join(" / ");
}
