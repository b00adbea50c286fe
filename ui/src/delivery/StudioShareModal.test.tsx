import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import { DEFAULT_BRANDING } from "./deliveryPlan.ts";
import StudioShareModal from "./StudioShareModal.tsx";
import { contactSheetItems, contactSheetLayout, galleryAssetIds, galleryFileName, offlineGalleryArgs } from "./studioShareLogic.ts";

const api = vi.hoisted(() => ({
  listAssets: vi.fn(),
  exportOfflineGalleryHtml: vi.fn(async (_args: unknown) => 2),
  revealInFinder: vi.fn(async () => null),
  writeBase64File: vi.fn(async () => null),
}));
vi.mock("../bridge/bridgeApi.ts", () => ({ bridgeApi: api }));

const row = (id: string, extra: Partial<AssetListItem> = {}) =>
  ({ id, title: id, media_type: "image", mime_type: "image/png", file_name: `${id}.png`, thumb_url: "", original_url: "", rating: 0, project_id: null, is_cover: false, ...extra }) as unknown as AssetListItem;

describe("the presentation kit", () => {
  beforeEach(() => {
    api.listAssets.mockReset();
    api.exportOfflineGalleryHtml.mockClear();
  });

  it("lays seven selected assets out as four columns of two rows", () => {
    const seven = Array.from({ length: 7 }, (_, i) => row(`a${i}`));
    const items = contactSheetItems("selected", seven, []);
    expect(items.map((item) => item.label)).toEqual(["#01", "#02", "#03", "#04", "#05", "#06", "#07"]);
    const layout = contactSheetLayout(items.length);
    expect([layout.columns, layout.rows]).toEqual([4, 2]);
    expect(layout.width).toBe(56 * 2 + 4 * 368 + 3 * 24);
    expect(layout.height).toBe(56 * 2 + 88 + 40 + 2 * 388 + 24);
    expect([contactSheetLayout(3).columns, contactSheetLayout(5).columns]).toEqual([3, 3]);
  });

  it("sends all of a project's assets when none is a cover, else the covers", async () => {
    const listed = [row("p1", { project_id: "prj" }), row("p2", { project_id: "prj" })];
    const base = { selectedIds: [], lineageIds: [], canvas: [], projectId: "prj", coversOnly: true };
    expect(await galleryAssetIds("project", { ...base, listProject: async () => listed })).toEqual(["p1", "p2"]);
    const withCover = [listed[0]!, row("p3", { project_id: "prj", is_cover: true })];
    expect(await galleryAssetIds("project", { ...base, listProject: async () => withCover })).toEqual(["p3"]);
    const canvas = [row("c1", { project_id: "prj" }), row("c2", { project_id: "other" })];
    expect(await galleryAssetIds("project", { ...base, canvas, listProject: async () => Promise.reject(new Error("x")) })).toEqual(["c1"]);
    expect(galleryFileName("", "A/B:提案 *V1")).toBe("A-B-提案-V1-gallery.html");
    expect(offlineGalleryArgs(["x"], "/d.html", { title: " ", includePrompts: false, theme: "dark", hideAiProvider: true, reviewWatermark: false, clientName: "", proposalVersion: "V1", galleryLang: "en" }, { ...DEFAULT_BRANDING, enabled: false }, "5.2.2")).toMatchObject({
      title: "翠隼 · Brevonix 5.2.2 客户离线提案画廊",
      brandName: null,
      accentHex: "#5ac8cc",
      clientName: null,
    });
  });

  it("says when the chosen scope holds nothing to pack, and exports the canvas otherwise", async () => {
    const showStatus = vi.fn();
    const props = { detail: null, projects: [], activeProjectId: null, branding: DEFAULT_BRANDING, theme: "dark", onOpenBranding: vi.fn(), onOpenClientReview: vi.fn(), onClose: vi.fn(), showStatus };
    const { unmount } = render(<StudioShareModal {...props} selected={[]} canvas={[]} />);
    expect(screen.getByRole("button", { name: "全模态提示词卡" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "导出单文件离线提案画廊" }));
    await waitFor(() => expect(showStatus).toHaveBeenCalledWith("当前所选范围暂无可打包作品，请切换范围后重试"));
    expect(api.exportOfflineGalleryHtml).not.toHaveBeenCalled();
    unmount();

    render(<StudioShareModal {...props} selected={[]} canvas={[row("c1"), row("c2")]} />);
    expect(screen.getByRole("button", { name: "当前画布", pressed: true })).toBeInTheDocument();
    await screen.findByText("预计打包 2 项全模态作品");
    fireEvent.click(screen.getByRole("button", { name: "导出单文件离线提案画廊" }));
    await waitFor(() => expect(api.exportOfflineGalleryHtml).toHaveBeenCalled());
    expect(api.exportOfflineGalleryHtml.mock.calls[0]![0]).toMatchObject({ assetIds: ["c1", "c2"], title: "翠隼创意工作室 · 全模态创意提案审阅包", theme: "paper" });
    await waitFor(() => expect(showStatus).toHaveBeenCalledWith("已生成单文件离线客户提案画廊（含 2 项全模态作品 · 宣纸浅色）"));
  });
});
