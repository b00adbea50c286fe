// A plug-in page's frame: it answers only its own page, and pushes events once the page is ready.
import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { JsonObject } from "../bridge/records.ts";
import type { FrameApi } from "./frameMethods.ts";
import { frameAddress, PluginFrame, type PluginFrameProps } from "./PluginFrame.tsx";
import { assetDetailOf, assetRow, installedPlugin, pluginManifestOf } from "../bridge/recordFixtures.ts";

const plugin = installedPlugin(pluginManifestOf({ id: "t.frame", name: "Frame", permissions: ["assets:read"] }), {
  session_token: "tok en",
  source: "dev",
});

function setup(overrides: Partial<PluginFrameProps> = {}) {
  const api = { listAssets: vi.fn(async () => []) } as unknown as FrameApi;
  const props: PluginFrameProps = {
    plugin,
    entryPath: "/panel.html",
    theme: "dark",
    rpcPort: 0,
    selectedAssets: [assetRow({ id: "a1", title: "One", file_name: "one.png", media_type: "image" })],
    activeDetail: null,
    overview: null,
    onNotify: vi.fn(),
    onRefreshVault: vi.fn(),
    onRequestCliApproval: vi.fn(async () => ({ approved: false, exit_code: -1, stdout: "", stderr: "" })),
    api,
    native: false,
    ...overrides,
  };
  const view = render(<PluginFrame {...props} />);
  const frame = view.container.querySelector("iframe")!;
  const frameWindow = frame.contentWindow!;
  const posted: JsonObject[] = [];
  vi.spyOn(frameWindow, "postMessage").mockImplementation(((message: JsonObject) => void posted.push(message)) as never);
  const send = (data: unknown, source: Window | null = frameWindow) =>
    act(() => {
      window.dispatchEvent(new MessageEvent("message", { data, source }));
    });
  return { view, frame, frameWindow, posted, send, api, props };
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe("plug-in frame", () => {
  it("ignores messages from other windows and messages without the page marker", async () => {
    const { posted, send, api } = setup();
    const call = { __brev_plugin_msg: "rpc-req", id: "r_1", method: "asset.get", params: {} };
    send(call, window);
    send({ id: "r_2", method: "asset.get" });
    send("rpc-req");
    await settle();
    expect(posted).toEqual([]);
    expect(api.listAssets).not.toHaveBeenCalled();
    send(call);
    await settle();
    expect(posted).toEqual([{ __brev_host_msg: "rpc-res", id: "r_1", ok: true, result: [] }]);
  });

  it("answers a refused call with its text", async () => {
    const { posted, send } = setup();
    send({ __brev_plugin_msg: "rpc-req", id: "r_9", method: "asset.updateMeta", params: null });
    await settle();
    expect(posted).toEqual([
      { __brev_host_msg: "rpc-res", id: "r_9", ok: false, error: "Plugin 't.frame' lacks permission 'assets:write'" },
    ]);
  });

  it("sends theme and selection after ready, and theme changes without reloading", async () => {
    const { posted, send, view, frame, props } = setup({ runPayload: { actionId: "go" } });
    expect(posted).toEqual([]);
    send({ __brev_plugin_msg: "ready" });
    expect(posted.map((m) => m.event)).toEqual(["theme:vars", "theme:changed", "selection:changed", "plugin:run"]);
    expect((posted[0]!.payload as JsonObject)["--accent"]).toBe("#5ac8cc");
    expect(posted[2]!.payload).toMatchObject([{ id: "a1", ext: "png" }]);
    const document = frame.getAttribute("src");
    expect(document).toMatch(/^data:text\/html;charset=utf-8,/);
    posted.length = 0;
    view.rerender(<PluginFrame {...props} theme="light" />);
    expect(posted.map((m) => [m.event, m.event === "theme:changed" ? m.payload : undefined])).toEqual([
      ["theme:vars", undefined],
      ["theme:changed", "light"],
    ]);
    expect(frame.getAttribute("src")).toBe(document);
  });

  it("tells a page without assets:read nothing of the selection", () => {
    const bare = { ...plugin, manifest: pluginManifestOf({ id: "t.bare", name: "Bare" }) };
    const { posted, send } = setup({
      plugin: bare,
      selectedAssets: [assetRow({ id: "a1", title: "One", user_prompt: "a private prompt", media_type: "image" })],
      activeDetail: assetDetailOf(assetRow({ id: "a1" }), { file_abs_path: "/vault/a1.png" }),
    });
    send({ __brev_plugin_msg: "ready" });
    expect(posted.map((m) => m.event)).toEqual(["theme:vars", "theme:changed"]);
    expect(JSON.stringify(posted)).not.toContain("a private prompt");
  });

  it("sizes itself to a page's resize request", async () => {
    const { send, frame } = setup({ height: 150 });
    expect(frame.style.height).toBe("150px");
    send({ __brev_plugin_msg: "rpc-req", id: "r_1", method: "ui.resizeInspector", params: { heightPx: 1000 } });
    await settle();
    expect(frame.style.height).toBe("440px");
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame.title).toBe("plugin:t.frame:/panel.html");
  });

  it("loads the loopback plug-in route in the shell", () => {
    expect(frameAddress(plugin, "//inspector/index.html", 4123, "light", 3)).toBe(
      "http://127.0.0.1:4123/plugins/t.frame/inspector/index.html?token=tok%20en&theme=light&r=3",
    );
    const { frame } = setup({ native: true, rpcPort: 4123, reloadNonce: 2 });
    expect(frame.getAttribute("src")).toBe("http://127.0.0.1:4123/plugins/t.frame/panel.html?token=tok%20en&theme=dark&r=2");
  });
});
