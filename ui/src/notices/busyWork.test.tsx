import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BUSY_NOTICE_DELAY_MS, busyWhile } from "./busyWork.ts";
import { BusyWorkNotice } from "./BusyWorkNotice.tsx";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

function pending<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

describe("long work without progress", () => {
  it("shows its words once it has run a second, until it ends; answers and failures pass through", async () => {
    render(<BusyWorkNotice />);
    const quick = pending<number>();
    const slow = pending<number>();
    const failing = pending<number>();
    let quickAnswer: Promise<number> = Promise.resolve(0);
    let slowAnswer: Promise<number> = Promise.resolve(0);
    let failed: Promise<number> = Promise.resolve(0);
    act(() => {
      quickAnswer = busyWhile("正在体检资产库…", quick.promise);
      slowAnswer = busyWhile("正在重建资产索引…", slow.promise);
      failed = busyWhile("正在安装插件包…", () => failing.promise);
    });
    failed.catch(() => {});
    await act(async () => quick.resolve(3));
    await expect(quickAnswer).resolves.toBe(3);
    await advance(BUSY_NOTICE_DELAY_MS - 1);
    expect(screen.queryByTestId("busy-work")).toBeNull();
    await advance(1);
    expect(screen.getByTestId("busy-work")).toHaveTextContent("正在重建资产索引…");
    expect(screen.getByTestId("busy-work")).toHaveTextContent("正在安装插件包…");
    expect(screen.queryByText("正在体检资产库…")).toBeNull();
    await act(async () => failing.reject(new Error("boom")));
    await expect(failed).rejects.toThrow("boom");
    expect(screen.queryByText("正在安装插件包…")).toBeNull();
    await act(async () => slow.resolve(7));
    await expect(slowAnswer).resolves.toBe(7);
    expect(screen.queryByTestId("busy-work")).toBeNull();
  });
});
