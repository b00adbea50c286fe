// Launching plug-ins from the host: disabled ones, actions, service frames and window fallbacks.
import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { NativeApi } from "../bridge/nativeApi.ts";
import { usePluginHost, type PluginHostRoot } from "./usePluginHost.ts";
import { assetRow, cliActionSpec, installedPlugin, mainConfig, overviewState, pluginManifestOf } from "../bridge/recordFixtures.ts";

const windowPlugin = (enabled = true) =>
  installedPlugin(
    pluginManifestOf({
      id: "t.win",
      name: "Window",
      main: mainConfig("index.html"),
      cliActions: [cliActionSpec("run", "ffmpeg", { label: "Run" })],
    }),
    { enabled, trusted_cli_actions: ["run"] },
  );
const servicePlugin = installedPlugin(
  pluginManifestOf({ id: "t.svc", name: "Service", main: mainConfig("svc.html", { serviceMode: true }) }),
);

function setup(opened: boolean | Error, native = true) {
  const api = {
    listPlugins: vi.fn(async () => [windowPlugin(), servicePlugin]),
    listCliTools: vi.fn(async () => []),
    getPluginLogs: vi.fn(async () => []),
    syncPluginSelection: vi.fn(async () => null),
    openPluginWindow: vi.fn(async () => {
      if (opened instanceof Error) throw opened;
      return opened;
    }),
    executeApprovedCliAction: vi.fn(async () => ({ exit_code: 0, stdout: "", stderr: "" })),
  };
  const root: PluginHostRoot = {
    api: api as unknown as NativeApi,
    overview: overviewState({ rpc_port: 4000 }),
    theme: "light",
    selectedAssets: [assetRow({ id: "a1" }), assetRow({ id: "a2" })],
    detail: null,
    showStatus: vi.fn(),
    refreshOverview: vi.fn(async () => {}),
    refreshAssets: vi.fn(async () => {}),
    native,
  };
  const hook = renderHook(() => usePluginHost(root));
  return { hook, api, root };
}

describe("launching a plug-in", () => {
  it.each([
    ["a window that opens natively", true, true, false],
    ["a refused window", false, true, true],
    ["a failed window", new Error("no window"), true, true],
    ["outside the shell", true, false, true],
  ])("%s", async (_, opened, native, floating) => {
    const { hook, api } = setup(opened as boolean | Error, native);
    await act(() => hook.result.current.launchPlugin(windowPlugin()));
    expect(api.openPluginWindow).toHaveBeenCalledTimes(native ? 1 : 0);
    if (native) expect(api.openPluginWindow).toHaveBeenCalledWith("t.win", "light");
    expect(hook.result.current.floating !== null).toBe(floating);
  });

  it("only names a disabled plug-in", async () => {
    const { hook, api, root } = setup(true);
    await act(() => hook.result.current.launchPlugin(windowPlugin(false), "run"));
    expect(root.showStatus).toHaveBeenCalledWith("插件「Window」当前已停用");
    expect(api.openPluginWindow).not.toHaveBeenCalled();
    expect(api.executeApprovedCliAction).not.toHaveBeenCalled();
  });

  it("runs an action entry on the selection and starts a service afresh each time", async () => {
    const { hook, api } = setup(true);
    await act(() => hook.result.current.launchPlugin(windowPlugin(), "run"));
    await waitFor(() =>
      expect(api.executeApprovedCliAction).toHaveBeenCalledWith(expect.objectContaining({ actionId: "run", assetId: "a1", assetIds: ["a1", "a2"] })),
    );
    await act(() => hook.result.current.launchPlugin(servicePlugin, "ping"));
    const first = hook.result.current.service;
    expect(first?.payload).toEqual({ actionId: "ping" });
    await act(() => hook.result.current.launchPlugin(servicePlugin, "ping"));
    expect(hook.result.current.service?.nonce).toBe((first?.nonce ?? 0) + 1);
    expect(api.openPluginWindow).not.toHaveBeenCalled();
  });

  it("reads the catalogue once a vault is open and sends the selection", async () => {
    const { hook, api } = setup(true);
    await waitFor(() => expect(hook.result.current.plugins).toHaveLength(2));
    expect(hook.result.current.enabledPluginCount).toBe(2);
    expect(api.syncPluginSelection).toHaveBeenCalledWith(["a1", "a2"]);
  });
});
