import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useClipboardCandidate, useMediaTasks } from "./useBackgroundNotices.ts";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("media-task cards", () => {
  it("removes a finished task after 3.5 s unless it runs again, and ignores payloads without an id", () => {
    const { result } = renderHook(() => useMediaTasks());
    act(() => {
      result.current.onProgress({ status: "running" });
      result.current.onProgress({ task_id: "a", status: "done", percent: 100 });
      result.current.onProgress({ task_id: "b", status: "error" });
    });
    expect(Object.keys(result.current.tasks)).toEqual(["a", "b"]);
    expect(localStorage.getItem("ft_studio_workflow_done")).toBe("true");
    act(() => vi.advanceTimersByTime(2000));
    act(() => result.current.onProgress({ task_id: "a", status: "running", percent: 5 }));
    act(() => vi.advanceTimersByTime(1600));
    expect(Object.keys(result.current.tasks)).toEqual(["a"]);
    expect(result.current.tasks.a).toMatchObject({ status: "running" });
  });
});

describe("clipboard candidate", () => {
  it("stays while the pointer rests on it and goes 6 s after the pointer leaves", () => {
    const { result } = renderHook(() => useClipboardCandidate());
    act(() => result.current.onCandidate({ kind: "text", title: "文本" }));
    act(() => result.current.pointerEnter());
    act(() => vi.advanceTimersByTime(20_000));
    expect(result.current.candidate).not.toBeNull();
    act(() => result.current.pointerLeave());
    act(() => vi.advanceTimersByTime(5_900));
    expect(result.current.candidate).not.toBeNull();
    act(() => vi.advanceTimersByTime(200));
    expect(result.current.candidate).toBeNull();
  });

  it("hides an untouched candidate after 12 s; a newer one replaces it and restarts the time", () => {
    const { result } = renderHook(() => useClipboardCandidate());
    act(() => result.current.onCandidate({ title: "一" }));
    act(() => vi.advanceTimersByTime(10_000));
    act(() => result.current.onCandidate({ title: "二" }));
    act(() => vi.advanceTimersByTime(11_000));
    expect(result.current.candidate).toMatchObject({ title: "二" });
    act(() => vi.advanceTimersByTime(1_100));
    expect(result.current.candidate).toBeNull();
  });
});
