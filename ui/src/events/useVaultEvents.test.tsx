import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emitLocalEvent, localEventListeners } from "../bridge/events.ts";
import { useVaultEvents, type VaultEventsOptions } from "./useVaultEvents.ts";

function callbacks() {
  return {
    refreshOverview: vi.fn(async (): Promise<unknown> => ({})),
    refreshAssets: vi.fn(async (): Promise<unknown> => undefined),
    setSelectedId: vi.fn(),
    setShowChatGptExport: vi.fn(),
    showStatus: vi.fn(),
  };
}

async function mount(options: VaultEventsOptions) {
  const hook = renderHook(() => useVaultEvents(options));
  await act(async () => {}); // let the subscriptions resolve
  return hook;
}

const liveSubscriptions = () => [...localEventListeners.values()].reduce((sum, set) => sum + set.size, 0);

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  localEventListeners.clear();
});

describe("useVaultEvents", () => {
  it("turns a burst of asset updates into one re-read 250 ms after the last", async () => {
    const options = callbacks();
    await mount(options);
    for (let i = 1; i <= 10; i += 1) {
      act(() => emitLocalEvent("vault://assets-updated", `ast_${i}`));
      await act(async () => vi.advanceTimersByTime(i < 10 ? 100 : 249));
    }
    expect(options.refreshOverview).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(options.refreshOverview).toHaveBeenCalledTimes(1);
    expect(options.refreshAssets).toHaveBeenCalledTimes(1);
    expect(options.refreshAssets).toHaveBeenCalledWith("ast_10");
    expect(options.setSelectedId).not.toHaveBeenCalled();
  });

  it("re-reads without a focus for an empty payload", async () => {
    const options = callbacks();
    await mount(options);
    act(() => emitLocalEvent("vault://assets-updated", ""));
    await act(async () => vi.advanceTimersByTime(250));
    expect(options.refreshAssets).toHaveBeenCalledWith(null);
  });

  it("skips the list when the overview cannot be read", async () => {
    const options = callbacks();
    options.refreshOverview.mockImplementation(() => Promise.reject(new Error("offline")));
    await mount(options);
    act(() => emitLocalEvent("vault://assets-updated", "ast_1"));
    await act(async () => vi.advanceTimersByTime(250));
    expect(options.refreshOverview).toHaveBeenCalledTimes(1);
    expect(options.refreshAssets).not.toHaveBeenCalled();
  });

  it("handles the other vault events by their payloads", async () => {
    const options = callbacks();
    await mount(options);
    act(() => {
      emitLocalEvent("vault://editor-autosaved", "");
      emitLocalEvent("vault://editor-autosaved", "已自动保存外部编辑：cover.psd");
      emitLocalEvent("vault://focus-asset", "");
      emitLocalEvent("vault://focus-asset", "ast_9");
      emitLocalEvent("vault://open-modal", "library_manager");
      emitLocalEvent("vault://open-modal", "chatgpt_export");
      emitLocalEvent("vault://pair-requested", null);
    });
    expect(options.showStatus.mock.calls).toEqual([["已自动保存外部编辑：cover.psd"]]);
    expect(options.setSelectedId.mock.calls).toEqual([["ast_9"]]);
    expect(options.setShowChatGptExport.mock.calls).toEqual([[true]]);
    expect(options.refreshOverview).toHaveBeenCalledTimes(1);
    expect(options.refreshAssets).not.toHaveBeenCalled();
  });

  it("leaves no live subscription or pending re-read after unmounting", async () => {
    const options = callbacks();
    const early = renderHook(() => useVaultEvents(options));
    early.unmount(); // before the subscriptions resolve
    await act(async () => {});
    expect(liveSubscriptions()).toBe(0);

    const hook = await mount(options);
    expect(liveSubscriptions()).toBe(5);
    act(() => emitLocalEvent("vault://assets-updated", "ast_1"));
    hook.unmount();
    await act(async () => vi.advanceTimersByTime(1000));
    expect(liveSubscriptions()).toBe(0);
    expect(options.refreshOverview).not.toHaveBeenCalled();
  });
});
