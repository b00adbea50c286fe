import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import TagManagerModal from "./TagManagerModal.tsx";
import { renameTarget, toggleTagInGroup, type TagGroup } from "./tagGroups.ts";

const TAGS = [
  { id: "1", name: "海报", asset_count: 4 },
  { id: "2", name: "夏日", asset_count: 2 },
  { id: "3", name: "胶片", asset_count: 1 },
];
const GROUPS: TagGroup[] = [
  { id: "g1", name: "风格", color: "#5eb3b8", tags: ["胶片"] },
  { id: "g2", name: "季节", color: "#dfa944", tags: ["夏日", "海报"] },
];

function setup(groups: TagGroup[] = GROUPS) {
  const onSaveTagGroups = vi.fn(async (_groups: TagGroup[]) => {});
  const onRenameOrMergeTag = vi.fn(async (_old: string, _new: string) => {});
  const onClose = vi.fn();
  const view = render(
    <TagManagerModal
      tags={TAGS}
      tagGroups={groups}
      onSaveTagGroups={onSaveTagGroups}
      onRenameOrMergeTag={onRenameOrMergeTag}
      onClose={onClose}
    />,
  );
  return { view, onSaveTagGroups, onRenameOrMergeTag, onClose };
}

afterEach(() => vi.useRealTimers());

describe("tag group rules", () => {
  it("a toggle moves a tag out of every other group, and a second toggle removes it", () => {
    const moved = toggleTagInGroup(GROUPS, "g1", "海报");
    expect(moved.map((g) => g.tags)).toEqual([["胶片", "海报"], ["夏日"]]);
    expect(toggleTagInGroup(moved, "g1", "海报").map((g) => g.tags)).toEqual([["胶片"], ["夏日"]]);
  });

  it.each([
    ["海报", "  ##海报 ", null],
    ["海报", "   ", null],
    ["海报", "#", null],
    ["海报", " #poster ", "poster"],
  ])("renaming %s to %j asks for %j", (old, text, expected) => {
    expect(renameTarget(old, text)).toBe(expected);
  });
});

describe("TagManagerModal", () => {
  it("the group colours wait while a save runs, instead of taking a click they drop", async () => {
    const { onSaveTagGroups, view } = setup();
    let finish = () => {};
    onSaveTagGroups.mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    const colours = within(view.container.querySelector(".tagm__selected") as HTMLElement);
    await act(async () => fireEvent.click(colours.getByRole("button", { name: "#e06c65" })));
    expect(onSaveTagGroups.mock.calls[0]![0][0]!.color).toBe("#e06c65");
    // The group's own colour shows itself chosen.
    expect(colours.getByRole("button", { name: "#5eb3b8" })).toHaveAttribute("aria-pressed", "true");
    expect(colours.getByRole("button", { name: "#7cb874" })).toHaveAttribute("aria-pressed", "false");
    expect(colours.getByRole("button", { name: "#7cb874" })).toBeDisabled();
    await act(async () => finish());
    expect(colours.getByRole("button", { name: "#7cb874" })).toBeEnabled();
  });

  it("toggling a tag of another group moves it into the selected group in one save", async () => {
    const { onSaveTagGroups, view } = setup();
    const poster = view.container.querySelector('[data-tag="海报"] input[type="checkbox"]') as HTMLInputElement;
    expect(poster.title).toBe("加入分组「风格」");
    await act(async () => fireEvent.click(poster));
    expect(onSaveTagGroups).toHaveBeenCalledTimes(1);
    expect(onSaveTagGroups.mock.calls[0]![0].map((g) => [g.id, g.tags])).toEqual([
      ["g1", ["胶片", "海报"]],
      ["g2", ["夏日"]],
    ]);
  });

  it("a new group gets the id tg_ and the base-36 time and the chosen colour", async () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    const { onSaveTagGroups } = setup([]);
    expect(screen.getByText("尚未创建分组。下方输入分组名即可按色点区分标签体系。")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "新建" })).toBeDisabled();
    fireEvent.change(screen.getByPlaceholderText("新建分组名称（如：风格、光影）…"), { target: { value: " 光影 " } });
    fireEvent.click(screen.getByRole("button", { name: "#e06c65" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "新建" })));
    expect(onSaveTagGroups).toHaveBeenCalledWith([
      { id: `tg_${(1_700_000_000_000).toString(36)}`, name: "光影", color: "#e06c65", tags: [] },
    ]);
  });

  it("renaming to the own name with spaces and # sends nothing; an existing name offers a merge", async () => {
    const { onRenameOrMergeTag, onClose } = setup();
    const row = () => screen.getByPlaceholderText("输入新标签名（若同名将自动合并）…");
    fireEvent.click(screen.getAllByRole("button", { name: "改名/合并" })[0]!);
    fireEvent.change(row(), { target: { value: "  #海报  " } });
    expect(screen.getByRole("button", { name: "保存" })).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "保存" })));
    expect(onRenameOrMergeTag).not.toHaveBeenCalled();
    expect(screen.queryByPlaceholderText("输入新标签名（若同名将自动合并）…")).toBeNull();

    fireEvent.click(screen.getAllByRole("button", { name: "改名/合并" })[0]!);
    fireEvent.change(row(), { target: { value: "#夏日" } });
    expect(screen.getByText("将合并")).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "确认合并" })));
    expect(onRenameOrMergeTag).toHaveBeenCalledWith("海报", "夏日");

    fireEvent.click(screen.getAllByRole("button", { name: "改名/合并" })[0]!);
    fireEvent.keyDown(row(), { key: "Escape" });
    expect(screen.queryByPlaceholderText("输入新标签名（若同名将自动合并）…")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("deleting the selected group saves the rest and selects the first remaining one; the filter narrows tags", async () => {
    const { onSaveTagGroups, view } = setup();
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "删除分组（不会删除标签本身）" })[0]!));
    expect(onSaveTagGroups).toHaveBeenCalledWith([GROUPS[1]]);
    fireEvent.change(screen.getByPlaceholderText("筛选全部 3 个标签…"), { target: { value: " 夏 " } });
    expect([...view.container.querySelectorAll("[data-tag]")].map((el) => el.getAttribute("data-tag"))).toEqual(["夏日"]);
    fireEvent.change(screen.getByPlaceholderText("筛选全部 3 个标签…"), { target: { value: "xyz" } });
    expect(screen.getByText("暂无匹配标签")).toBeInTheDocument();
  });
});
