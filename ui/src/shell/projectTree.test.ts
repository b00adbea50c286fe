import { describe, expect, it } from "vitest";
import { visibleRootProjects, type ProjectNode } from "./projectTree.ts";

const roots = (counts: number[]): ProjectNode[] =>
  counts.map((count, i) => ({ id: `p${i + 1}`, name: `P${i + 1}`, parent_id: null, asset_count: count }));
const ids = (list: ProjectNode[]) => list.map((p) => p.id);

describe("collapsed project list", () => {
  it("shows the first five non-empty roots, also when the sixth is the current scope", () => {
    expect(ids(visibleRootProjects(roots([1, 1, 1, 1, 1, 1, 1]), "p6"))).toEqual(["p1", "p2", "p3", "p4", "p5"]);
  });

  it("skips empty roots that are not current and lets the current one in", () => {
    expect(ids(visibleRootProjects(roots([1, 0, 0, 1, 1, 1, 1]), "p6"))).toEqual(["p1", "p4", "p5", "p6"]);
  });

  it("treats a self-parented or orphaned project as a root and falls back to the first five", () => {
    const list: ProjectNode[] = [
      { id: "a", name: "A", parent_id: "a", asset_count: 0 },
      { id: "b", name: "B", parent_id: "gone", asset_count: 0 },
      { id: "c", name: "C", parent_id: "a", asset_count: 3 },
    ];
    expect(ids(visibleRootProjects(list, null))).toEqual(["a"]);
    expect(ids(visibleRootProjects(list.slice(1), null))).toEqual(["c"]);
    expect(ids(visibleRootProjects(roots([0, 0, 0, 0, 0, 0]), null))).toEqual(["p1", "p2", "p3", "p4", "p5"]);
  });
});
