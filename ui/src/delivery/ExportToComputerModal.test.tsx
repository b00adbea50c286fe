import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import ExportToComputerModal from "./ExportToComputerModal.tsx";
import { quickExportOptions, revealTarget } from "./quickExport.ts";

const api = vi.hoisted(() => ({
  exportAssetsToComputer: vi.fn(),
  revealInFinder: vi.fn(async () => null),
}));
vi.mock("../bridge/bridgeApi.ts", () => ({ bridgeApi: api }));

const row = (id: string, media_type: string, file_name: string, file_size = 2048) =>
  ({ id, media_type, mime_type: null, file_name, file_size }) as unknown as AssetListItem;
const picture = row("ast_img", "image", "a.png");
const film = row("ast_mov", "video", "b.mp4");
const doc = row("ast_doc", "document", "c.pdf");

describe("the export-to-folder dialog", () => {
  beforeEach(() => {
    localStorage.clear();
    api.exportAssetsToComputer.mockReset();
    api.revealInFinder.mockClear();
  });

  it("exports with the chosen format into the chosen folder, remembers it and reveals the one file", async () => {
    api.exportAssetsToComputer.mockResolvedValue({ exported_count: 1, dest_dir: "/d", first_file_path: "/d/a.png", total_bytes: 3072 });
    const showStatus = vi.fn();
    render(<ExportToComputerModal items={[picture, film]} onClose={vi.fn()} onOpenDelivery={vi.fn()} showStatus={showStatus} />);
    expect(screen.getByLabelText("导出概览")).toHaveTextContent("当前将导出 2 项作品（图像 1 · 其他原格式 1）");
    fireEvent.click(screen.getByRole("button", { name: /^PNG/ }));
    expect(screen.getByRole("slider", { name: "画质" })).toBeDisabled();
    fireEvent.change(screen.getByRole("combobox", { name: "尺寸限制" }), { target: { value: "2048" } });
    fireEvent.click(screen.getByRole("checkbox", { name: "保留内置 AI 提示词元数据" }));
    fireEvent.click(screen.getByRole("button", { name: "选择文件夹并导出" }));
    expect(await screen.findByText("已成功导出 1 项文件")).toBeInTheDocument();
    const dest = localStorage.getItem("brevonix.lastExportDir.v1");
    expect(dest).toBeTruthy();
    expect(api.exportAssetsToComputer).toHaveBeenCalledWith({
      asset_ids: ["ast_img", "ast_mov"],
      dest_dir: dest,
      format: "png",
      quality: 90,
      max_edge: 2048,
      keep_metadata: false,
    });
    expect(showStatus).toHaveBeenCalledWith("已导出 1 项文件至电脑（3.0 KB）");
    expect(api.revealInFinder).toHaveBeenCalledWith("/d/a.png");
  });

  it("keeps the dialog open with the refusal", async () => {
    api.exportAssetsToComputer.mockRejectedValue("所选资产原文件不存在或无法读取");
    render(<ExportToComputerModal items={[doc]} onClose={vi.fn()} onOpenDelivery={vi.fn()} showStatus={vi.fn()} />);
    expect(screen.getByText(/将直接按原格式无损复制到目标文件夹/)).toBeInTheDocument();
    expect(screen.queryByRole("group", { name: "导出格式" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "选择文件夹并导出" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("所选资产原文件不存在或无法读取"));
    expect(screen.getByRole("dialog", { name: "导出到电脑" })).toBeInTheDocument();
  });

  it("sends no conversion for a selection without images, and reveals the folder for several files", () => {
    const choice = { format: "webp", maxEdge: 1080, quality: 70, keepMetadata: false } as const;
    expect(quickExportOptions([film, doc], "/d", choice)).toMatchObject({ format: "original", max_edge: null });
    expect(quickExportOptions([film, picture], "/d", choice)).toMatchObject({ format: "webp", max_edge: 1080 });
    expect(revealTarget({ exported_count: 2, first_file_path: "/d/a.png", dest_dir: "/d" })).toBe("/d");
    expect(revealTarget({ exported_count: 1, first_file_path: "/d/a.png", dest_dir: "/d" })).toBe("/d/a.png");
  });
});
