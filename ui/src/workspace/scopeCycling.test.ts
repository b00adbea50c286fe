import { describe, expect, it } from "vitest";
import { conversationGroup, overviewState, projectRecord } from "../bridge/recordFixtures.ts";
import { cycleScope, parentScope } from "./scopeCycling.ts";

const overview = overviewState({
  projects: [
    projectRecord({ id: "p1", name: "One", asset_count: 2 }),
    projectRecord({ id: "p2", name: "Empty", asset_count: 0 }),
    projectRecord({ id: "p3", name: "Three", asset_count: 5 }),
  ],
  categories: [{ id: "c1", parent_id: null, name: "Empty", sort_order: 0, asset_count: 0 }],
});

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
    expect(cycleScope({ mode: "all" }, 1, overviewState(), [])?.message).toBe("暂无可切换的非空项目");
    expect(cycleScope({ mode: "all" }, 1, null, [])).toBeNull();
  });

  it("steps through loaded conversations in a conversation and goes up a level", () => {
    const conversations = [
      conversationGroup({ id: "a", title: "", external_conv_id: "ext-a" }),
      conversationGroup({ id: "b", title: "B" }),
    ];
    expect(cycleScope({ mode: "conversation_detail", value: "b" }, 1, overview, conversations)).toEqual({
      scope: { mode: "conversation_detail", value: "a", label: "ext-a" },
      message: "手势切对话：ext-a",
    });
    expect(parentScope({ mode: "conversation_detail", value: "a" })).toEqual({ mode: "conversations" });
    expect(parentScope({ mode: "tag", value: "x" })).toEqual({ mode: "all" });
  });
});
