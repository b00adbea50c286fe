import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { openFileDialog } from "../bridge/dialogs.ts";
import { emitLocalEvent } from "../bridge/events.ts";
import type { ChatGptExportImportReport, ChatGptExportPreview } from "../bridge/records.ts";
import { CHATGPT_EXPORT_PROGRESS_EVENT } from "../events/eventNames.ts";
import ChatGptExportModal, { type ChatGptExportApi } from "./ChatGptExportModal.tsx";
import { completionStatus, localDayEnd, localDayStart, rangeBounds, reportLines, withTag } from "./chatGptExport.ts";

vi.mock("../bridge/dialogs.ts", async (original) => ({
  ...(await original<typeof import("../bridge/dialogs.ts")>()),
  openFileDialog: vi.fn(),
}));

afterEach(() => vi.mocked(openFileDialog).mockReset());

const preview = (patch: Partial<ChatGptExportPreview> = {}): ChatGptExportPreview => ({
  source_path: "/exports/chat.zip",
  source_kind: "zip",
  total_conversations: 9,
  conversations_with_images: 2,
  total_ai_images: 5,
  matched_images: 5,
  available_local_files: 3,
  already_in_vault: 1,
  missing_remote_files: 1,
  earliest_ts: new Date(2024, 0, 2).getTime(),
  latest_ts: new Date(2024, 5, 30).getTime(),
  sample_conversations: [{ external_conv_id: "c1", title: "未命名对话", image_count: 3, created_at: new Date(2024, 5, 30).getTime() }],
  ...patch,
});

const report = (patch: Partial<ChatGptExportImportReport> = {}): ChatGptExportImportReport => ({
  scanned: 5,
  added: 3,
  skipped_existing: 1,
  missing_remote: 1,
  failed: 0,
  pending_backfill_total: 1,
  imported_asset_ids: ["ast_1", "ast_2", "ast_3"],
  cancelled: false,
  ...patch,
});

function setup(api: Partial<ChatGptExportApi> = {}) {
  const full: ChatGptExportApi = {
    inspectChatGptExport: vi.fn(async () => preview()),
    importChatGptExport: vi.fn(async () => report()),
    getPendingBackfill: vi.fn(async () => ({ items: [], updated_at: 0 })),
    clearPendingBackfill: vi.fn(async () => null),
    cancelImport: vi.fn(async () => true),
    ...api,
  };
  const onImported = vi.fn();
  const onClose = vi.fn();
  render(
    <ChatGptExportModal api={full} projects={[{ id: "prj_1", name: "海报" }]} defaultProjectId="prj_1" onImported={onImported} onClose={onClose} />,
  );
  const pick = async (path = "/exports/chat.zip") => {
    vi.mocked(openFileDialog).mockResolvedValueOnce(path);
    fireEvent.click(screen.getByRole("button", { name: /选择 .zip 压缩包/ }));
    await screen.findByTestId("chatgpt-preview");
  };
  return { api: full, onImported, onClose, pick };
}

describe("export dialog's ranges and tags", () => {
  it("bounds custom dates by local days and relative ranges from now", () => {
    const end = new Date(localDayEnd("2024-03-10")!);
    expect([end.getHours(), end.getMinutes(), end.getSeconds(), end.getMilliseconds()]).toEqual([23, 59, 59, 999]);
    expect(new Date(localDayStart("2024-03-10")!).getHours()).toBe(0);
    expect(localDayStart("2024-02-30")).toBeNull();
    expect(localDayStart("")).toBeNull();
    expect(rangeBounds("custom", "2024-03-10", "")).toEqual({ sinceMs: localDayStart("2024-03-10"), untilMs: null });
    expect(rangeBounds("7d", "", "", 1_000_000_000_000)).toEqual({ sinceMs: 1_000_000_000_000 - 7 * 86_400_000, untilMs: null });
    expect(rangeBounds("all", "2024-01-01", "2024-01-02")).toEqual({ sinceMs: null, untilMs: null });
  });

  it("removes one leading # and never repeats a tag", () => {
    expect(withTag(["历史导出"], "  #封面 ")).toEqual(["历史导出", "封面"]);
    expect(withTag(["a"], "##b")).toEqual(["a", "#b"]);
    expect(withTag(["a"], "#a")).toEqual(["a"]);
    expect(withTag(["a"], " # ")).toEqual(["a"]);
    expect(withTag([], "   ")).toEqual([]);
  });

  it("words the result and the status line", () => {
    expect(reportLines(report({ failed: 2 }))).toEqual([
      "导入完成！已无损新增 3 张历史作品",
      "共扫描 5 项 · 新增 3 张 · 自动去重跳过 1 张 · 1 张缺原图已写入插件待补清单 · 失败 2 张",
    ]);
    expect(completionStatus(report())).toBe("已从 ChatGPT 导出包无损导入 3 张历史作品（1 张缺原图已写入扩展待补队列）");
    expect(completionStatus(report({ added: 0, missing_remote: 0 }))).toBe("范围内历史图片均已在本地库中");
    expect(completionStatus(report({ added: 0 }))).toBe("范围内图片均已在库，另有 1 张缺原图已同步至 Chrome 扩展待补清单");
  });
});

