import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AFTER_PAINT_LATEST_MS, afterNextPaint } from "./afterPaint.ts";

describe("afterNextPaint", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] }));
  afterEach(() => vi.useRealTimers());

  it("runs the task once, after the next frame", () => {
    const task = vi.fn();
    afterNextPaint(task);
    expect(task).not.toHaveBeenCalled();
    vi.advanceTimersByTime(50);
    expect(task).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(AFTER_PAINT_LATEST_MS * 2);
    expect(task).toHaveBeenCalledTimes(1);
  });

  it("runs it all the same when no frame is drawn, as in a hidden page", () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const task = vi.fn();
    afterNextPaint(task);
    vi.advanceTimersByTime(AFTER_PAINT_LATEST_MS - 1);
    expect(task).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(task).toHaveBeenCalledTimes(1);
  });

  it("does not run a cancelled task", () => {
    const task = vi.fn();
    const cancel = afterNextPaint(task);
    cancel();
    vi.advanceTimersByTime(AFTER_PAINT_LATEST_MS * 2);
    expect(task).not.toHaveBeenCalled();
  });
});
