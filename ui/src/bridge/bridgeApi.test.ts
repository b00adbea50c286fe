// @isolated-modules: each test leaves the demonstration registry empty.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bridgeApi } from "./bridgeApi.ts";
import { unconfiguredOverview } from "./recordFixtures.ts";
import { webMockApi, registerWebMockMethods } from "./webMockBridge.ts";

const invoke = vi.fn();

beforeEach(() => {
  invoke.mockReset().mockResolvedValue({ vault_configured: true });
});

afterEach(() => {
  for (const name of Object.keys(webMockApi)) delete webMockApi[name];
  window.history.replaceState(null, "", "/");
});

describe("bridgeApi outside the native shell", () => {
  it("rejects a method the demonstration bridge lacks, also for unknown names", async () => {
    const loose = bridgeApi as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>;
    expect(typeof loose.foo).toBe("function");
    await expect(loose.foo!()).rejects.toThrow("Web mock API method not implemented: foo");
    delete webMockApi.getOverview;
    await expect(bridgeApi.getOverview()).rejects.toThrow("Web mock API method not implemented: getOverview");
  });

  it("answers from a registered demonstration method with the view's own arguments", async () => {
    const mergeAssetsIntoLineage = vi.fn(async () => 2);
    registerWebMockMethods({ mergeAssetsIntoLineage });
    await expect(bridgeApi.mergeAssetsIntoLineage(["a", "b"], "c")).resolves.toBe(2);
    expect(mergeAssetsIntoLineage).toHaveBeenCalledWith(["a", "b"], "c");
  });

  it("never looks like a promise", async () => {
    const handedOut = async () => bridgeApi;
    await expect(handedOut()).resolves.toBe(bridgeApi);
  });
});

describe("bridgeApi inside the native shell", () => {
  beforeEach(() => {
    vi.stubGlobal("__BREVONIX_INTERNALS__", { invoke });
  });

  it("calls the native command", async () => {
    await expect(bridgeApi.getOverview()).resolves.toEqual({ vault_configured: true });
    expect(invoke).toHaveBeenCalledWith("get_vault_overview", {});
  });

  it("switches to the demonstration bridge with ?demo=1", async () => {
    const unconfigured = unconfiguredOverview();
    registerWebMockMethods({ getOverview: async () => unconfigured });
    window.history.replaceState(null, "", "/?demo=1");
    await expect(bridgeApi.getOverview()).resolves.toEqual(unconfigured);
    expect(invoke).not.toHaveBeenCalled();
  });
});
