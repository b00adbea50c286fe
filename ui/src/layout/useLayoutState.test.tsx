import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useLayoutState } from "./useLayoutState.ts";

function setup() {
  const showStatus = vi.fn();
  const setSortBy = vi.fn();
  const hook = renderHook(() => useLayoutState({ showStatus, sortBy: "oldest", setSortBy }));
  return { hook, showStatus, setSortBy };
}

describe("layout profiles", () => {
  it("recalling an empty slot only shows the hint", () => {
    const { hook, showStatus, setSortBy } = setup();
    const before = hook.result.current.values;
    act(() => hook.result.current.recallProfile(8));
    expect(showStatus).toHaveBeenCalledWith("槽位 Alt+8 尚未保存布局（按 Ctrl+Alt+8 保存当前布局）");
    expect(hook.result.current.values).toBe(before);
    expect(hook.result.current.activeSlot).toBeNull();
    expect(setSortBy).not.toHaveBeenCalled();
  });

  it("recalls a built-in slot with its sort, and saving stores the current look under the slot", () => {
    const { hook, showStatus, setSortBy } = setup();
    act(() => hook.result.current.recallProfile(5));
    expect(hook.result.current.values).toMatchObject({ viewLayout: "waterfall", cardSize: 260, sidebarCollapsed: true });
    expect(hook.result.current.values.displayPrefs).toMatchObject({ gridFit: "cover", cellGap: 8 });
    expect(setSortBy).toHaveBeenCalledWith("newest");
    expect(hook.result.current.activeSlot).toBe(5);
    expect(localStorage.getItem("ft_view_layout")).toBe('"waterfall"');
    // Choosing a layout by hand leaves the profile.
    act(() => hook.result.current.changeLayout("grid"));
    expect(hook.result.current.activeSlot).toBeNull();
    act(() => hook.result.current.saveProfile(7));
    expect(showStatus).toHaveBeenLastCalledWith("已保存当前布局与卡片样式至 Alt+7");
    const stored = JSON.parse(localStorage.getItem("ft_layout_profiles_v4")!);
    expect(stored["7"]).toMatchObject({ slot: 7, name: "自定义视图 7", isCustom: true, viewLayout: "grid", sortBy: "oldest" });
    expect(hook.result.current.activeSlot).toBe(7);
  });
});
