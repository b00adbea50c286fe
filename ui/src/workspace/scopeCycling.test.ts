import { describe, expect, it } from "vitest";
import { cycleScope, parentScope } from "./scopeCycling.ts";

const overview = {
  projects: [
    { id: "p1", name: "One", asset_count: 2 },
    { id: "p2", name: "Empty", asset_count: 0 },
    { id: "p3", name: "Three", asset_count: 5 },
  ],
  categories: [{ id: "c1", name: "Empty", asset_count: 0 }],
};

describe("scope cycling", () => {
  it("steps through the non-empty projects from any scope and wraps around", () => {
    expect(cycleScope({ mode: "all" }, 1, overview, [])).toEqual({
      scope: { mode: "project", value: "p1", label: "One" },
      message: "手势切项目：One (2)",
    });
    expect(cycleScope({ mode: "all" }, -1, overview, [])?.scope.value).toBe("p3");
    expect(cycleScope({ mode: "project", value: "p3" }, 1, overview, [])?.scope.value).toBe("p1");
    // An empty current project is not in the list: it counts as position −1.
    expect(cycleScope({ mode: "project", value: "p2" }, -1, overview, [])?.scope.value).toBe("p1");
  });

  it("does nothing in a category mode without non-empty categories and reports an empty project list", () => {
    expect(cycleScope({ mode: "category", value: "c1" }, 1, overview, [])).toBeNull();
    expect(cycleScope({ mode: "all" }, 1, { projects: [] }, [])?.message).toBe("暂无可切换的非空项目");
    expect(cycleScope({ mode: "all" }, 1, null, [])).toBeNull();
  });

  it("steps through loaded conversations in a conversation and goes up a level", () => {
    const conversations = [
      { id: "a", title: "", external_conv_id: "ext-a" },
      { id: "b", title: "B" },
    ];
    expect(cycleScope({ mode: "conversation_detail", value: "b" }, 1, overview, conversations)).toEqual({
      scope: { mode: "conversation_detail", value: "a", label: "ext-a" },
      message: "手势切对话：ext-a",
    });
    expect(parentScope({ mode: "conversation_detail", value: "a" })).toEqual({ mode: "conversations" });
    expect(parentScope({ mode: "tag", value: "x" })).toEqual({ mode: "all" });
  });
});