describe("export dialog", () => {
  it("inspects the picked export, re-inspects on a new range and sends no end for a start date alone", async () => {
    const dialog = setup();
    await dialog.pick();
    expect(dialog.api.inspectChatGptExport).toHaveBeenLastCalledWith({ sourcePath: "/exports/chat.zip", sinceMs: null, untilMs: null });
    expect(screen.getByText("包内时间跨度：2024-01-02 ～ 2024-06-30")).toBeInTheDocument();
    expect(screen.getByText("包含含图对话预览（共 2 / 9 组对话）：")).toBeInTheDocument();
    expect(screen.getByText("3 图 · 2024-06-30")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "自定义日期" }));
    fireEvent.change(screen.getByLabelText("开始日期"), { target: { value: "2024-03-10" } });
    await waitFor(() =>
      expect(dialog.api.inspectChatGptExport).toHaveBeenLastCalledWith({
        sourcePath: "/exports/chat.zip",
        sinceMs: localDayStart("2024-03-10"),
        untilMs: null,
      }),
    );
    const start = await screen.findByRole("button", { name: "开始导入（3 张原图 + 1 待补）" });
    fireEvent.change(screen.getByPlaceholderText("输入标签回车…"), { target: { value: "##封面" } });
    fireEvent.keyDown(screen.getByPlaceholderText("输入标签回车…"), { key: "Enter" });
    fireEvent.click(start);
    await waitFor(() => expect(dialog.onImported).toHaveBeenCalledTimes(1));
    const [options, importId] = vi.mocked(dialog.api.importChatGptExport).mock.calls[0]!;
    expect(options).toEqual({
      source_path: "/exports/chat.zip",
      since_ms: localDayStart("2024-03-10"),
      until_ms: null,
      project_id: "prj_1",
      category_id: null,
      tags: ["历史导出", "#封面"],
    });
    expect(importId).toMatch(/^imp-/);
    expect(await screen.findByText("导入完成！已无损新增 3 张历史作品")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "完成关闭" })).toBeEnabled();
    expect(dialog.api.getPendingBackfill).toHaveBeenCalledTimes(2);
  });

  it("cannot start when the export offers nothing, and shows why an inspection failed", async () => {
    const inspect = vi
      .fn<ChatGptExportApi["inspectChatGptExport"]>()
      .mockResolvedValueOnce(preview({ available_local_files: 0, missing_remote_files: 0, already_in_vault: 5 }))
      .mockRejectedValueOnce(new Error("导出路径不存在：/gone"));
    setup({ inspectChatGptExport: inspect });
    await screen.findByRole("button", { name: "开始导入" });
    vi.mocked(openFileDialog).mockResolvedValueOnce("/exports/chat.zip");
    fireEvent.click(screen.getByRole("button", { name: /选择 .zip 压缩包/ }));
    expect(await screen.findByRole("button", { name: "开始导入（0 张原图）" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "近 30 天" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("导出路径不存在：/gone");
    expect(screen.queryByTestId("chatgpt-preview")).toBeNull();
    expect(screen.getByRole("button", { name: "开始导入" })).toBeDisabled();
  });

  it("follows the progress, cannot close while importing, and stops on request", async () => {
    let finish: (value: ChatGptExportImportReport) => void = () => {};
    const importing = new Promise<ChatGptExportImportReport>((resolve) => (finish = resolve));
    const dialog = setup({ importChatGptExport: vi.fn(() => importing) });
    await dialog.pick();
    fireEvent.click(screen.getByRole("button", { name: "开始导入（3 张原图 + 1 待补）" }));
    expect(await screen.findByText("正在离线无损归档 0 / 5")).toBeInTheDocument();
    act(() =>
      emitLocalEvent(CHATGPT_EXPORT_PROGRESS_EVENT, {
        phase: "importing",
        processed: 4,
        total: 5,
        added: 2,
        skipped: 1,
        missing_remote: 1,
        current_title: "夏日海报",
      }),
    );
    expect(screen.getByText("正在离线无损归档 4 / 5 · 夏日海报")).toBeInTheDocument();
    expect(screen.getByText(/^80% · 新增入库 2 · 已在库跳过 1 · 缺原图转待补 1$/)).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.mouseDown(document.querySelector(".modal-backdrop")!);
    expect(dialog.onClose).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "停止导入" }));
    const [, importId] = vi.mocked(dialog.api.importChatGptExport).mock.calls[0]!;
    expect(dialog.api.cancelImport).toHaveBeenCalledWith(importId);
    await act(async () => finish(report({ cancelled: true, scanned: 2, added: 2, skipped_existing: 0, missing_remote: 0 })));
    expect(await screen.findByText("导入已停止：已无损新增 2 张历史作品")).toBeInTheDocument();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(dialog.onClose).toHaveBeenCalledTimes(1);
  });

  it("shows the pending queue and clears it", async () => {
    const item = {
      provider: "chatgpt",
      external_conv_id: "c1",
      conversation_title: null,
      external_file_id: "file-a",
      external_msg_id: null,
      source_created_at: 1,
      user_prompt: null,
    };
    const getPending = vi
      .fn<ChatGptExportApi["getPendingBackfill"]>()
      .mockResolvedValueOnce({ items: [item, { ...item, external_file_id: "file-b" }], updated_at: 5 })
      .mockResolvedValueOnce({ items: [], updated_at: 6 });
    const dialog = setup({ getPendingBackfill: getPending });
    expect(await screen.findByText("导出包待补原图队列：2 张")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "清空" }));
    await waitFor(() => expect(screen.queryByText(/导出包待补原图队列/)).toBeNull());
    expect(dialog.api.clearPendingBackfill).toHaveBeenCalledTimes(1);
  });
});
