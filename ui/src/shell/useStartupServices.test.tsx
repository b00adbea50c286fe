import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { createDemoBridge } from "../bridge/demo/index.ts";
import { emitLocalEvent } from "../bridge/events.ts";
import { ACCOUNT_UPDATED_EVENT, VAULT_EVENTS } from "../events/eventNames.ts";
import { useStartupServices } from "./useStartupServices.ts";

const READS = [
  "listWatchFolders",
  "getExtensionHubStatus",
  "listDiscoveredResources",
  "getMcpHubStatus",
  "getWhisperStatus",
  "setClipboardWatchEnabled",
  "getComputeGatewayConfig",
  "fetchKavrinoSnapshot",
  "getAccountSummary",
] as const;

function fakeApi() {
  const api = Object.fromEntries(
    [...READS, "checkAppUpdate", "checkClipboardOnReady"].map((name) => [name, vi.fn(() => Promise.resolve(null))]),
  );
  return api as Record<string, Mock>;
}

type Api = Parameters<typeof useStartupServices>[0];

const handlers = { onWatchFolderIncoming() {}, onMediaTaskProgress() {}, onClipboardCandidate() {} };
const refresh = () => Promise.resolve();
const called = (api: ReturnType<typeof fakeApi>) => READS.filter((name) => (api[name]?.mock.calls.length ?? 0) > 0);

describe("useStartupServices", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] }));
  afterEach(() => vi.useRealTimers());

  it("sends the service reads only once the first screen has been painted", async () => {
    const api = fakeApi();
    renderHook(() => useStartupServices(api as unknown as Api, true, refresh, handlers));
    await vi.advanceTimersByTimeAsync(0);
    expect(called(api)).toEqual([]);
    expect(api.checkClipboardOnReady).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(50);
    expect(called(api)).toEqual([...READS]);
    // The clipboard is looked at after its watch is set.
    expect(api.checkClipboardOnReady).toHaveBeenCalledTimes(1);
    expect(api.checkClipboardOnReady!.mock.invocationCallOrder[0]).toBeGreaterThan(
      api.setClipboardWatchEnabled!.mock.invocationCallOrder[0]!,
    );
    expect(api.checkAppUpdate).not.toHaveBeenCalled();
  });

  it("sends none of them when it is gone before that paint", async () => {
    const api = fakeApi();
    const { unmount } = renderHook(() => useStartupServices(api as unknown as Api, true, refresh, handlers));
    unmount();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(called(api)).toEqual([]);
    expect(api.checkClipboardOnReady).not.toHaveBeenCalled();
    expect(api.checkAppUpdate).not.toHaveBeenCalled();
  });

  it("reads the vault's services only once a vault is ready", () => {
    const api = fakeApi();
    const { rerender } = renderHook(({ ready }) => useStartupServices(api as unknown as Api, ready, refresh, handlers), {
      initialProps: { ready: false },
    });
    vi.advanceTimersByTime(50);
    expect(called(api)).toEqual(["listWatchFolders"]);
    rerender({ ready: true });
    vi.advanceTimersByTime(50);
    expect(called(api)).toEqual([...READS]);
  });

  it("answers a burst of agent calls with one more status read, not one read each", async () => {
    const api = fakeApi();
    const pending: Array<() => void> = [];
    api.getMcpHubStatus!.mockImplementation(() => new Promise((resolve) => pending.push(() => resolve(null))));
    renderHook(() => useStartupServices(api as unknown as Api, true, refresh, handlers));
    await vi.advanceTimersByTimeAsync(50);
    expect(api.getMcpHubStatus).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 5; i++) emitLocalEvent(VAULT_EVENTS.mcpCallEvent, "vault_query");
    await vi.advanceTimersByTimeAsync(0);
    expect(api.getMcpHubStatus).toHaveBeenCalledTimes(1);
    pending.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(api.getMcpHubStatus).toHaveBeenCalledTimes(2);
    pending.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(api.getMcpHubStatus).toHaveBeenCalledTimes(2);
  });

  it("greets a newly signed-in account once and brings the snapshot's balance along", async () => {
    const api = fakeApi();
    const gateway = await createDemoBridge().api.getComputeGatewayConfig();
    const account = (id: string | null) => ({
      summary: {
        connected: id !== null,
        base_url: "https://g.example",
        user: id ? { id, name: "", email: `${id}@example.com`, image: null } : null,
        credits: id ? 9 : 0,
        status_note: null,
      },
      gateway,
    });
    let current: ReturnType<typeof account> = account(null);
    api.getAccountSummary!.mockImplementation(() => Promise.resolve(current));
    api.fetchKavrinoSnapshot!.mockImplementation(() =>
      Promise.resolve({ connected: false, base_url: "https://g.example", balance: 0, models: [], recent_history: [], status_note: "x" }),
    );
    const onAccountSignedIn = vi.fn();
    const { result } = renderHook(() =>
      useStartupServices(api as unknown as Api, true, refresh, { ...handlers, onAccountSignedIn }),
    );
    await vi.advanceTimersByTimeAsync(50);

    current = account("u1");
    await act(async () => {
      emitLocalEvent(ACCOUNT_UPDATED_EVENT, current.summary);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(onAccountSignedIn).toHaveBeenCalledWith("✓ 已登录翠隼账号：u1@example.com");
    expect(api.fetchKavrinoSnapshot).toHaveBeenCalledTimes(2);
    // The same account again (a refresh) is no new sign-in.
    await act(async () => {
      emitLocalEvent(ACCOUNT_UPDATED_EVENT, current.summary);
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(onAccountSignedIn).toHaveBeenCalledTimes(1);

    act(() => result.current.setAccount(account("u2")));
    expect(result.current.account?.summary.user?.id).toBe("u2");
    expect(result.current.gatewayConfig).toBe(gateway);
    expect(result.current.cloudSnapshot).toMatchObject({ connected: true, balance: 9, status_note: "x" });
  });
});
