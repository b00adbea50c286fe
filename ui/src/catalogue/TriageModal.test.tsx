import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AssetListItem, UpdateAssetMetaPatchInput } from "../bridge/records.ts";
import { initialTriageMode, progressPercent, recipeFromAsset } from "./triage.ts";
import TriageModal, { FLASH_MS } from "./TriageModal.tsx";
import { assetRow, projectRecord } from "../bridge/recordFixtures.ts";

const CHAT = "https://chat.example/c/1";
const asset = (id: string, extra: Partial<AssetListItem> = {}): AssetListItem =>
  assetRow({
    id,
    title: `作品 ${id}`,
    media_type: "image",
    rating: 0,
    project_id: null,
    canonical_url: null,
    ...extra,
  });
const PROJECTS = [projectRecord({ id: "p1", name: "春季主视觉", color: "#f2a65a", asset_count: 3 })];

function setup(assets: AssetListItem[]) {
  const onUpdateMeta = vi.fn(async (_patch: UpdateAssetMetaPatchInput) => ({}));
  const onCreateProject = vi.fn(async (name: string) => projectRecord({ id: "p2", name }));
  const onSaveAsRecipe = vi.fn(async () => {});
  const onClose = vi.fn();
  const view = render(
    <TriageModal
      assets={assets}
      projects={PROJECTS}
      onUpdateMeta={onUpdateMeta}
      onCreateProject={onCreateProject}
      onSaveAsRecipe={onSaveAsRecipe}
      onClose={onClose}
    />,
  );
  return { view, onUpdateMeta, onCreateProject, onSaveAsRecipe, onClose };
}
const press = async (key: string, init: KeyboardEventInit = {}, target: Element | Window = window) =>
  act(async () => void fireEvent.keyDown(target, { key, ...init }));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("triage rules", () => {
  it.each([
    ["an unassigned live asset", [asset("a"), asset("b", { project_id: "p1", rating: 3 })], "unassigned"],
    ["only an archived unassigned asset", [asset("a", { is_archived: true }), asset("b", { project_id: "p1" })], "unrated"],
    ["everything filed and rated", [asset("a", { is_archived: true }), asset("b", { project_id: "p1", rating: 2 })], "all"],
  ])("%s starts in %s", (_name, assets, mode) => {
    expect(initialTriageMode(assets)).toBe(mode);
  });

  it("progress and the recipe taken from an asset", () => {
    expect(progressPercent(0, 0)).toBe(0);
    expect(progressPercent(3, 1)).toBe(75);
    expect(recipeFromAsset(asset("a", { title: "", user_prompt: "  ", revised_prompt: "落日海面" }))).toEqual({
      title: "落日海面",
      content: "落日海面",
      assetId: "a",
    });
    expect(recipeFromAsset(asset("b", { title: "一".repeat(30) })).title).toHaveLength(24);
  });
});

describe("TriageModal", () => {
  it("files the asset with its two conversation siblings in one go and counts 3", async () => {
    const { onUpdateMeta } = setup([
      asset("a", { canonical_url: CHAT }),
      asset("b", { canonical_url: CHAT }),
      asset("c", { canonical_url: CHAT }),
      asset("d"),
    ]);
    expect(screen.getByText("同对话整组归入（共 3 项一步归齐）")).toBeInTheDocument();
    await press("p");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /春季主视觉/ })));
    expect(onUpdateMeta.mock.calls.map(([patch]) => patch)).toEqual(
      ["a", "b", "c"].map((id) => ({ asset_id: id, project_id: "p1" })),
    );
    expect(screen.getByRole("status")).toHaveTextContent("✓ 同对话 3 项已归入「春季主视觉」");
    expect(screen.getByText("归项目 3")).toBeInTheDocument();
    expect(screen.getByText("1 / 1")).toBeInTheDocument();
    await act(async () => void vi.advanceTimersByTime(FLASH_MS));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("rates, stars and archives from the keyboard; input-method keys and digits typed in a field do nothing", async () => {
    const { onUpdateMeta, view } = setup([asset("a"), asset("b")]);
    await press("3", { keyCode: 229 });
    await press("3", { isComposing: true });
    expect(onUpdateMeta).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "新建" }));
    const field = screen.getByPlaceholderText("项目名称，回车即归入…");
    await press("3", {}, field);
    expect(onUpdateMeta).not.toHaveBeenCalled();
    await press("Escape", {}, field);
    expect(screen.queryByPlaceholderText("项目名称，回车即归入…")).toBeNull();

    await press("4");
    expect(onUpdateMeta).toHaveBeenLastCalledWith({ asset_id: "a", rating: 4 });
    expect(screen.getByRole("status")).toHaveTextContent("★★★★ 已评 4 星");
    await press("S");
    expect(onUpdateMeta).toHaveBeenLastCalledWith({ asset_id: "a", is_favorite: true });
    expect(screen.getByText("标星 1")).toBeInTheDocument();
    await press("x");
    expect(onUpdateMeta).toHaveBeenLastCalledWith({ asset_id: "a", is_archived: true });
    expect(view.container.querySelector("[data-asset-id]")).toHaveAttribute("data-asset-id", "b");
    expect(screen.getByText("本轮已整理 3")).toBeInTheDocument();
  });

  it("an empty queue offers the whole view; Escape closes the picker first, then the view", async () => {
    const { onClose } = setup([asset("a", { project_id: "p1", rating: 2 })]);
    expect(screen.getByText("1 / 1")).toBeInTheDocument();
    await press("p");
    expect(screen.getByRole("button", { name: "一键归入项目 (P)" })).toHaveAttribute("aria-expanded", "true");
    await press("Escape");
    expect(onClose).not.toHaveBeenCalled();
    await press("Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("in mode unassigned a finished queue reports the round and switches to all", async () => {
    setup([asset("a")]);
    await press("p");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /春季主视觉/ })));
    expect(screen.getByText("当前队列已全部整理完毕！")).toBeInTheDocument();
    expect(screen.getByText("本轮共整理 1 项 · 标星 0 项 · 归入项目 1 项 · 淘汰 0 项")).toBeInTheDocument();
    expect(screen.getByText("0 / 0")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "切换到全部视图继续浏览" }));
    expect(screen.getByText("1 / 1")).toBeInTheDocument();
  });
});
