import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { loadPinnedDirs, pathLabel, useLocalFolders } from "./localFolders.ts";

describe("pinned local folders", () => {
  it("drops stored entries without a text path and label, and reads broken storage as none", () => {
    localStorage.setItem(
      "brevonix.pinnedLocalDirs.v1",
      JSON.stringify([{ path: "/a/b", label: "b" }, { path: "/c" }, { path: 3, label: "x" }, "junk"]),
    );
    expect(loadPinnedDirs()).toEqual([{ path: "/a/b", label: "b" }]);
    localStorage.setItem("brevonix.pinnedLocalDirs.v1", "[broken");
    expect(loadPinnedDirs()).toEqual([]);
    expect(pathLabel("C:\\Users\\me\\Art\\")).toBe("Art");
  });

  it("pins a trimmed path once and lists folders, keeping the last listing when one fails", async () => {
    const api = {
      listLocalDirectory: async (path?: string | null) => {
        if (path === "/denied") throw new Error("Permission denied");
        return {
          current_path: path ?? "/home/me",
          parent_path: null,
          breadcrumbs: [],
          shortcuts: [],
          folders: [],
          files: [],
          total_files: 0,
        };
      },
    };
    const { result } = renderHook(() => useLocalFolders(api));
    act(() => result.current.addPinned("  /home/me/Art  "));
    act(() => result.current.addPinned("/home/me/Art"));
    expect(result.current.pinned).toEqual([{ path: "/home/me/Art", label: "Art" }]);
    expect(JSON.parse(localStorage.getItem("brevonix.pinnedLocalDirs.v1")!)).toHaveLength(1);
    await act(() => result.current.navigate(null));
    expect(result.current.currentPath).toBe("/home/me");
    await act(() => result.current.navigate("/denied"));
    await waitFor(() => expect(result.current.error).toBe("没有权限读写这个文件或文件夹。请检查它的权限后再试。"));
    expect(result.current.currentPath).toBe("/home/me");
    expect(result.current.loading).toBe(false);
  });
});
