import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UndoNotice } from "./UndoNotice.tsx";
import { useNotices } from "./useNotices.ts";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("status line", () => {
  it("lasts 3600 ms, and a newer message restarts the time", () => {
    const { result } = renderHook(() => useNotices());
    act(() => result.current.showStatus("已导出 3 项"));
    act(() => vi.advanceTimersByTime(3000));
    act(() => result.current.showStatus("已复制路径"));
    act(() => vi.advanceTimersByTime(3599));
    expect(result.current.statusText).toBe("已复制路径");
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.statusText).toBeNull();
  });

  it.each([
    ["导出失败：磁盘已满", { code: "INTERNAL", message: "导出失败：磁盘已满" }],
    ["ERROR: ffmpeg not found", { code: "INTERNAL", message: "ffmpeg not found", action: "open_ffmpeg_help" }],
    ['{ "code" : "ASSET_NOT_FOUND", "message": "资产不存在" }', { code: "ASSET_NOT_FOUND", message: "资产不存在" }],
    ["Export failed: disk full", { code: "INTERNAL", message: "Export failed: disk full" }],
  ])("%s opens the error card", (message, parsed) => {
    const { result } = renderHook(() => useNotices());
    act(() => result.current.showStatus(message));
    expect(result.current.error).toStrictEqual(parsed);
  });

  it.each(["转码失败：任务已由用户取消", "字幕生成失败：语音转写已由用户取消"])("%s is a cancel, no failure card", (message) => {
    const { result } = renderHook(() => useNotices());
    act(() => result.current.showStatus(message));
    expect(result.current.statusText).toBe(message);
    expect(result.current.error).toBeNull();
  });

  it("keeps the card after the text fades; a later failure replaces it, a success does not", () => {
    const { result } = renderHook(() => useNotices());
    act(() => result.current.showStatus("切换资产库失败：权限不足"));
    act(() => vi.advanceTimersByTime(10_000));
    expect(result.current.error?.message).toBe("切换资产库失败：权限不足");
    act(() => result.current.showStatus("已复制"));
    expect(result.current.error?.message).toBe("切换资产库失败：权限不足");
    act(() => result.current.showStatus("导入失败：格式不支持"));
    expect(result.current.error?.message).toBe("导入失败：格式不支持");
    act(() => result.current.dismissError());
    expect(result.current.error).toBeNull();
  });
});

describe("undo notice", () => {
  it.each([
    ["已移入回收站（Ctrl+Z 可撤回）", undefined, true],
    ["已原子覆盖裁切视频（Ctrl+Z 可撤回）", undefined, true],
    ["已原子覆盖裁切视频（⌘Z 可撤回）", undefined, false],
    ["已添加标签「海报」", undefined, true],
    ["已保存备注", true, true],
    ["已保存备注", undefined, false],
    ["已撤销：移入回收站", true, false],
    ["已重做：已设为封面", undefined, false],
    // The English interface words the same steps.
    ["Moved to the Trash (Ctrl+Z to undo)", undefined, true],
    ["Tag added: #poster", undefined, true],
    ["Copied the prompt to the clipboard", undefined, false],
    ["Undone: Moved to the Trash", true, false],
  ])("%s (undoable %s) opens it: %s", (message, undoable, opens) => {
    const { result } = renderHook(() => useNotices());
    act(() => result.current.showStatus(message, { undoable }));
    expect(result.current.undoText).toBe(opens ? message : null);
  });

  function Harness({ canUndo }: { canUndo: boolean }) {
    const notices = useNotices();
    return (
      <>
        <button type="button" onClick={() => notices.showStatus("已移入回收站（Ctrl+Z 可撤回）")}>
          trash
        </button>
        <UndoNotice
          text={notices.undoText}
          canUndo={canUndo}
          onUndo={vi.fn()}
          onDismiss={notices.dismissUndo}
          onPointerEnter={notices.undoPointerEnter}
          onPointerLeave={notices.undoPointerLeave}
        />
      </>
    );
  }

  it("closes 6 s after it was shown", () => {
    render(<Harness canUndo />);
    fireEvent.click(screen.getByText("trash"));
    act(() => vi.advanceTimersByTime(5999));
    expect(screen.getByRole("status")).toHaveTextContent("已移入回收站");
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("stays while the pointer rests on it and closes 6 s after it leaves", () => {
    render(<Harness canUndo />);
    fireEvent.click(screen.getByText("trash"));
    fireEvent.pointerEnter(screen.getByRole("status"));
    act(() => vi.advanceTimersByTime(20_000));
    expect(screen.getByRole("status")).toBeInTheDocument();
    fireEvent.pointerLeave(screen.getByRole("status"));
    act(() => vi.advanceTimersByTime(5999));
    expect(screen.getByRole("status")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("closes from its button even under the pointer, and the next one still times out", () => {
    render(<Harness canUndo />);
    fireEvent.click(screen.getByText("trash"));
    fireEvent.pointerEnter(screen.getByRole("status"));
    fireEvent.click(screen.getByRole("button", { name: "关闭撤销提示" }));
    expect(screen.queryByRole("status")).toBeNull();
    fireEvent.click(screen.getByText("trash"));
    act(() => vi.advanceTimersByTime(6000));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("is hidden while nothing can be undone", () => {
    render(<Harness canUndo={false} />);
    fireEvent.click(screen.getByText("trash"));
    expect(screen.queryByRole("status")).toBeNull();
  });
});
